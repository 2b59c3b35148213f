// What brisola-cli loads when it starts: no graphical library (pictures are
// read with FFmpeg), no FFmpeg (opened with its first call), and none of the
// libraries only some formats need (each is opened when its first file is
// decoded), so a run pays neither their loading nor their initialisers
// unless it uses them.
#include "TestSupport.h"

#include "platform/FFmpegLibrary.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

const char* const kPrograms[] = {"brisola", "brisola-cli", "brisola-probe"};

TEST(StartUp, NoGraphicalLibraryAndNoneThatOnlySomeFormatsNeed)
{
    if (!haveTool("ldd"))
        GTEST_SKIP() << "needs ldd";
    const auto loaded = run("ldd", {builtProgram("brisola-cli")});
    ASSERT_EQ(loaded.exitCode, 0);
    const QString libraries = QString::fromUtf8(loaded.out);
    EXPECT_TRUE(libraries.contains("libQt6Core")) << libraries.toStdString();
    for (const char* notAtStart :
         {"libmodplug", "libwavpack", "libmpcdec", "libebur128", "libcue", "libspeexdsp", "libQt6Gui", "libQt6DBus",
          "libQt6Widgets", "libGL", "libEGL", "libavformat", "libavcodec", "libavutil", "libswresample", "libswscale"})
        EXPECT_FALSE(libraries.contains(notAtStart)) << notAtStart;
}

// No program links FFmpeg: none needs its libraries at start, and every
// FFmpeg function the programs call is one of ours (FFmpegFunctions.h), none
// left for the dynamic linker to find in FFmpeg, and none exported.
TEST(StartUp, NoProgramLinksFFmpeg)
{
    for (const char* tool : {"readelf", "nm"})
        if (!haveTool(tool))
            GTEST_SKIP() << "needs " << tool;
    const QRegularExpression ffmpegSymbol("\\b(av|avcodec|avformat|avio|swr|sws)_\\w+");
    for (const char* program : kPrograms) {
        const QString path = builtProgram(program);
        const auto dynamic = run("readelf", {"-d", path});
        ASSERT_EQ(dynamic.exitCode, 0) << program;
        const QStringList needed = linesContaining(dynamic.out, "(NEEDED)");
        ASSERT_FALSE(needed.isEmpty()) << program;
        for (const QString& soname : FFmpegLibrary::sonames())
            EXPECT_FALSE(needed.join('\n').contains(soname)) << program << " needs " << soname.toStdString();
        const auto undefined = run("nm", {"-D", "--undefined-only", path});
        ASSERT_EQ(undefined.exitCode, 0) << program;
        const auto found = ffmpegSymbol.match(QString::fromUtf8(undefined.out));
        EXPECT_FALSE(found.hasMatch()) << program << " imports " << found.captured().toStdString();
        // Nor does a program offer FFmpeg's names to the libraries it loads
        // (FFmpeg's own calls between its libraries would come through ours).
        const auto defined = run("nm", {"-D", "--defined-only", path});
        ASSERT_EQ(defined.exitCode, 0) << program;
        const auto offered = ffmpegSymbol.match(QString::fromUtf8(defined.out));
        EXPECT_FALSE(offered.hasMatch()) << program << " exports " << offered.captured().toStdString();
    }
}

// A folder where every FFmpeg library is an empty file, for LD_LIBRARY_PATH:
// the dynamic linker finds it first and cannot load it.
QString unusableFFmpeg()
{
    const QString folder = makeTempDir();
    for (const QString& soname : FFmpegLibrary::sonames())
        writeFile(folder + "/" + soname, QByteArray());
    return folder;
}

// --version and --help are answered without FFmpeg: it is not loaded at
// start.
TEST(StartUp, VersionAndHelpNeedNoFFmpeg)
{
    const QString libraries = QStringLiteral("LD_LIBRARY_PATH=") + unusableFFmpeg();
    const auto version = run("env", {libraries, builtProgram("brisola-cli"), "--version"});
    EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
    EXPECT_EQ(version.out, QByteArray("brisola-cli " BRISOLA_VERSION "\n"));
    EXPECT_EQ(version.err, QByteArray());
    const auto help = run("env", {libraries, builtProgram("brisola-cli"), "--help"});
    EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.startsWith("Usage: brisola-cli")) << help.out.toStdString();
}

// A run of sources that FFmpeg does not read (FLAC here) never opens it,
// though FFmpeg's log callback is set at the run's start.
TEST(StartUp, AFLACRunNeedsNoFFmpeg)
{
    const QString folder = makeTempDir();
    const QString wave = folder + "/tone.wav";
    ASSERT_EQ(run("sox", {"-n", "-b", "16", "-r", "44100", "-c", "2", wave, "synth", "0.5", "sine", "440"}).exitCode,
              0);
    ASSERT_EQ(run("flac", {"-s", wave, "-o", folder + "/tone.flac"}).exitCode, 0);
    const auto result = run("env",
                            {QStringLiteral("LD_LIBRARY_PATH=") + unusableFFmpeg(), builtProgram("brisola-cli"),
                             "--output", folder + "/out", folder + "/tone.flac"});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(QFileInfo(folder + "/out/tone.mp3").size() > 0);
}

// Without a usable FFmpeg the first file that needs it ends the run with one
// line naming the library, a failed run's status, and no output file.
TEST(StartUp, AMissingFFmpegLibraryIsOneLineThatNamesIt)
{
    const QString folder = makeTempDir();
    const QString source = folder + "/tone.wav";
    ASSERT_EQ(run("sox", {"-n", "-r", "44100", "-c", "2", source, "synth", "0.5", "sine", "440"}).exitCode, 0);
    const QString output = folder + "/out";
    for (const char* program : {"brisola-cli", "brisola-probe"}) {
        QStringList arguments = {QStringLiteral("LD_LIBRARY_PATH=") + unusableFFmpeg(), builtProgram(program)};
        arguments << (QByteArray(program) == "brisola-cli" ? QStringList{"--output", output} : QStringList{"--format"});
        const auto result = run("env", arguments << source);
        EXPECT_EQ(result.exitCode, 1) << program << ": " << result.err.toStdString();
        const QStringList lines = QString::fromLocal8Bit(result.err).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1) << program << ": " << result.err.toStdString();
        EXPECT_TRUE(lines[0].contains(
            QRegularExpression(QStringLiteral("^%1: lib(avutil|avcodec|avformat|swresample|swscale)\\.so\\.\\d+ is not "
                                              "installed or not usable \\(.+\\)$")
                                   .arg(program))))
            << lines[0].toStdString();
    }
    EXPECT_EQ(QDir(output).entryList(QDir::Files), QStringList());
}

} // namespace
