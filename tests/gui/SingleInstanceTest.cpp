#include "gui/SingleInstance.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <sys/socket.h>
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
    ASSERT_TRUE(ended) << "the second launch did not hand over and end: " << second.readAllStandardError().toStdString();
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

} // namespace
