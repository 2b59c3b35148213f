#include "gui/SingleInstance.h"
#include "gui/HandOverMessage.h"
#include "platform/ErrorLog.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace brisola::test;

namespace {

// Sets environment variables for one test and puts the old values back.
class EnvironmentOverride {
public:
    void set(const char* name, const QString& value)
    {
        remember(name);
        qputenv(name, value.toLocal8Bit());
    }
    void unset(const char* name)
    {
        remember(name);
        qunsetenv(name);
    }
    ~EnvironmentOverride()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                qputenv(name.constData(), *value);
            else
                qunsetenv(name.constData());
        }
    }

private:
    void remember(const char* name)
    {
        for (const auto& saved : m_saved)
            if (saved.first == name)
                return;
        m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    }
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};

bool acceptsConnections(const QString& name)
{
    QLocalSocket probe;
    probe.connectToServer(name);
    return probe.waitForConnected(5000);
}

// A socket file with nobody listening, as an instance that was killed leaves it.
void leaveStaleSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    ASSERT_LT(size_t(encoded.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(path));
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A runtime folder of this test alone: nothing is shared with a real
        // Brisola of the user or with other checkouts.
        m_env.set("XDG_RUNTIME_DIR", makeTempDir());
        m_env.set("DISPLAY", ":7");
        m_env.unset("WAYLAND_DISPLAY");
    }
    EnvironmentOverride m_env;
};

TEST_F(SingleInstanceTest, FirstLaunchListensAndALaterOneHandsItsPathsOverAndExits)
{
    SingleInstance first;
    ASSERT_FALSE(first.handOverOrListen({}));
    EXPECT_TRUE(acceptsConnections(SingleInstance::serverName()));
    QSignalSpy received(&first, &SingleInstance::pathsReceived);

    // The later launch is the real program, started from a folder of its own
    // with names relative to it, with spaces and beyond ASCII.
    const QString folder = makeTempDir();
    const QStringList arguments = {"Album/01 First Song.flac", "Ünïcödé – 東京.ogg", folder + "/absolute.wav",
                                   "./sub/../Second Song.wav"};
    QProcess second;
    second.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("TMPDIR", makeTempDir());
    second.setProcessEnvironment(environment);
    second.start(builtProgram("brisola"), arguments);
    ASSERT_TRUE(second.waitForStarted());
    const bool ended = waitUntil([&] { return second.state() == QProcess::NotRunning && received.size() > 0; });
    if (second.state() != QProcess::NotRunning) {
        second.kill();
        second.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the second launch did not hand over and end: "
                       << second.readAllStandardError().toStdString();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

    ASSERT_EQ(received.size(), 1);
    const QStringList expected = {folder + "/Album/01 First Song.flac", folder + "/Ünïcödé – 東京.ogg",
                                  folder + "/absolute.wav", folder + "/Second Song.wav"};
    EXPECT_EQ(received.first().first().toStringList(), expected);

    // A launch without paths only brings the window to the front.
    QProcess bare;
    bare.setProcessEnvironment(environment);
    bare.start(builtProgram("brisola"), {});
    ASSERT_TRUE(waitUntil([&] { return bare.state() == QProcess::NotRunning && received.size() > 1; }));
    EXPECT_EQ(bare.exitCode(), 0);
    EXPECT_EQ(received.last().first().toStringList(), QStringList());
}

TEST_F(SingleInstanceTest, AStaleSocketOfAnEndedInstanceDoesNotBlockANewOne)
{
    const QString name = makeTempDir() + "/instance";
    leaveStaleSocket(name);
    SingleInstance first(name);
    EXPECT_FALSE(first.handOverOrListen({"/music/a.flac"}));
    EXPECT_TRUE(acceptsConnections(name));
}

TEST_F(SingleInstanceTest, UsersAndDisplaysHaveSocketsOfTheirOwn)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString here = SingleInstance::serverName();
    EXPECT_TRUE(here.startsWith(runtime + "/")) << here.toStdString();

    // Another display of the same user: another socket, and a launch there
    // becomes an instance of its own instead of handing over.
    SingleInstance onSeven;
    ASSERT_FALSE(onSeven.handOverOrListen({}));
    QSignalSpy received(&onSeven, &SingleInstance::pathsReceived);
    m_env.set("DISPLAY", ":8");
    EXPECT_NE(SingleInstance::serverName(), here);
    SingleInstance onEight;
    EXPECT_FALSE(onEight.handOverOrListen({"/music/b.flac"}));
    m_env.set("WAYLAND_DISPLAY", "wayland-1");
    EXPECT_NE(SingleInstance::serverName(), here);
    QCoreApplication::processEvents();
    EXPECT_EQ(received.size(), 0);

    // Another user has another runtime folder; without one a temporary
    // folder named after the user serves.
    m_env.set("XDG_RUNTIME_DIR", makeTempDir());
    EXPECT_FALSE(SingleInstance::serverName().startsWith(runtime + "/"));
    m_env.unset("XDG_RUNTIME_DIR");
    const QString temp = makeTempDir();
    m_env.set("TMPDIR", temp);
    const QString fallback = SingleInstance::serverName();
    EXPECT_TRUE(fallback.startsWith(temp + "/")) << fallback.toStdString();
    EXPECT_TRUE(fallback.contains(qEnvironmentVariable("USER", "-")) || fallback.contains(QString::number(getuid())))
        << fallback.toStdString();
}

// Makes Qt find no runtime folder: XDG_RUNTIME_DIR unset, and the folder Qt
// then falls back to taken by a plain file. The temporary folder is a fresh one.
QString withoutRuntimeFolder(EnvironmentOverride& env)
{
    const QString temp = makeTempDir();
    env.set("TMPDIR", temp);
    env.unset("XDG_RUNTIME_DIR");
    const passwd* user = ::getpwuid(::getuid());
    writeFile(temp + "/runtime-" + QString::fromLocal8Bit(user ? user->pw_name : "unknown"), "not a folder");
    return temp;
}

mode_t modeOf(const QString& path)
{
    struct stat status { };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode : 0;
}

TEST_F(SingleInstanceTest, TheFallbackFolderIsMadeForThisUserAlone)
{
    const QString temp = withoutRuntimeFolder(m_env);
    const QString folder = temp + QStringLiteral("/brisola-%1").arg(getuid());
    const QString name = SingleInstance::serverName();
    ASSERT_TRUE(name.startsWith(folder + "/")) << name.toStdString();
    EXPECT_EQ(modeOf(folder), mode_t(S_IFDIR | 0700));

    SingleInstance first;
    ASSERT_FALSE(first.handOverOrListen({}));
    EXPECT_TRUE(acceptsConnections(name));
}

// A fallback folder that is not this user's alone, as another local user
// could have made it before this user's first launch.
struct ForeignFolder {
    const char* name;
    std::function<void(const QString& folder)> make;
    bool needsRoot = false;
};

TEST_F(SingleInstanceTest, AFallbackFolderThatIsNotThisUsersAloneIsNotUsed)
{
    const ForeignFolder cases[] = {
        {"of another owner",
         [](const QString& folder) {
             ASSERT_TRUE(QDir().mkdir(folder));
             ::chmod(QFile::encodeName(folder).constData(), 0700);
             ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
         },
         true},
        {"with mode 0777",
         [](const QString& folder) {
             ASSERT_TRUE(QDir().mkdir(folder));
             ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
         }},
        {"with mode 0755",
         [](const QString& folder) {
             ASSERT_TRUE(QDir().mkdir(folder));
             ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
         }},
        {"a link to a folder of this user",
         [](const QString& folder) {
             const QString target = makeTempDir();
             ::chmod(QFile::encodeName(target).constData(), 0700);
             ASSERT_TRUE(QFile::link(target, folder));
         }},
        {"a file", [](const QString& folder) { writeFile(folder, "x"); }},
    };
    for (const ForeignFolder& foreign : cases) {
        SCOPED_TRACE(foreign.name);
        if (foreign.needsRoot && ::getuid() != 0) {
            std::printf("skipped the folder %s: only root gives a folder to another owner\n", foreign.name);
            continue;
        }
        const QString temp = withoutRuntimeFolder(m_env);
        const QString folder = temp + QStringLiteral("/brisola-%1").arg(getuid());
        foreign.make(folder);
        const mode_t before = modeOf(folder);
        ErrorLog::sharedLog().clear();

        EXPECT_EQ(SingleInstance::serverName(), QString());
        EXPECT_TRUE(ErrorLog::sharedLog().errorLogAsString().contains(folder))
            << ErrorLog::sharedLog().errorLogAsString().toStdString();
        // No single instance: this launch neither hands over nor listens there.
        SingleInstance launch;
        EXPECT_FALSE(launch.handOverOrListen({"/music/a.flac"}));
        EXPECT_EQ(modeOf(folder), before);
        if (QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink()) {
            EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList());
        }
    }
}

// A connection to a listening instance that sends head, then body as many
// times as repeat says (or until it is closed), and says whether the
// instance closed it without an answer.
bool closedAfterSending(const QString& name, const QByteArray& head, const QByteArray& body = {}, qsizetype repeat = 0)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(5000))
        return false;
    for (qsizetype i = 0; i <= repeat && socket.state() == QLocalSocket::ConnectedState; ++i) {
        socket.write(i == 0 ? head : body);
        while (socket.bytesToWrite() > 0 && socket.state() == QLocalSocket::ConnectedState)
            waitUntil([&] { return socket.bytesToWrite() == 0 || socket.state() != QLocalSocket::ConnectedState; },
                      std::chrono::milliseconds(50));
    }
    return waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, std::chrono::seconds(20))
        && socket.readAll().isEmpty();
}

TEST_F(SingleInstanceTest, AMessageThatIsNotOneClosesItsConnection)
{
    SingleInstance first;
    ASSERT_FALSE(first.handOverOrListen({}));
    QSignalSpy received(&first, &SingleInstance::pathsReceived);
    const QString name = SingleInstance::serverName();

    const auto refused = [](const QString& why) {
        const QString log = ErrorLog::sharedLog().errorLogAsString();
        ErrorLog::sharedLog().clear();
        EXPECT_TRUE(log.contains("A message handed to this window was not read: " + why)) << log.toStdString();
        return log.contains("A message handed to this window was not read: " + why);
    };
    ErrorLog::sharedLog().clear();
    EXPECT_TRUE(closedAfterSending(name, bytes({0xFF, 0xFF, 0xFF, 0xF0}))) << "a huge count";
    EXPECT_TRUE(refused("4294967280 paths"));
    EXPECT_TRUE(closedAfterSending(name, bytes({0, 0, 0, 1}) + "GET / HTTP/1.1\r\n\r\n")) << "garbage";
    EXPECT_TRUE(refused("a path of"));
    // An endless stream: a count and then paths of the longest kind for ever.
    const QByteArray path =
        HandOverMessage::encoded({"/" + QString(HandOverMessage::kMaximumPathLength - 1, u'x')}).mid(4);
    EXPECT_TRUE(closedAfterSending(name, bytes({0, 1, 0, 0}), path.repeated(64),
                                   2 * HandOverMessage::kMaximumBytes / (64 * path.size())))
        << "an endless stream";
    EXPECT_TRUE(refused(QStringLiteral("more than %1 bytes").arg(HandOverMessage::kMaximumBytes)));
    EXPECT_EQ(received.size(), 0);

    // The instance still takes a launch's paths after all that.
    QLocalSocket socket;
    socket.connectToServer(name);
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write(HandOverMessage::encoded({"/music/a.flac"}));
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received.first().first().toStringList(), QStringList{"/music/a.flac"});
}

} // namespace
