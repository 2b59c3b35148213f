/*
 * Gives tests their surroundings: private user folders, scratch folders, external tools, cached
 * fixtures and small file and image helpers. Tools go through run, which has one implementation
 * for ThreadSanitizer builds and one for the rest. makeFixture sits on top of it, looking in a
 * cache under the build folder first and storing a successful result there afterwards. Scratch
 * folders are owned by static objects and so last until the process exits. isolateUserFolders has
 * to come before code that reads the home or XDG variables, or that code sees the real user's
 * folders.
 */
#include "TestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brisola::test {

namespace {
// Owns the scratch folders. Destroying a QTemporaryDir deletes its folder, so the entries stay
// here until static destruction at exit.
std::vector<std::unique_ptr<QTemporaryDir>>& tempDirs()
{
    static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    return dirs;
}
} // namespace

void isolateUserFolders()
{
    // Static, so the folder outlives this call and a second call sets the same paths again.
    static QTemporaryDir home(QDir::tempPath() + "/brisola-test-home-XXXXXX");
    const QString root = home.path();
    for (const char* sub : {"config", "data", "cache", "Music"})
        QDir().mkpath(root + "/" + sub);
    setenv("HOME", root.toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").toLocal8Bit().constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").toLocal8Bit().constData(), 1);
}

QStringList linesContaining(const QByteArray& text, const QString& containing)
{
    QStringList found;
    for (const QString& line : QString::fromUtf8(text).split('\n'))
        if (line.contains(containing))
            found << line;
    return found;
}

QString externalFixture(const QString& name)
{
    return QStringLiteral(BRISOLA_SOURCE_DIR) + "/../shared/fixtures/external/" + name;
}

bool haveExternalFixtures()
{
    // With an empty name the path is the fixture folder itself.
    return QFileInfo(externalFixture(QString())).isDir();
}

QString makeTempDir()
{
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/brisola-test-XXXXXX");
    // The path is taken before the move, which leaves dir null.
    QString path = dir->path();
    tempDirs().push_back(std::move(dir));
    return path;
}

#if defined(__SANITIZE_THREAD__)
// GCC announces the sanitizer with a macro, Clang through __has_feature. The latter is tested in a
// nested #if because a compiler without it could not parse the expression.
#define BRISOLA_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BRISOLA_THREAD_SANITIZER 1
#endif
#endif

#ifdef BRISOLA_THREAD_SANITIZER
// ThreadSanitizer follows the vfork-style clone that QProcess starts its child
// with as if it were a fork, and does the child's part of that bookkeeping in
// the memory it still shares with the parent: the calling thread's later lock
// operations go unseen and every test after the first tool run reports false
// races. Under that sanitizer the tools start through posix_spawn instead,
// whose child never reaches the sanitizer's code.
namespace {

// Ties the spawn actions to a scope, so every return from run releases them. Copying is barred
// because two copies would destroy the same actions.
struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

// Owns both ends of a pipe: 0 reads, 1 writes. An end of -1 is closed or was never opened, so
// closeEnd can be called again, as the destructor does after run has closed the write end.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe()
    {
        // Close-on-exec keeps these descriptors out of the tool; the dup2 actions give it copies
        // as 1 and 2, which do not carry the flag.
        if (pipe2(fds, O_CLOEXEC) != 0)
            fds[0] = fds[1] = -1;
    }
    ~Pipe()
    {
        closeEnd(0);
        closeEnd(1);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool valid() const { return fds[0] >= 0 && fds[1] >= 0; }
    void closeEnd(int end)
    {
        if (fds[end] >= 0)
            ::close(fds[end]);
        fds[end] = -1;
    }
};

} // namespace

CommandResult run(const QString& program, const QStringList& args, int timeoutMs)
{
    CommandResult result;
    std::vector<QByteArray> words{program.toLocal8Bit()};
    for (const QString& arg : args)
        words.push_back(arg.toLocal8Bit());
    std::vector<char*> argv;
    // The pointers lead into the arrays held by words, so words must be complete before this loop
    // and unchanged until the spawn.
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    Pipe out, err;
    if (!out.valid() || !err.valid())
        return result;
    FileActions files;
    posix_spawn_file_actions_addopen(&files.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files.actions, out.fds[1], 1);
    posix_spawn_file_actions_adddup2(&files.actions, err.fds[1], 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &files.actions, nullptr, argv.data(), environ) != 0)
        return result;
    // The parent must drop its write ends. While one is open, read never reports end of file and
    // the loop below would run until the timeout.
    out.closeEnd(1);
    err.closeEnd(1);

    QElapsedTimer clock;
    clock.start();
    // Both pipes are watched together, since a tool blocked on a full stderr pipe would never
    // finish its stdout. A finished pipe gets fd -1, which poll ignores.
    pollfd polled[2] = {{out.fds[0], POLLIN, 0}, {err.fds[0], POLLIN, 0}};
    QByteArray* sinks[2] = {&result.out, &result.err};
    bool abandoned = false; // out of time, or the pipes failed: the child is killed
    while (polled[0].fd >= 0 || polled[1].fd >= 0) {
        // Recomputed each round, so the limit covers the whole run and not each wait.
        const qint64 left = timeoutMs - clock.elapsed();
        const int ready = left > 0 ? ::poll(polled, 2, int(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (left <= 0 || ready < 0) {
            abandoned = true;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up may come without POLLIN; the read then returns 0 and retires the pipe.
            if (polled[i].fd < 0 || !(polled[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            const ssize_t got = ::read(polled[i].fd, buffer, sizeof buffer);
            if (got > 0)
                sinks[i]->append(buffer, got);
            else if (got == 0 || errno != EINTR)
                polled[i].fd = -1;
        }
    }
    if (abandoned)
        ::kill(pid, SIGKILL);
    int status = 0;
    // The child is reaped on both paths, or it would stay a zombie. After a kill this wait is what
    // collects it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    // Partial output is thrown away, so a timeout looks the same as a tool that did not start, as
    // in the QProcess variant.
    if (abandoned)
        return CommandResult{};
    // A tool ended by a signal has no exit status and counts as -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
#else
CommandResult run(const QString& program, const QStringList& args, int timeoutMs)
{
    QProcess process;
    process.start(program, args);
    CommandResult result;
    if (!process.waitForStarted(timeoutMs))
        return result;
    // A tool that reads standard input sees its end at once instead of waiting for the timeout.
    process.closeWriteChannel();
    // The limit applies to starting and finishing separately. After a kill, the second wait lets
    // the process end before the QProcess is destroyed.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}
#endif

bool haveTool(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

namespace {

QString fixtureCacheFolder()
{
    // The folder is made on first use. Lying in the build tree, it serves later test processes
    // too.
    static const QString folder = [] {
        const QString path = QStringLiteral(BRISOLA_BINARY_DIR) + "/test-fixture-cache";
        QDir().mkpath(path);
        return path;
    }();
    return folder;
}

// The arguments that may name the file a command makes.
QStringList absentPaths(const QStringList& args)
{
    QStringList paths;
    // An output that already exists is no candidate, so such a command simply runs and nothing is
    // cached. Relative names are passed over as well.
    for (const QString& arg : args)
        if (QDir::isAbsolutePath(arg) && !QFileInfo::exists(arg))
            paths << arg;
    return paths;
}

// The cache's name for a command: what it is given, never where it runs (the
// temporary folders differ from one test process to the next). A file named
// by an argument counts by its contents, the program by its path, size and
// time, so that a changed input or tool makes the fixture again.
QString fixtureKey(const QString& program, const QStringList& args, const QString& output)
{
    QCryptographicHash key(QCryptographicHash::Sha256);
    // The cache's own version: a change of what is kept makes every entry anew.
    key.addData(QByteArrayView("fixture cache 2\n"));
    const QFileInfo tool(QStandardPaths::findExecutable(program));
    key.addData(tool.absoluteFilePath().toUtf8());
    key.addData(QByteArray::number(tool.size()) + ' ' + QByteArray::number(tool.lastModified().toMSecsSinceEpoch()));
    for (const QString& arg : args) {
        // The zero byte separates the arguments: without it, "ab" "c" and "a" "bc" would give the
        // same key.
        key.addData(QByteArrayView("\0", 1));
        // Only the file name of the output counts, as its folder is usually a fresh temporary one.
        if (arg == output) {
            key.addData(QByteArrayView("output:"));
            key.addData(QFileInfo(output).fileName().toUtf8());
        } else if (QDir::isAbsolutePath(arg) && QFileInfo(arg).isFile()) {
            key.addData(QByteArrayView("file:"));
            key.addData(QCryptographicHash::hash(readFile(arg), QCryptographicHash::Sha256));
        } else {
            key.addData(arg.toUtf8());
        }
    }
    return QString::fromLatin1(key.result().toHex());
}

} // namespace

// Returns a cached copy if one fits, else runs the command and keeps its file when it made exactly
// one. On a hit the result has exit code 0 and empty output, so callers cannot rely on the tool's
// messages. keys and candidates run in parallel: keys[i] assumes that candidates[i] is the output.
CommandResult makeFixture(const QString& program, const QStringList& args, int timeoutMs)
{
    const QStringList candidates = absentPaths(args);
    // The key is taken before the run: the made file is not among the inputs.
    QStringList keys;
    for (const QString& candidate : candidates)
        keys << fixtureKey(program, args, candidate);
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const QString cached = fixtureCacheFolder() + "/" + keys[i];
        if (QFileInfo(cached).isFile()) {
            QDir().mkpath(QFileInfo(candidates[i]).absolutePath());
            // QFile::copy does not overwrite. If it fails, the loop goes on and the command is run
            // in the end.
            if (QFile::copy(cached, candidates[i]))
                return CommandResult{0, {}, {}};
        }
    }
    // A tool may write files beside the one named (wavpack's correction
    // file): a command that adds anything else to its output's folder is
    // not kept, as a copy of the one file would not give what it made.
    const auto folderEntries = [&candidates] {
        QStringList entries;
        for (const QString& candidate : candidates) {
            const QDir folder = QFileInfo(candidate).absoluteDir();
            for (const QString& entry : folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
                entries << folder.filePath(entry);
        }
        // Two candidates in one folder list its entries twice; the repeats would make the
        // comparison with made fail.
        entries.removeDuplicates();
        return entries;
    };
    const QStringList before = folderEntries();
    const CommandResult result = run(program, args, timeoutMs);
    if (result.exitCode != 0)
        return result;
    QStringList made;
    for (const QString& candidate : candidates)
        if (QFileInfo(candidate).isFile())
            made << candidate;
    QStringList added = folderEntries();
    for (const QString& entry : before)
        added.removeAll(entry);
    // One new file that is also the one named is kept. Two new entries with one named, or no
    // candidate at all, leave the cache alone.
    if (made.size() != 1 || added != made)
        return result;
    const QString cached = fixtureCacheFolder() + "/" + keys[candidates.indexOf(made.first())];
    static std::atomic<int> serial{0};
    // Process id and counter make the name unique among parallel tests. The copy is renamed into
    // place within the same folder, so another process finds a whole entry or none. If storing
    // fails, the caller still gets the result.
    const QString partial = QStringLiteral("%1.%2-%3.partial").arg(cached).arg(::getpid()).arg(serial++);
    if (!QFile::copy(made.first(), partial)
        || ::rename(QFile::encodeName(partial).constData(), QFile::encodeName(cached).constData()) != 0)
        QFile::remove(partial);
    return result;
}

bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    // The predicate is tested before the clock, so a condition already true succeeds even with a
    // timeout of 0. Events are processed between tests so that queued signals and timers of this
    // thread can make it true.
    while (!predicate()) {
        if (timer.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QByteArray encodedImage(int width, int height, const char* format, const QColor& color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Takes int so that values such as 0xFF can be written without a narrowing error; each keeps its
// low 8 bits.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// A file that cannot be opened gives the same empty result as an empty one.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

QByteArray md5OfFile(const QString& path)
{
    return QCryptographicHash::hash(readFile(path), QCryptographicHash::Md5).toHex();
}

// An empty string means no problems. A missing tool counts as a problem, so a test expecting none
// fails instead of passing unchecked.
QString mp3valProblems(const QString& path)
{
    if (!haveTool("mp3val"))
        return QStringLiteral("mp3val is missing");
    const CommandResult result = run("mp3val", {path});
    QStringList problems;
    for (const QString& line : QString::fromUtf8(result.out + result.err).split(u'\n')) {
        if (line.startsWith(QLatin1String("WARNING")) || line.startsWith(QLatin1String("ERROR")))
            problems.append(line);
    }
    if (result.exitCode != 0)
        problems.append(QStringLiteral("exit status %1").arg(result.exitCode));
    return problems.join(u'\n');
}

QString builtProgram(const QString& name)
{
    return QStringLiteral(BRISOLA_BINARY_DIR) + "/bin/" + name;
}

// Strips the tags around the MPEG data so that two files can be compared by audio alone. The order
// at the end matters: an APE footer is looked for in the last 32 bytes, which an ID3v1 tag behind
// it would occupy.
QByteArray mp3Audio(const QByteArray& file)
{
    QByteArray bytes = file;
    if (bytes.startsWith("ID3") && bytes.size() > 10) {
        // ID3v2 sizes hold 7 bits per byte: 00 00 02 01 is 2 * 128 + 1 = 257. The size leaves out
        // the 10-byte header and the optional 10-byte footer, so 267 or 277 bytes go.
        const qsizetype size = (qsizetype(bytes[6] & 0x7F) << 21) | (qsizetype(bytes[7] & 0x7F) << 14)
            | (qsizetype(bytes[8] & 0x7F) << 7) | qsizetype(bytes[9] & 0x7F);
        bytes = bytes.mid(10 + size + ((bytes[5] & 0x10) ? 10 : 0));
    }
    if (bytes.size() >= 128 && bytes.mid(bytes.size() - 128, 3) == "TAG")
        bytes.chop(128);
    if (bytes.size() >= 32 && bytes.mid(bytes.size() - 32, 8) == "APETAGEX") {
        const auto* footer = reinterpret_cast<const unsigned char*>(bytes.constData() + bytes.size() - 32);
        const qsizetype size = footer[12] | (footer[13] << 8) | (footer[14] << 16) | (qsizetype(footer[15]) << 24);
        // The APE size includes the footer but not the header, whose presence is the top bit of
        // the flags. A size of 232 with a header removes 264 bytes.
        const bool hasHeader = footer[23] & 0x80;
        bytes.chop(size + (hasHeader ? 32 : 0));
    }
    return bytes;
}

} // namespace brisola::test
