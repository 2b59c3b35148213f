// Brisola installed as a Linux program: what `cmake --install` puts where,
// files that the desktop's own tools accept, manual pages and completion that
// know every option brisola-cli has, and the desktop program answering
// --help and --version without a display.
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

// The options that `brisola-cli --help` lists ("  -b, --bitrate N ...").
QStringList helpOptions()
{
    const auto help = run(builtProgram("brisola-cli"), {"--help"});
    QStringList options;
    static const QRegularExpression line(QStringLiteral("^  (-[-\\w]+)(?:, (--[-\\w]+))?"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(QString::fromUtf8(help.out)); it.hasNext();) {
        const auto match = it.next();
        options << match.captured(1);
        if (match.hasCaptured(2))
            options << match.captured(2);
    }
    return options;
}

TEST(Install, PutsEveryFileInItsPlace)
{
    if (!haveTool("cmake") || !QFileInfo::exists(builtProgram("brisola-cli")))
        GTEST_SKIP() << "needs cmake and the built programs";
    const QString prefix = makeTempDir();
    const auto installed = run("cmake", {"--install", QStringLiteral(BRISOLA_BINARY_DIR), "--prefix", prefix});
    ASSERT_EQ(installed.exitCode, 0) << installed.err.toStdString();
    for (const char* file :
         {"bin/brisola", "bin/brisola-cli", "bin/brisola-probe", "share/applications/brisola.desktop",
          "share/icons/hicolor/scalable/apps/brisola.svg", "share/metainfo/example.brisola.Brisola.metainfo.xml",
          "share/man/man1/brisola.1", "share/man/man1/brisola-cli.1", "share/bash-completion/completions/brisola-cli"})
        EXPECT_TRUE(QFileInfo(prefix + "/" + file).isFile()) << file;

    if (haveTool("appstreamcli")) {
        const auto valid = run("appstreamcli", {"validate", "--no-net", prefix + "/share/metainfo/example.brisola.Brisola.metainfo.xml"});
        EXPECT_EQ(valid.exitCode, 0) << valid.out.toStdString();
    }
    if (haveTool("desktop-file-validate")) {
        const auto valid = run("desktop-file-validate", {prefix + "/share/applications/brisola.desktop"});
        EXPECT_EQ(valid.exitCode, 0) << valid.out.toStdString();
        EXPECT_TRUE(valid.out.trimmed().isEmpty()) << valid.out.toStdString();
    }
    for (const char* page : {"brisola.1", "brisola-cli.1"}) {
        const QString path = prefix + "/share/man/man1/" + page;
        EXPECT_FALSE(readFile(path).contains("@")) << page << ": a placeholder left";
        EXPECT_TRUE(readFile(path).contains("Brisola " BRISOLA_VERSION)) << page;
        if (haveTool("groff")) {
            const auto rendered = run("groff", {"-man", "-Tutf8", "-ww", "-z", path});
            EXPECT_EQ(rendered.exitCode, 0) << page;
            EXPECT_TRUE(rendered.err.isEmpty()) << page << ": " << rendered.err.toStdString();
        }
    }

    // The manual and the completion know every option of --help.
    const QStringList options = helpOptions();
    ASSERT_GT(options.size(), 20);
    const QString manual = QString::fromUtf8(readFile(prefix + "/share/man/man1/brisola-cli.1")).replace("\\-", "-");
    const QString completion = QString::fromUtf8(readFile(prefix + "/share/bash-completion/completions/brisola-cli"));
    for (const QString& option : options) {
        EXPECT_TRUE(manual.contains(QRegularExpression("\\.(?:B|BR|BI|TP)[^\\n]*" + QRegularExpression::escape(option) + "\\b")))
            << "brisola-cli(1) lacks " << option.toStdString();
        EXPECT_TRUE(completion.contains(QRegularExpression("[\\s']" + QRegularExpression::escape(option) + "[\\s')]")))
            << "the completion lacks " << option.toStdString();
    }
}

TEST(Install, TheDesktopProgramWithoutADisplay)
{
    if (!QFileInfo::exists(builtProgram("brisola")))
        GTEST_SKIP() << "needs the built brisola";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(variable);
    const auto started = [&](const QStringList& args) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(builtProgram("brisola"), args);
        process.waitForFinished(60000);
        CommandResult result;
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    };
    const auto help = started({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: brisola")) << help.out.toStdString();
    const auto version = started({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "brisola " BRISOLA_VERSION "\n");
    const auto none = started({});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_TRUE(none.err.contains("brisola-cli --help")) << none.err.toStdString();
}

} // namespace
