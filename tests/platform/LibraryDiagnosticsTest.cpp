// The libraries' own messages become debug-level entries of the error log:
// FFmpeg's log in whole lines per thread, TagLib's debug messages, printf-style
// sinks such as LAME's, and what a library prints on stderr while it is
// captured.
#include "platform/LibraryDiagnostics.h"

#include "platform/ErrorLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <taglib/tdebuglistener.h>
#include <taglib/tstring.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

class LibraryDiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override { log().clear(); }
    void TearDown() override
    {
        // The other tests of this program see the libraries as they come.
        av_log_set_callback(av_log_default_callback);
        TagLib::setDebugListener(nullptr);
        log().clear();
    }
    static ErrorLog& log() { return ErrorLog::sharedLog(); }

    static QStringList debugTexts()
    {
        QStringList texts;
        for (const ErrorLog::Entry& entry : log().errorLog()) {
            EXPECT_EQ(entry.level, ErrorLog::Level::Debug) << entry.log.toStdString();
            texts << entry.log;
        }
        return texts;
    }
};

// An FFmpeg context of our own, so that the lines carry a "[name @ 0x...]" prefix.
const char* contextName(void*)
{
    return "probe";
}
const AVClass* probeClass()
{
    static const AVClass avClass = [] {
        AVClass c{};
        c.class_name = "probe";
        c.item_name = contextName;
        c.version = LIBAVUTIL_VERSION_INT;
        return c;
    }();
    return &avClass;
}
struct ProbeContext {
    const AVClass* avClass = probeClass();
};

void logFormatted(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    LibraryDiagnostics::logFormatted(format, arguments);
    va_end(arguments);
}

TEST_F(LibraryDiagnosticsTest, FFmpegLinesAreAssembledPerThread)
{
    LibraryDiagnostics::install(false);
    // Every thread writes its lines in three parts, interleaved with the
    // others': each entry is still one whole line of one thread.
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            ProbeContext context;
            for (int n = 0; n < kLines; ++n) {
                av_log(&context, AV_LOG_WARNING, "thread %d ", t);
                av_log(&context, AV_LOG_WARNING, "line %d", n);
                av_log(&context, AV_LOG_WARNING, " ends\n");
            }
        });
    for (auto& thread : threads)
        thread.join();

    const QStringList texts = debugTexts();
    ASSERT_EQ(texts.size(), kThreads * kLines);
    std::vector<int> next(kThreads, 0);
    for (const QString& text : texts) {
        int t = -1, n = -1;
        char prefix[32] = {};
        ASSERT_EQ(std::sscanf(text.toUtf8().constData(), "[%31[^]]] thread %d line %d ends", prefix, &t, &n), 3)
            << text.toStdString();
        EXPECT_TRUE(text.startsWith("[probe @ 0x")) << text.toStdString();
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(n, next[t]++) << "each thread's lines in its order";
    }
}

TEST_F(LibraryDiagnosticsTest, FFmpegDebugMessagesOnlyWhenVerbose)
{
    struct Case {
        bool verbose;
        int level;
        bool kept;
    };
    const Case cases[] = {
        {false, AV_LOG_ERROR, true},  {false, AV_LOG_WARNING, true}, {false, AV_LOG_VERBOSE, true},
        {false, AV_LOG_DEBUG, false}, {false, AV_LOG_TRACE, false},  {true, AV_LOG_ERROR, true},
        {true, AV_LOG_DEBUG, true},   {true, AV_LOG_TRACE, false},
    };
    for (const Case& c : cases) {
        log().clear();
        LibraryDiagnostics::install(c.verbose);
        EXPECT_EQ(LibraryDiagnostics::verbose(), c.verbose);
        av_log(nullptr, c.level, "level %d\n", c.level);
        EXPECT_EQ(log().count(), c.kept ? 1 : 0) << "verbose " << c.verbose << ", level " << c.level;
    }
    // A line far longer than one formatting buffer stays whole.
    log().clear();
    const std::string longText(5000, 'x');
    av_log(nullptr, AV_LOG_ERROR, "%s\n", longText.c_str());
    EXPECT_EQ(debugTexts(), QStringList{QString::fromStdString(longText)});
}

TEST_F(LibraryDiagnosticsTest, TagLibAndPrintfStyleMessagesBecomeEntries)
{
    LibraryDiagnostics::install(false);
    LibraryDiagnostics::tagLibListener().printMessage(
        TagLib::String("TagLib: String::copyFromUTF16() - Invalid UTF16 string.\n"));
    logFormatted("Warning: highpass filter disabled.  highest frequency too high\n%s %d\n\n", "second", 2);
    EXPECT_EQ(debugTexts(),
              (QStringList{"TagLib: String::copyFromUTF16() - Invalid UTF16 string.",
                           "Warning: highpass filter disabled.  highest frequency too high", "second 2"}));
}

TEST_F(LibraryDiagnosticsTest, StandardErrorIsCapturedOnlyDuringTheWork)
{
    struct stat before {
    }, after{};
    ASSERT_EQ(::fstat(STDERR_FILENO, &before), 0);
    LibraryDiagnostics::withStandardErrorCaptured([] {
        std::fprintf(stderr, "bad character 'G'\n");
        std::fputs("9: syntax error", stderr);
    });
    ASSERT_EQ(::fstat(STDERR_FILENO, &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_dev, after.st_dev);
    EXPECT_EQ(debugTexts(), (QStringList{"bad character 'G'", "9: syntax error"}));

    // A work that throws gives the stream back all the same.
    EXPECT_THROW(LibraryDiagnostics::withStandardErrorCaptured([] { throw std::runtime_error("stop"); }),
                 std::runtime_error);
    ASSERT_EQ(::fstat(STDERR_FILENO, &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
}

// The programs' own lines written while a library's stream is taken aside
// (a console's progress, from another thread) reach the real stream, and
// only the library's text lands in the log.
TEST_F(LibraryDiagnosticsTest, OwnLinesAreNeverTakenForALibrarys)
{
    std::fflush(stderr);
    const int real = ::memfd_create("test-stderr", MFD_CLOEXEC);
    const int original = ::dup(STDERR_FILENO);
    ASSERT_GE(real, 0);
    ASSERT_GE(::dup2(real, STDERR_FILENO), 0);

    std::thread console;
    LibraryDiagnostics::withStandardErrorCaptured([&] {
        console = std::thread([] { LibraryDiagnostics::writeStandardError("brisola-cli: own line\n"); });
        // Time for the console to try its write while the stream is aside.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::fputs("library line\n", stderr);
    });
    console.join();

    std::fflush(stderr);
    ::dup2(original, STDERR_FILENO);
    ::close(original);
    char buffer[256] = {};
    const ssize_t got = ::pread(real, buffer, sizeof buffer - 1, 0);
    ::close(real);
    EXPECT_EQ(std::string(buffer, std::size_t(std::max<ssize_t>(got, 0))), "brisola-cli: own line\n");
    EXPECT_EQ(debugTexts(), QStringList{"library line"});
}

TEST_F(LibraryDiagnosticsTest, TheLogKeepsLevelsApart)
{
    ErrorLog::logMessage("Unable to open input file.");
    ErrorLog::logDebugMessage("[mov @ 0x1] stream 0, timescale not set");
    ErrorLog::logMessage("Failed To Encode.");
    EXPECT_EQ(log().count(), 3);
    const auto failures = log().errorLog(ErrorLog::Level::Error);
    ASSERT_EQ(failures.size(), 2);
    EXPECT_EQ(failures[0].log, "Unable to open input file.");
    EXPECT_EQ(failures[1].log, "Failed To Encode.");
    EXPECT_FALSE(log().errorLogAsString(ErrorLog::Level::Error).contains("timescale"));
    EXPECT_TRUE(log().errorLogAsString().contains("\t[mov @ 0x1] stream 0, timescale not set\n"));
}

} // namespace
