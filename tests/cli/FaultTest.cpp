// brisola-cli under faults while it runs: folders that vanish or turn
// read-only, a full disk, an unusable temporary folder, sources that change
// under it, a kill or an interrupt, and a large batch with broken files. After
// each, the sources are unchanged (unless the test changed them), every file
// at an output path is a complete MP3, and nothing is left in the temporary
// folder.
#include "CliFixture.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace brisola::test;

namespace {

// Broken sources of a few kinds, by name: empty, a bare header, text.
QByteArray brokenSource(const QString& name)
{
    const int number = QFileInfo(name).baseName().toInt();
    switch (number % 3) {
    case 0:
        return {};
    case 1:
        return QByteArray("RIFF\xff\xff\xff\xffWAVEfmt ", 16);
    default:
        return QByteArray("no audio in here ").repeated(200 + number);
    }
}

// Stops another process at a chosen moment without timing: the first read it
// makes of a watched file while hold() is true waits inside read() until the
// gate goes; every other read goes on at once. Built on fanotify's permission
// events, which need root: ok() is false where they are not allowed.
class ReadGate {
public:
    // Watches the files in folder, or every file of the file system mounted
    // at folder (wholeMount).
    ReadGate(const QString& folder, bool wholeMount, std::function<bool()> hold)
        : m_hold(std::move(hold))
    {
        m_fanotify = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
        if (m_fanotify < 0)
            return;
        const unsigned flags = FAN_MARK_ADD | (wholeMount ? FAN_MARK_MOUNT : 0u);
        const uint64_t mask = FAN_ACCESS_PERM | (wholeMount ? 0u : FAN_EVENT_ON_CHILD);
        m_stop = ::eventfd(0, EFD_CLOEXEC);
        if (m_stop < 0
            || ::fanotify_mark(m_fanotify, flags, mask, AT_FDCWD, QFile::encodeName(folder).constData()) != 0) {
            ::close(m_fanotify);
            m_fanotify = -1;
            return;
        }
        m_thread = std::thread([this] { serve(); });
    }
    ~ReadGate()
    {
        if (m_thread.joinable()) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(m_stop, &one, sizeof one);
            m_thread.join();
        }
        if (m_heldFile >= 0)
            allow(m_heldFile);
        if (m_fanotify >= 0)
            ::close(m_fanotify);
        if (m_stop >= 0)
            ::close(m_stop);
    }
    ReadGate(const ReadGate&) = delete;
    ReadGate& operator=(const ReadGate&) = delete;

    bool ok() const { return m_fanotify >= 0; }
    // Whether a read waits at the gate now.
    bool holding() const { return m_holding; }

private:
    void serve()
    {
        pollfd polled[2] = {{m_fanotify, POLLIN, 0}, {m_stop, POLLIN, 0}};
        for (;;) {
            if (::poll(polled, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (polled[1].revents)
                return;
            alignas(fanotify_event_metadata) char buffer[4096];
            ssize_t got = ::read(m_fanotify, buffer, sizeof buffer);
            if (got <= 0)
                continue;
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (; FAN_EVENT_OK(event, got); event = FAN_EVENT_NEXT(event, got)) {
                if (event->fd < 0)
                    continue;
                if (m_heldFile < 0 && event->pid != ::getpid() && m_hold()) {
                    m_heldFile = event->fd;
                    m_holding = true;
                } else {
                    allow(event->fd);
                }
            }
        }
    }
    void allow(int file)
    {
        const fanotify_response response{file, FAN_ALLOW};
        [[maybe_unused]] const ssize_t written = ::write(m_fanotify, &response, sizeof response);
        ::close(file);
    }

    std::function<bool()> m_hold;
    int m_fanotify = -1;
    int m_stop = -1;
    int m_heldFile = -1;
    std::atomic<bool> m_holding{false};
    std::thread m_thread;
};

// The moments a run has a hidden copy in a user's folder: the copy is held
// at its first read of the watched files (TMPDIR is then disk).
struct StagingMoment {
    const char* name;
    std::function<QStringList()> prepare; // the arguments
    QString watched; // whose files' reads are watched
    bool wholeMount;
    QString folder; // where the hidden copy appears
    QString hidden; // its name pattern

    QStringList hiddenCopies() const { return QDir(folder).entryList({hidden}, QDir::Files | QDir::Hidden); }
};

class Fault : public CliFixture {
protected:
    void TearDown() override
    {
        for (const QString& mount : m_mounts)
            ::umount2(QFile::encodeName(mount).constData(), MNT_DETACH);
    }

    // Sources: copies of one generated tone, so that a batch is cheap to make.
    QStringList sources(const QStringList& names, double seconds)
    {
        const QString tone = m_root + QStringLiteral("/tone-%1.wav").arg(seconds);
        if (!QFileInfo::exists(tone))
            makeFixture(
                "sox",
                {"-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", QString::number(seconds), "sine", "440"});
        const QByteArray bytes = readFile(tone);
        QStringList paths;
        for (const QString& name : names) {
            paths << m_in + "/" + name;
            writeFile(paths.last(), bytes);
        }
        return paths;
    }

    void rememberSums()
    {
        for (const QString& file : filesBelow(m_in))
            m_sums[file] = md5OfFile(m_in + "/" + file);
    }

    // Runs brisola-cli as the unprivileged user, so that permissions count
    // even when the tests run as root.
    bool runAsNobody()
    {
        if (::geteuid() != 0)
            return true;
        if (!haveTool("setpriv") || run("chown", {"-R", "65534:65534", m_root}).exitCode != 0)
            return false;
        m_launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        return true;
    }

    // A file that ffprobe reads as MP3 audio of the expected length (any
    // length when seconds is negative) and decodes to its end without an
    // error, its decoded frames as long as its header says (a file cut
    // after a LAME header that states the whole length falls short). One
    // ffprobe run does all of it: a tool start is most of such a check's
    // cost.
    static bool isCompleteMP3(const QString& path, double seconds)
    {
        const auto probe = run("ffprobe",
                               {"-v", "error", "-count_frames", "-select_streams", "a:0", "-show_entries",
                                "format=format_name,duration:stream=sample_rate,nb_read_frames", "-of", "json", path});
        if (probe.exitCode != 0 || !probe.err.trimmed().isEmpty())
            return false;
        const QJsonObject json = QJsonDocument::fromJson(probe.out).object();
        const QJsonObject format = json["format"].toObject();
        const QJsonObject stream = json["streams"].toArray().at(0).toObject();
        if (format["format_name"].toString() != "mp3")
            return false;
        const double stated = format["duration"].toString().toDouble();
        if (seconds >= 0 && std::abs(stated - seconds) > 0.1)
            return false;
        // A layer III frame holds 1152 samples at the MPEG-1 rates, 576 below.
        const double rate = stream["sample_rate"].toString().toDouble();
        if (rate <= 0)
            return false;
        const double decoded = stream["nb_read_frames"].toString().toDouble() * (rate >= 32000 ? 1152 : 576) / rate;
        return std::abs(decoded - stated) <= 0.1;
    }

    // isCompleteMP3 of each file, eight checks at a time. Files of the same
    // bytes are one file to check: the outputs of copies of one source
    // usually are.
    static std::vector<bool> areCompleteMP3s(const QStringList& paths, double seconds)
    {
        QStringList distinct;
        QHash<QByteArray, qsizetype> checkOf; // by content
        std::vector<qsizetype> check;
        for (const QString& path : paths) {
            const QByteArray sum = QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256);
            if (!checkOf.contains(sum)) {
                checkOf.insert(sum, distinct.size());
                distinct << path;
            }
            check.push_back(checkOf.value(sum));
        }
        std::vector<bool> completeDistinct;
        for (qsizetype start = 0; start < distinct.size(); start += 8) {
            std::vector<std::future<bool>> checks;
            for (qsizetype i = start; i < std::min(distinct.size(), start + 8); ++i)
                checks.push_back(std::async(std::launch::async, &Fault::isCompleteMP3, distinct[i], seconds));
            for (auto& running : checks)
                completeDistinct.push_back(running.get());
        }
        std::vector<bool> complete;
        for (const qsizetype i : check)
            complete.push_back(completeDistinct[size_t(i)]);
        return complete;
    }

    // What every fault must leave: the remembered sources as they were, only
    // complete MP3s below the output folder, an empty temporary folder.
    void expectNothingHalfWritten(double seconds)
    {
        for (auto it = m_sums.begin(); it != m_sums.end(); ++it) {
            if (QFileInfo::exists(m_in + "/" + it.key())) {
                EXPECT_EQ(md5OfFile(m_in + "/" + it.key()), it.value()) << it.key().toStdString();
            }
        }
        QStringList outputs;
        for (const QString& file : filesBelow(m_out)) {
            EXPECT_TRUE(file.endsWith(".mp3")) << file.toStdString();
            outputs << m_out + "/" + file;
        }
        const std::vector<bool> complete = areCompleteMP3s(outputs, seconds);
        for (qsizetype i = 0; i < outputs.size(); ++i)
            EXPECT_TRUE(complete[size_t(i)]) << outputs[i].toStdString();
        EXPECT_EQ(filesBelow(m_tmp), QStringList());
    }

    // The tmpfs whose reads a staging moment watches (empty, with why, when
    // this machine does not allow it), and the moments.
    QString stagingDisk(QString* why);
    std::vector<StagingMoment> stagingMoments(const QString& disk);
    // Starts the run and waits until it is at the moment: its one hidden copy
    // made, its first read of the watched files held while the gate lives.
    // None when this machine allows no fanotify permission events.
    std::unique_ptr<ReadGate> runUntilMoment(const StagingMoment& moment, QProcess& process, const QStringList& args);

    // A small tmpfs at the folder; false when this machine does not allow it.
    bool mountSmallDisk(const QString& folder, int kilobytes)
    {
        if (::geteuid() != 0)
            return false;
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0777";
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) != 0)
            return false;
        m_mounts << folder;
        return true;
    }

    static int countLines(const QByteArray& text, const QByteArray& start)
    {
        int n = 0;
        for (const QByteArray& line : text.split('\n'))
            n += line.startsWith(start);
        return n;
    }

    // A tagged MP3 of the seconds made by lame from a generated tone.
    QString taggedMP3(const QString& path, double seconds, const QString& title, const QString& artist)
    {
        const QString wav = m_root + QStringLiteral("/tone-%1.wav").arg(seconds);
        if (!QFileInfo::exists(wav))
            makeFixture(
                "sox",
                {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", QString::number(seconds), "sine", "440"});
        EXPECT_EQ(makeFixture("lame", {"--quiet", "-b", "128", "--tt", title, "--ta", artist, wav, path}).exitCode, 0);
        return path;
    }

    static QByteArray sha256(const QString& path)
    {
        return QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex();
    }

    // The title ffprobe reads from the file's tags.
    static QString titleOf(const QString& path)
    {
        const auto probe = run("ffprobe", {"-v", "error", "-show_entries", "format_tags=title", "-of", "json", path});
        return QJsonDocument::fromJson(probe.out).object()["format"].toObject()["tags"].toObject()["title"].toString();
    }

    // The names in the home trash of the test's data folder.
    QStringList trashed() const { return QDir(m_env.value("XDG_DATA_HOME") + "/Trash/files").entryList(QDir::Files); }

    // Whether the process catches SIGINT (its handler is in place), from the
    // caught-signals mask in /proc/PID/status.
    static bool catchesInterrupt(const QProcess& process)
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("SigCgt:"))
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGINT - 1)) & 1;
        return false;
    }

    // Waits until the process has written text on its standard error; what
    // it wrote is added to err.
    static bool waitForError(QProcess& process, QByteArray& err, const QByteArray& text)
    {
        process.setReadChannel(QProcess::StandardError);
        return waitUntil(
            [&] {
                process.waitForReadyRead(50);
                err += process.readAllStandardError();
                return err.contains(text);
            },
            std::chrono::minutes(3));
    }

    QMap<QString, QByteArray> m_sums;
    QStringList m_mounts;
};

// The output folder removed, or made read-only, once the first output is in it.
TEST_F(Fault, OutputFolderChangesMidRun)
{
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "removed");
        QDir(m_out).removeRecursively();
        QDir().mkpath(m_out);
        QDir(m_in).removeRecursively();
        QDir().mkpath(m_in);
        sources({"1.wav", "2.wav", "3.wav", "4.wav", "5.wav", "6.wav"}, 5);
        rememberSums();
        if (readOnly && !runAsNobody())
            GTEST_SKIP() << "cannot run as an unprivileged user";
        QProcess process;
        start(process, {"--output", m_out, "--set", "numProcesses=1", m_in});
        ASSERT_TRUE(waitUntil([&] { return !filesBelow(m_out).isEmpty(); }, std::chrono::minutes(3)));
        if (readOnly)
            QFile::setPermissions(m_out,
                                  QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                      | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
        else
            QDir(m_out).removeRecursively();
        const CommandResult result = finish(process);
        QFile::setPermissions(m_out, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // A removed folder is made again (an output being copied into it just
        // then may fail); a read-only one makes the rest fail.
        ASSERT_NE(result.exitCode, -1) << result.err.toStdString();
        if (readOnly) {
            EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
            EXPECT_GT(countLines(result.err, "failed: "), 0) << result.err.toStdString();
        }
        expectNothingHalfWritten(5);
    }
}

// A disk that fills up: for the temporary files, and for the outputs.
TEST_F(Fault, FullDisk)
{
    for (const bool temporary : {true, false}) {
        SCOPED_TRACE(temporary ? "temporary folder" : "output folder");
        QDir(m_in).removeRecursively();
        QDir().mkpath(m_in);
        sources({"1.wav", "2.wav", "3.wav", "4.wav"}, 3);
        rememberSums();
        const QString disk = m_root + (temporary ? "/small-tmp" : "/small-out");
        QDir().mkpath(disk);
        // An output of 3 s takes about 48 KiB: none fits in the small
        // temporary folder, two fit in the small output folder.
        if (!mountSmallDisk(disk, temporary ? 24 : 120))
            GTEST_SKIP() << "cannot mount a small tmpfs here";
        m_env.insert("TMPDIR", temporary ? disk : m_tmp);
        const QString out = temporary ? m_out : disk;
        const CommandResult result = cli({"--output", out, "--set", "numProcesses=1", m_in});
        EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
        // Each failed file says why in its one line.
        EXPECT_GT(countLines(result.err, "failed: "), 0) << result.err.toStdString();
        EXPECT_EQ(
            countLines(result.err, "failed: "),
            QString::fromUtf8(result.err)
                .count(QRegularExpression("^failed: .*No space left on device", QRegularExpression::MultilineOption)))
            << result.err.toStdString();
        for (const QString& file : filesBelow(out))
            EXPECT_TRUE(file.endsWith(".mp3") && isCompleteMP3(out + "/" + file, 3)) << file.toStdString();
        EXPECT_EQ(filesBelow(temporary ? disk : m_tmp), QStringList());
        expectNothingHalfWritten(3);
        m_env.insert("TMPDIR", m_tmp);
    }
}

// A file-size limit that the first output does not fit in.
TEST_F(Fault, FileSizeLimit)
{
    sources({"1.wav", "2.wav"}, 3);
    rememberSums();
    m_launcher = {"bash", "-c", "ulimit -f 24; exec \"$@\"", "limited"};
    const CommandResult result = cli({"--output", m_out, m_in});
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("Converted 0 of 2 files (2 failed, 0 skipped)")) << result.err.toStdString();
    EXPECT_EQ(countLines(result.err, "failed: "), 2) << result.err.toStdString();
    EXPECT_EQ(filesBelow(m_out), QStringList());
    expectNothingHalfWritten(3);
}

// The temporary folder cannot be written: a path below a file, and a folder
// without write permission.
TEST_F(Fault, TemporaryFolderUnwritable)
{
    sources({"1.wav", "2.wav"}, 1);
    rememberSums();
    writeFile(m_root + "/plain-file", "x");
    const QString readOnly = m_root + "/read-only-tmp";
    QDir().mkpath(readOnly);
    QFile::setPermissions(
        readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther);
    for (const QString& tmp : {m_root + "/plain-file", readOnly}) {
        SCOPED_TRACE(tmp.toStdString());
        if (tmp == readOnly && !runAsNobody())
            GTEST_SKIP() << "cannot run as an unprivileged user";
        m_env.insert("TMPDIR", tmp);
        const CommandResult result = cli({"--output", m_out, m_in});
        EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains("Converted 0 of 2 files (2 failed, 0 skipped)")) << result.err.toStdString();
        EXPECT_EQ(filesBelow(m_out), QStringList());
    }
    m_env.insert("TMPDIR", m_tmp);
    expectNothingHalfWritten(1);
}

// Sources deleted, cut short or replaced while queued, and one cut short while
// it is being decoded.
TEST_F(Fault, SourcesChangeWhileQueuedOrDecoding)
{
    // 2 is long, so that it is still being decoded when it is cut; 3 to 5
    // are changed before they are opened, and 1 and 6 only bracket them.
    sources({"2.wav", "3.wav", "4.wav", "5.wav"}, 5);
    sources({"1.wav", "6.wav"}, 1);
    QProcess process;
    start(process, {"--output", m_out, "--set", "numProcesses=1", m_in});
    ASSERT_TRUE(waitUntil([&] { return filesBelow(m_out).contains("1.mp3"); }, std::chrono::minutes(3)));
    // 2 is being encoded now (or about to be); 3 to 5 wait in the queue.
    QFile::remove(m_in + "/3.wav");
    QFile::resize(m_in + "/4.wav", 30);
    writeFile(m_in + "/5.wav", QByteArray(70000, 'z'));
    QFile::resize(m_in + "/2.wav", 44 + 4 * 44100);
    const CommandResult result = finish(process);
    ASSERT_NE(result.exitCode, -1) << result.err.toStdString();
    EXPECT_EQ(result.exitCode, 1);
    for (const QString name : {"3.wav", "4.wav", "5.wav"})
        EXPECT_TRUE(result.err.contains(("failed: " + m_in + "/" + name).toUtf8())) << name.toStdString() << "\n"
                                                                                    << result.err.toStdString();
    const QStringList outputs = filesBelow(m_out);
    EXPECT_TRUE(outputs.contains("1.mp3") && outputs.contains("6.mp3")) << outputs.join(' ').toStdString();
    EXPECT_TRUE(isCompleteMP3(m_out + "/6.mp3", 1));
    // The source cut while it was decoded gives its shorter audio or a failure.
    if (outputs.contains("2.mp3")) {
        EXPECT_TRUE(isCompleteMP3(m_out + "/2.mp3", -1));
    }
    EXPECT_EQ(filesBelow(m_tmp), QStringList());
}

// Killed with SIGKILL or interrupted with SIGINT mid-run, then run again.
TEST_F(Fault, KilledOrInterruptedThenRunAgain)
{
    for (const int signal : {SIGKILL, SIGINT}) {
        SCOPED_TRACE(signal);
        QDir(m_out).removeRecursively();
        QDir().mkpath(m_out);
        QDir(m_in).removeRecursively();
        QDir().mkpath(m_in);
        sources({"1.wav", "2.wav", "3.wav", "4.wav"}, 5);
        rememberSums();
        QProcess process;
        start(process, {"--output", m_out, "--set", "numProcesses=2", m_in});
        ASSERT_TRUE(waitUntil([&] { return !filesBelow(m_tmp).isEmpty(); }, std::chrono::minutes(3)));
        ::kill(pid_t(process.processId()), signal);
        const CommandResult first = finish(process);
        if (signal == SIGINT) {
            EXPECT_EQ(first.exitCode, 130) << first.err.toStdString();
            EXPECT_EQ(filesBelow(m_tmp), QStringList());
        }
        // A killed run may leave its temporary files, never a partial output.
        QDir(m_tmp).removeRecursively();
        QDir().mkpath(m_tmp);
        expectNothingHalfWritten(5);

        const CommandResult second = cli({"--output", m_out, "--overwrite", "replace", m_in});
        EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
        EXPECT_EQ(filesBelow(m_out), (QStringList{"1.mp3", "2.mp3", "3.mp3", "4.mp3"}));
        expectNothingHalfWritten(5);
    }
}

// A tag update writes into a copy beside the source and renames it over the
// source: the file keeps its permissions, owner and extended attributes, and
// a process killed at any moment leaves it either as it was or updated.
TEST_F(Fault, TagUpdateReplacesTheSourceWhole)
{
    if (!haveTool("lame"))
        GTEST_SKIP() << "needs lame";
    const QString wav = sources({"t.wav"}, 5).first();
    const QString mp3 = m_in + "/Track.mp3";
    ASSERT_EQ(makeFixture("lame", {"--quiet", "-b", "320", "--tt", "Tune", "--ta", "Band", wav, mp3}).exitCode, 0);
    QFile::remove(wav);
    const QByteArray path = QFile::encodeName(mp3);
    ASSERT_EQ(::chmod(path.constData(), 0640), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
    }
    ASSERT_EQ(::setxattr(path.constData(), "user.brisola.note", "kept", 4, 0), 0);
    struct stat before { };
    ASSERT_EQ(::stat(path.constData(), &before), 0);
    const QByteArray original = readFile(mp3);

    QElapsedTimer clock;
    clock.start();
    const CommandResult result = cli({"--beside-source", "--update-tags", "--set", "WriteMP3ID3v2TagVersion=2", mp3});
    const qint64 runMs = clock.elapsed();
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    struct stat after { };
    ASSERT_EQ(::stat(path.constData(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    char note[8] = {};
    EXPECT_EQ(::getxattr(path.constData(), "user.brisola.note", note, sizeof note), 4);
    EXPECT_STREQ(note, "kept");
    EXPECT_EQ(filesBelow(m_in), QStringList{"Track.mp3"});
    const QByteArray updated = readFile(mp3);
    ASSERT_NE(updated, original);
    EXPECT_TRUE(isCompleteMP3(mp3, 5));

    // Killed at moments spread over a run: the source is whole either way;
    // at most a hidden copy beside it stays behind.
    for (int step = 1; step < 8; ++step) {
        writeFile(mp3, original);
        QProcess process;
        start(process, {"--beside-source", "--update-tags", "--set", "WriteMP3ID3v2TagVersion=2", mp3});
        QThread::msleep(std::uint64_t(runMs * step / 8));
        ::kill(pid_t(process.processId()), SIGKILL);
        finish(process);
        const QByteArray now = readFile(mp3);
        EXPECT_TRUE(now == original || now == updated) << "killed at step " << step;
        for (const QString& file : filesBelow(m_in)) {
            if (file != "Track.mp3") {
                EXPECT_TRUE(file.startsWith(".Track.mp3.")) << file.toStdString();
                QFile::remove(m_in + "/" + file);
            }
        }
    }
}

// Five hundred short files, one in ten broken, sixteen at a time.
TEST_F(Fault, LargeBatchWithBrokenFiles)
{
    QStringList good, bad;
    for (int i = 0; i < 500; ++i)
        (i % 10 == 3 ? bad : good) << QStringLiteral("%1.wav").arg(i, 3, 10, QLatin1Char('0'));
    sources(good, 0.2);
    for (const QString& name : bad)
        writeFile(m_in + "/" + name, brokenSource(name));
    rememberSums();
    const CommandResult result = cli({"--output", m_out, "--set", "numProcesses=16", m_in});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains("Converted 450 of 500 files (50 failed, 0 skipped)"))
        << result.err.right(2000).toStdString();
    // One line a broken file, its reason the encode operation's.
    EXPECT_EQ(countLines(result.err, "failed: "), 50);
    EXPECT_EQ(countLines(result.err, "error: "), 0);
    QStringList expected;
    for (const QString& name : good)
        expected << QString(name).replace(".wav", ".mp3");
    EXPECT_EQ(filesBelow(m_out), expected);
    // A sample of the outputs decodes completely.
    for (int i = 0; i < expected.size(); i += 90)
        EXPECT_TRUE(isCompleteMP3(m_out + "/" + expected[i], 0.2)) << expected[i].toStdString();
    EXPECT_EQ(filesBelow(m_tmp), QStringList());
}

// A temporary folder that fills up while the tags are written: the MP3 stream
// fits, the APE tag after it does not. TagLib does not tell a write that
// failed, so the tags are read back; the job fails and leaves nothing.
TEST_F(Fault, FullDiskWhileTheTagsAreWritten)
{
    if (!haveTool("flac") || !haveTool("metaflac"))
        GTEST_SKIP() << "needs flac and metaflac";
    const QString wav = m_root + "/tone.wav";
    ASSERT_EQ(
        makeFixture("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "3", "sine", "440"}).exitCode, 0);
    const QString source = m_in + "/Big.flac";
    ASSERT_EQ(makeFixture("flac", {"-s", "-f", wav, "-o", source}).exitCode, 0);
    // A comment of 30 000 characters: about 30 KiB in the ID3v2 tag before the
    // stream and as much in the APE tag after it.
    ASSERT_EQ(run("metaflac", {"--set-tag=TITLE=Big", "--set-tag=COMMENT=" + QString(30000, 'x'), source}).exitCode, 0);
    rememberSums();
    const QStringList args = {"--output", m_out, "--set", "writeMP3ApeTag=1", "--set", "numProcesses=1", m_in};

    // The whole file takes about 161 KiB, the part before the APE tag about 131 KiB.
    const QString disk = m_root + "/small-tmp";
    QDir().mkpath(disk);
    if (!mountSmallDisk(disk, 144))
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    m_env.insert("TMPDIR", disk);
    const CommandResult result = cli(args);
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("Unable to write the tags into the output file.")) << result.err.toStdString();
    EXPECT_EQ(filesBelow(m_out), QStringList());
    EXPECT_EQ(filesBelow(disk), QStringList());
    expectNothingHalfWritten(3);

    // With room the same run writes the output whole.
    m_env.insert("TMPDIR", m_tmp);
    EXPECT_EQ(cli(args).exitCode, 0);
    EXPECT_EQ(filesBelow(m_out), QStringList{"Big.mp3"});
}

// A tag update that does not fit (a file-size limit, a full disk) with a
// large cover beside the source: the source stays byte for byte as it was
// and the row fails with a line naming it.
TEST_F(Fault, TagUpdateThatDoesNotFitLeavesTheSource)
{
    if (!haveTool("lame") || !haveTool("ffmpeg"))
        GTEST_SKIP() << "needs lame and ffmpeg";
    for (const bool fullDisk : {false, true}) {
        SCOPED_TRACE(fullDisk ? "full disk" : "file-size limit");
        const QString folder = m_root + (fullDisk ? "/small" : "/limited");
        QDir().mkpath(folder);
        const QString mp3 = folder + "/Track.mp3";
        const QString cover = folder + "/cover.jpg";
        const QString noise = m_root + "/noise.jpg";
        if (!QFileInfo::exists(noise)) {
            ASSERT_EQ(makeFixture("ffmpeg",
                                  {"-v", "error", "-f", "lavfi", "-i",
                                   "nullsrc=s=900x900,geq=random(1)*255:random(2)*255:128", "-frames:v", "1", "-q:v",
                                   "1", noise})
                          .exitCode,
                      0);
        }
        const qint64 coverBytes = QFileInfo(noise).size();
        ASSERT_GT(coverBytes, 100000);
        const QString made = taggedMP3(m_root + "/made.mp3", 20, "Tune", "Band");
        const qint64 mp3Bytes = QFileInfo(made).size();
        if (fullDisk) {
            // Room for the source, the cover and a copy of the source, not for
            // the copy with the cover in its tag.
            if (!mountSmallDisk(folder, int((2 * mp3Bytes + coverBytes + coverBytes / 2) / 1024)))
                GTEST_SKIP() << "cannot mount a small tmpfs here";
        } else {
            m_launcher = {"bash", "-c",
                          QStringLiteral("ulimit -f %1; exec \"$@\"").arg((mp3Bytes + coverBytes / 2) / 1024),
                          "limited"};
        }
        QFile::copy(made, mp3);
        QFile::copy(noise, cover);
        const QByteArray before = sha256(mp3);
        const CommandResult result = cli({"--beside-source", "--update-tags", mp3});
        m_launcher.clear();
        EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(("Could Not Write Metadata To: " + mp3).toUtf8())) << result.err.toStdString();
        EXPECT_EQ(sha256(mp3), before);
        EXPECT_EQ(filesBelow(folder), (QStringList{"Track.mp3", "cover.jpg"}));
    }
}

// Tag updates that rename two sources to one name, overwriting on: neither is
// lost; a user's file of that name that is not in the run goes to the trash.
TEST_F(Fault, TagUpdateRenamesNeverReplaceEachOther)
{
    if (!haveTool("lame"))
        GTEST_SKIP() << "needs lame";
    const QString a = taggedMP3(m_in + "/a.mp3", 2, "Same", "Band");
    const QString b = taggedMP3(m_in + "/b.mp3", 3, "Same", "Band");
    writeFile(m_in + "/Same.mp3", "the user's own file");
    const CommandResult result =
        cli({"--beside-source", "--update-tags", "--overwrite", "replace", "--set", "useCustomNamingScheme=true",
             "--set", "customNamingScheme={trackTitle}", "--set", "renameAfterUpdatingMetadata=true", a, b});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(filesBelow(m_in), (QStringList{"Same 2.mp3", "Same.mp3"}));
    // Both updated sources are there, each with its own audio.
    QList<double> lengths;
    for (const QString& name : filesBelow(m_in)) {
        EXPECT_TRUE(isCompleteMP3(m_in + "/" + name, -1)) << name.toStdString();
        EXPECT_EQ(titleOf(m_in + "/" + name), "Same");
        const auto probe =
            run("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", m_in + "/" + name});
        lengths << std::round(probe.out.trimmed().toDouble());
    }
    std::sort(lengths.begin(), lengths.end());
    EXPECT_EQ(lengths, (QList<double>{2, 3}));
    EXPECT_EQ(trashed(), QStringList{"Same.mp3"});
    EXPECT_EQ(readFile(m_env.value("XDG_DATA_HOME") + "/Trash/files/Same.mp3"), "the user's own file");
}

// Sixteen sources of one name converted at once into one folder, with
// overwriting on and with free names: every fresh output stays, and only a
// user's old file goes to the trash. Repeated, as the race is one of timing;
// each overwrite choice, with and without a user's file, is a test of its
// own, so that the rounds run side by side.
struct ParallelOutputsCase {
    const char* overwrite;
    bool userFile;
};

class ParallelOutputs : public Fault, public ::testing::WithParamInterface<ParallelOutputsCase> { };

TEST_P(ParallelOutputs, OfOneNameAllStay)
{
    const QString overwrite = GetParam().overwrite;
    const bool userFile = GetParam().userFile;
    QStringList names;
    for (int i = 0; i < 16; ++i)
        names << QStringLiteral("%1/Song.wav").arg(i, 2, 10, QLatin1Char('0'));
    sources(names, 0.3);
    rememberSums();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QDir(m_out).removeRecursively();
        QDir().mkpath(m_out);
        QDir(m_env.value("XDG_DATA_HOME") + "/Trash").removeRecursively();
        if (userFile)
            writeFile(m_out + "/Song.mp3", "the user's own file");
        const CommandResult result =
            cli({"--output", m_out, "--overwrite", overwrite, "--set", "numProcesses=16", m_in});
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        const QStringList outputs = filesBelow(m_out);
        EXPECT_EQ(outputs.size(), userFile && overwrite == "rename" ? 17 : 16) << outputs.join(' ').toStdString();
        QStringList fresh;
        for (const QString& file : outputs)
            if (readFile(m_out + "/" + file) != "the user's own file")
                fresh << m_out + "/" + file;
        const std::vector<bool> complete = areCompleteMP3s(fresh, 0.3);
        for (qsizetype i = 0; i < fresh.size(); ++i)
            EXPECT_TRUE(complete[size_t(i)]) << fresh[i].toStdString();
        EXPECT_EQ(trashed(), userFile && overwrite == "replace" ? QStringList{"Song.mp3"} : QStringList());
    }
    QDir(m_out).removeRecursively();
    expectNothingHalfWritten(-1);
}

INSTANTIATE_TEST_SUITE_P(Fault, ParallelOutputs,
                         ::testing::Values(ParallelOutputsCase{"replace", false}, ParallelOutputsCase{"replace", true},
                                           ParallelOutputsCase{"rename", false}, ParallelOutputsCase{"rename", true}),
                         [](const ::testing::TestParamInfo<ParallelOutputsCase>& info) {
                             return std::string(info.param.overwrite)
                                 + (info.param.userFile ? "_over_a_users_file" : "_into_an_empty_folder");
                         });

// A tag update through a symbolic link updates the file it names and keeps
// the link; one of a file with several hard links keeps them, so that every
// name sees the new tags.
TEST_F(Fault, TagUpdateFollowsLinks)
{
    if (!haveTool("lame"))
        GTEST_SKIP() << "needs lame";
    const QString target = taggedMP3(m_root + "/Target.mp3", 2, "Old", "Band");
    const QString link = m_in + "/Link.mp3";
    ASSERT_TRUE(QFile::link(target, link));
    const QString other = m_root + "/Other name.mp3";
    const QString hard = m_in + "/Hard.mp3";
    taggedMP3(hard, 2, "Old", "Band");
    ASSERT_EQ(::link(QFile::encodeName(hard).constData(), QFile::encodeName(other).constData()), 0);
    struct stat before { };
    ASSERT_EQ(::stat(QFile::encodeName(hard).constData(), &before), 0);

    const CommandResult result = cli({"--beside-source", "--update-tags", "--set", "writeFormatStringToComments=false",
                                      "--set", "WriteMP3ID3v2TagVersion=3", link, hard});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
    struct stat after { };
    ASSERT_EQ(::stat(QFile::encodeName(hard).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    for (const QString& path : {target, hard, other}) {
        EXPECT_TRUE(isCompleteMP3(path, 2)) << path.toStdString();
        // ID3v2.3 in Latin-1, written by the update (lame wrote ID3v2.3 in
        // UTF-16 or Latin-1 with its own padding): the file has changed.
        EXPECT_EQ(titleOf(path), "Old") << path.toStdString();
    }
    EXPECT_EQ(readFile(hard), readFile(other));
    EXPECT_EQ(filesBelow(m_in), (QStringList{"Hard.mp3", "Link.mp3"}));
}

// Replacing an output when the data folder does not exist yet (a new
// account): the trash is made there, mode 0700, and nothing lands in the
// working folder.
TEST_F(Fault, TrashIsMadeWhereTheDesktopLooks)
{
    sources({"Song.wav"}, 0.3);
    writeFile(m_out + "/Song.mp3", "the user's own file");
    const QString data = m_root + "/new-account/.local/share";
    m_env.insert("XDG_DATA_HOME", data);
    const CommandResult result = cli({"--output", m_out, "--overwrite", "replace", m_in});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(readFile(data + "/Trash/files/Song.mp3"), "the user's own file");
    struct stat trash { };
    ASSERT_EQ(::stat(QFile::encodeName(data + "/Trash").constData(), &trash), 0);
    EXPECT_EQ(trash.st_mode & 0777, 0700u);
    EXPECT_TRUE(QFileInfo::exists(data + "/Trash/info/Song.mp3.trashinfo"));
    EXPECT_FALSE(QFileInfo::exists(m_root + "/files"));
    EXPECT_FALSE(QFileInfo::exists(m_root + "/info"));
    EXPECT_TRUE(isCompleteMP3(m_out + "/Song.mp3", 0.3));
}

// FIFOs, devices behind links, a FIFO as the cover and names that are not
// UTF-8: none of them holds up the run; each that is skipped gets a line,
// and the run says by its exit status that it could not take them all.
TEST_F(Fault, NonRegularFilesAndUndecodableNamesAreSkippedWithALine)
{
    sources({"1.wav"}, 0.3);
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_in + "/p.flac").constData(), 0644), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_in + "/cover.jpg").constData(), 0644), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", m_in + "/z.flac"));
    ASSERT_TRUE(QFile::link("/dev/urandom", m_in + "/u.wav"));
    const QByteArray latin1 = QFile::encodeName(m_in) + "/caf\xe9.wav";
    {
        QFile file;
        ASSERT_TRUE(file.open(::open(latin1.constData(), O_WRONLY | O_CREAT, 0644), QIODevice::WriteOnly,
                              QFile::AutoCloseHandle));
        file.write(readFile(m_in + "/1.wav"));
    }
    const QByteArray latin1Folder = QFile::encodeName(m_in) + "/Caf\xe9 Album";
    ASSERT_EQ(::mkdir(latin1Folder.constData(), 0755), 0);
    ASSERT_EQ(::link(QFile::encodeName(m_in + "/1.wav").constData(), (latin1Folder + "/2.wav").constData()), 0);
    const CommandResult result = cli({"--output", m_out, m_in});
    ASSERT_NE(result.exitCode, -1) << "the run hung";
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    EXPECT_TRUE(
        result.err.contains("Skipped the folder " + QFile::encodeName(m_in) + "/Caf\\xe9 Album and everything in it"))
        << result.err.toStdString();
    for (const QString name : {"p.flac", "z.flac", "u.wav"})
        EXPECT_TRUE(result.err.contains(("Skipped " + m_in + "/" + name + ": it is not a regular file.").toUtf8()))
            << name.toStdString() << "\n"
            << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("caf\\xe9.wav: its name is not valid UTF-8.")) << result.err.toStdString();
    EXPECT_EQ(filesBelow(m_out), QStringList{"1.mp3"});
}

// Control characters of a tag never reach a file name, nor the terminal raw.
TEST_F(Fault, ControlCharactersOfTagsStayOutOfNamesAndTheTerminal)
{
    if (!haveTool("lame"))
        GTEST_SKIP() << "needs lame";
    taggedMP3(m_in + "/t.mp3", 1, "a\nb\rc\x1b[31m", "Band");
    const CommandResult result = cli(
        {"--output", m_out, "--set", "useCustomNamingScheme=true", "--set", "customNamingScheme={trackTitle}", m_in});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QStringList outputs = filesBelow(m_out);
    ASSERT_EQ(outputs.size(), 1);
    for (const QChar c : outputs.first())
        EXPECT_GE(c.unicode(), 0x20) << outputs.first().toStdString();
    EXPECT_FALSE(result.err.contains('\x1b'));
    EXPECT_FALSE(result.err.contains('\r'));
}

// Temporary folders of processes that ended (killed) go at the next start;
// that of a process that runs stays.
TEST_F(Fault, StaleTemporaryFoldersGoAtTheNextStart)
{
    QProcess ended;
    ended.start("true");
    ASSERT_TRUE(ended.waitForFinished());
    const qint64 deadPid = ended.processId() > 0 ? ended.processId() : 999999;
    const QString user = QString::asprintf("%.8x", unsigned(::getuid()));
    QFile self("/proc/self/stat");
    ASSERT_TRUE(self.open(QIODevice::ReadOnly));
    const QByteArray stat = self.readAll();
    const QString startTime = QString::fromLatin1(stat.mid(stat.lastIndexOf(')') + 2).split(' ').at(19));
    const QString stale = m_tmp + QStringLiteral("/Brisola-%1-%2-12345").arg(user).arg(deadPid);
    const QString live = m_tmp + QStringLiteral("/Brisola-%1-%2-%3").arg(user).arg(::getpid()).arg(startTime);
    writeFile(stale + "/Vantora-left-over", QByteArray(100000, 'x'));
    writeFile(live + "/Vantora-in-use", "x");
    sources({"1.wav"}, 0.3);
    const CommandResult result = cli({"--output", m_out, m_in});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(live + "/Vantora-in-use"));
    QDir(live).removeRecursively();
    // The run's own folder is gone too.
    EXPECT_EQ(QDir(m_tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// A tag update in place writes nothing into the output folder: a missing one
// does not stop it.
TEST_F(Fault, TagUpdateInPlaceNeedsNoOutputFolder)
{
    if (!haveTool("lame"))
        GTEST_SKIP() << "needs lame";
    const QString mp3 = taggedMP3(m_in + "/t.mp3", 1, "Tune", "Band");
    const CommandResult result = cli({"--update-tags", "--set", "destinationDirectory=" + m_root + "/gone", mp3});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_root + "/gone"));
    EXPECT_TRUE(isCompleteMP3(mp3, 1));
}

// Settings that cannot be stored (a folder where the settings file goes):
// --save says so once, naming the file, and does not end as if it had saved
// them; a run with them still uses them.
TEST_F(Fault, SettingsThatCannotBeSavedAreReported)
{
    const QString file = m_root + "/config/Brisola/Brisola.conf";
    ASSERT_TRUE(QDir().mkpath(file));
    const QByteArray line = ("The settings could not be saved in " + file + ": it is a folder.").toUtf8();

    const CommandResult saved = cli({"--save", "-b", "320", "--set", "useTwoDigitNumbers=false"});
    EXPECT_EQ(saved.exitCode, 1) << saved.err.toStdString();
    EXPECT_EQ(saved.err.count(line), 1) << saved.err.toStdString();
    EXPECT_FALSE(saved.err.contains("settings saved")) << saved.err.toStdString();

    sources({"1.wav"}, 0.3);
    rememberSums();
    const CommandResult run = cli({"--save", "-b", "320", "--output", m_out, m_in});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_EQ(run.err.count(line), 1) << run.err.toStdString();
    ASSERT_EQ(filesBelow(m_out), QStringList{"1.mp3"});
    const auto probe = brisola::test::run("ffprobe",
                                          {"-v", "error", "-select_streams", "a", "-show_entries", "stream=bit_rate",
                                           "-of", "default=nw=1:nk=1", m_out + "/1.mp3"});
    EXPECT_NEAR(probe.out.trimmed().toDouble(), 320000, 8000) << probe.out.toStdString();
    expectNothingHalfWritten(0.3);
    EXPECT_TRUE(QFileInfo(file).isDir());
}

// The first Ctrl-C cancels the run at any moment: while the folders are read,
// during the encodes, during tag updates, while the overwrite question waits
// on a terminal. The run ends with status 130 and says what was done; every
// file at an output name is complete, no temporary file is left, and the
// sources are as they were (tag updates: each one whole, updated or not).
// Each moment is a test of its own, so that they run side by side.
const char* const kInterruptMoments[] = {"reading the folders", "encoding", "updating tags",
                                         "asking whether to overwrite"};

class FirstInterrupt : public Fault, public ::testing::WithParamInterface<int> { };

TEST_P(FirstInterrupt, CancelsTheRun)
{
    if (!haveTool("lame"))
        GTEST_SKIP() << "needs lame";
    int terminal = -1, terminalName = -1;
    ASSERT_EQ(::openpty(&terminal, &terminalName, nullptr, nullptr, nullptr), 0);
    const QString terminalPath = QString::fromLocal8Bit(::ttyname(terminalName));
    struct Moment {
        const char* name;
        std::function<QStringList()> prepare; // the arguments
        std::function<bool(QProcess&, QByteArray&)> reached;
        QByteArray said; // in the run's last lines
        bool updatesSources = false;
    };
    const std::vector<Moment> moments{
        {kInterruptMoments[0],
         [&] {
             // Many small (broken) files: reading them into the queue takes a while.
             for (int folder = 0; folder < 100; ++folder)
                 for (int file = 0; file < 200; ++file)
                     writeFile(m_in + QStringLiteral("/%1/%2.wav").arg(folder).arg(file), brokenSource("1.wav"));
             return QStringList{"--output", m_out, m_in};
         },
         [](QProcess& process, QByteArray&) { return catchesInterrupt(process); }, "nothing was converted"},
        {kInterruptMoments[1],
         [&] {
             sources({"1.wav", "2.wav", "3.wav", "4.wav", "5.wav", "6.wav"}, 5);
             return QStringList{"--output", m_out, "-j", "2", m_in};
         },
         [&](QProcess&, QByteArray&) { return !filesBelow(m_tmp).isEmpty(); }, "Interrupted: converted "},
        {kInterruptMoments[2],
         [&] {
             const QString first = taggedMP3(m_in + "/0.mp3", 1, "Tune", "Band");
             for (int i = 1; i < 120; ++i)
                 QFile::copy(first, m_in + QStringLiteral("/%1.mp3").arg(i));
             return QStringList{"--update-tags", "-j", "1", "--set", "writeMP3ApeTag=true", m_in};
         },
         [](QProcess& process, QByteArray& err) { return waitForError(process, err, "done: "); },
         "Interrupted: updated the tags of ", true},
        {kInterruptMoments[3],
         [&] {
             sources({"1.wav"}, 1);
             writeFile(m_out + "/1.mp3", "the user's own file");
             return QStringList{"--output", m_out, "--overwrite", "ask", m_in};
         },
         [](QProcess& process, QByteArray& err) { return waitForError(process, err, "already exists"); },
         "Interrupted: converted 0 of 1"},
    };
    const Moment& moment = moments.at(size_t(GetParam()));
    const QStringList args = moment.prepare();
    rememberSums();
    QProcess process;
    process.setStandardInputFile(terminalPath);
    start(process, args);
    QByteArray err;
    ASSERT_TRUE(waitUntil([&] { return moment.reached(process, err); }, std::chrono::minutes(3)));
    ::kill(pid_t(process.processId()), SIGINT);
    const CommandResult result = finish(process);
    err += result.err;
    EXPECT_EQ(result.exitCode, 130) << err.toStdString();
    EXPECT_TRUE(err.contains("cancelling")) << err.toStdString();
    EXPECT_TRUE(err.right(400).contains(moment.said)) << err.toStdString();
    EXPECT_EQ(filesBelow(m_tmp), QStringList());
    if (moment.updatesSources) {
        // Each source whole (updated or not) and no copy left beside it. A
        // source of the bytes lame wrote is whole; each that changed is
        // checked.
        QStringList changed;
        for (auto it = m_sums.begin(); it != m_sums.end(); ++it)
            if (md5OfFile(m_in + "/" + it.key()) != it.value())
                changed << m_in + "/" + it.key();
        EXPECT_FALSE(changed.isEmpty()) << "no source was updated before the interrupt";
        const std::vector<bool> complete = areCompleteMP3s(changed, 1.0);
        for (qsizetype i = 0; i < changed.size(); ++i)
            EXPECT_TRUE(complete[size_t(i)]) << changed[i].toStdString();
        EXPECT_EQ(filesBelow(m_in), QStringList(m_sums.keys()));
    } else {
        if (QFileInfo::exists(m_out + "/1.mp3") && readFile(m_out + "/1.mp3") == "the user's own file") {
            EXPECT_EQ(filesBelow(m_out), QStringList{"1.mp3"});
            EXPECT_EQ(trashed(), QStringList());
            QFile::remove(m_out + "/1.mp3");
        }
        expectNothingHalfWritten(5);
    }
    ::close(terminal);
    ::close(terminalName);
}

INSTANTIATE_TEST_SUITE_P(Fault, FirstInterrupt, ::testing::Range(0, int(std::size(kInterruptMoments))),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name = std::string("while_") + kInterruptMoments[info.param];
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// A second Ctrl-C before the first is handled ends the process at once: its
// temporary files go with it, and nothing half-written is at an output name
// (a copy in progress has a hidden name). The two arrive together here: the
// process is stopped while they are sent (a second SIGINT would merge with a
// pending first, so SIGTERM, which counts as one too, comes with it).
TEST_F(Fault, SecondInterruptQuitsAtOnce)
{
    sources({"1.wav", "2.wav", "3.wav", "4.wav"}, 5);
    rememberSums();
    QProcess process;
    start(process, {"--output", m_out, "-j", "2", m_in});
    ASSERT_TRUE(waitUntil([&] { return !filesBelow(m_tmp).isEmpty(); }, std::chrono::minutes(3)));
    const auto pid = pid_t(process.processId());
    ::kill(pid, SIGSTOP);
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGINT);
    ::kill(pid, SIGCONT);
    const CommandResult result = finish(process);
    EXPECT_EQ(result.exitCode, 130) << result.err.toStdString();
    EXPECT_EQ(QDir(m_tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    for (const QString& file : filesBelow(m_out)) {
        if (!QFileInfo(file).fileName().startsWith('.')) {
            EXPECT_TRUE(isCompleteMP3(m_out + "/" + file, 5)) << file.toStdString();
        }
    }
    for (auto it = m_sums.begin(); it != m_sums.end(); ++it)
        EXPECT_EQ(md5OfFile(m_in + "/" + it.key()), it.value()) << it.key().toStdString();
}

// A second Ctrl-C that comes while an output is being copied into its folder,
// or while a copy of a source is made for its new tags, removes that hidden
// copy too: nothing is left in the user's folders. The copy is stopped at its
// first read (the file it copies is watched), then the two signals come.
QString Fault::stagingDisk(QString* why)
{
    if (!haveTool("lame")) {
        *why = "needs lame";
        return {};
    }
    const QString disk = m_root + "/watched-tmp";
    QDir().mkpath(disk);
    if (!mountSmallDisk(disk, 65536)) {
        *why = "cannot mount a tmpfs here";
        return {};
    }
    return disk;
}

std::unique_ptr<ReadGate> Fault::runUntilMoment(const StagingMoment& moment, QProcess& process, const QStringList& args)
{
    auto gate = std::make_unique<ReadGate>(moment.watched, moment.wholeMount,
                                           [&moment] { return !moment.hiddenCopies().isEmpty(); });
    if (!gate->ok())
        return nullptr;
    start(process, args);
    EXPECT_TRUE(waitUntil([&] { return gate->holding(); }, std::chrono::minutes(3)));
    EXPECT_EQ(moment.hiddenCopies().size(), 1);
    return gate;
}

std::vector<StagingMoment> Fault::stagingMoments(const QString& disk)
{
    return {
        {"copying an output into its folder",
         [this] {
             sources({"1.wav"}, 5);
             return QStringList{"--output", m_out, "--set", "numProcesses=1", m_in};
         },
         disk, true, m_out, ".brisola-*"},
        {"copying a source for its new tags",
         [this] {
             taggedMP3(m_in + "/0.mp3", 1, "Tune", "Band");
             return QStringList{"--update-tags", "-j", "1", "--set", "writeMP3ApeTag=true", m_in};
         },
         m_in, false, m_in, ".0.mp3.brisola-*"},
    };
}

TEST_F(Fault, SecondInterruptRemovesStagingCopies)
{
    QString why;
    const QString disk = stagingDisk(&why);
    if (disk.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const std::vector<StagingMoment> moments = stagingMoments(disk);
    m_env.insert("TMPDIR", disk);
    for (const StagingMoment& moment : moments) {
        SCOPED_TRACE(moment.name);
        for (const QString& folder : {m_in, m_out}) {
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
        }
        const QStringList args = moment.prepare();
        QMap<QString, QByteArray> sums;
        for (const QString& file : filesBelow(m_in))
            sums[file] = sha256(m_in + "/" + file);
        const auto hiddenCopies = [&] { return moment.hiddenCopies(); };
        QProcess process;
        {
            const auto gate = runUntilMoment(moment, process, args);
            if (!gate)
                GTEST_SKIP() << "fanotify permission events are not allowed here";
            ASSERT_FALSE(HasFailure());
            const auto pid = pid_t(process.processId());
            ::kill(pid, SIGTERM);
            ::kill(pid, SIGINT);
            const CommandResult result = finish(process);
            EXPECT_EQ(result.exitCode, 130) << result.err.toStdString();
        }
        EXPECT_EQ(hiddenCopies(), QStringList());
        EXPECT_EQ(QDir(m_out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        EXPECT_EQ(QDir(m_in).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList(sums.keys()));
        for (auto it = sums.begin(); it != sums.end(); ++it)
            EXPECT_EQ(sha256(m_in + "/" + it.key()), it.value()) << it.key().toStdString();
        EXPECT_EQ(QDir(disk).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
    m_env.insert("TMPDIR", m_tmp);
}

// A run killed (kill -9) while its hidden copy is in a user's folder leaves
// it there; the next run that writes into that folder removes it, and leaves
// alone the copies of processes that still run.
TEST_F(Fault, AKilledRunsStagingCopyIsRemovedByTheNextRunThatWritesThere)
{
    QString why;
    const QString disk = stagingDisk(&why);
    if (disk.isEmpty())
        GTEST_SKIP() << why.toStdString();
    m_env.insert("TMPDIR", disk);
    QProcess alive;
    alive.start("sleep", {"600"});
    ASSERT_TRUE(alive.waitForStarted());
    const QString aliveIdentity =
        QStringLiteral("%1-%2")
            .arg(alive.processId())
            .arg(QString::fromLatin1(
                readFile(QStringLiteral("/proc/%1/stat").arg(alive.processId())).split(')').last().split(' ').at(20)));
    for (const StagingMoment& moment : stagingMoments(disk)) {
        SCOPED_TRACE(moment.name);
        for (const QString& folder : {m_in, m_out}) {
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
        }
        const QStringList args = moment.prepare();
        const auto hiddenCopies = [&] { return moment.hiddenCopies(); };
        QProcess process;
        qint64 killed = 0;
        {
            const auto gate = runUntilMoment(moment, process, args);
            if (!gate)
                GTEST_SKIP() << "fanotify permission events are not allowed here";
            ASSERT_FALSE(HasFailure());
            killed = process.processId();
            ::kill(pid_t(killed), SIGKILL);
            ASSERT_TRUE(process.waitForFinished(60000));
        }
        const QStringList left = hiddenCopies();
        ASSERT_EQ(left.size(), 1);
        EXPECT_TRUE(left.first().contains(QStringLiteral(".brisola-%1-").arg(killed))) << left.first().toStdString();
        // A copy of a process that runs, named as that process names them.
        const QString aliveName = QString(moment.hidden).replace("*", aliveIdentity + "-AbC123");
        writeFile(moment.folder + "/" + aliveName, "a copy being written");

        // The next run writes into the same folder.
        start(process, args);
        const CommandResult result = finish(process);
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_EQ(hiddenCopies(), QStringList{aliveName});
        QFile::remove(moment.folder + "/" + aliveName);
    }
    alive.kill();
    alive.waitForFinished();
    m_env.insert("TMPDIR", m_tmp);
}

} // namespace
