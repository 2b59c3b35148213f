// Brisola installed as a Linux program: what `cmake --install` puts where,
// files that the desktop's own tools accept, manual pages and completion that
// know every option of brisola-cli's option table, and the desktop program
// answering --help and --version without a display.
#include "TestSupport.h"

#include "cli/CommandLineOptionTable.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <functional>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

// The options of brisola-cli's option table, by the names the shells know
// them ("--keep-structure" for "--keep-structure=TOP" too).
QStringList tableOptions()
{
    // The names keep the table's order and appear once each. Both tests below walk this list, so
    // an option added to the table is asked of the manual and of each shell with no change here.
    QStringList options;
    for (const CommandLineOption& option : CommandLineOptionTable::options()) {
        for (QString name : option.names()) {
            if (name.endsWith('='))
                name.chop(1);
            // With its "=" cut, "--keep-structure=" may equal a name that is already in the list.
            if (!options.contains(name))
                options << name;
        }
    }
    return options;
}

// Each shell's completion: where it is installed, and how an option is
// written in it (bash lists them as words; zsh names them in _arguments
// specs; fish gives the name without its dashes after -l, -s or -o).
struct Completion {
    const char* shell;
    const char* installed;
    // A regular expression. The characters around %1 end the name on both sides, so that
    // "--settings" does not pass for "--set".
    QString optionPattern; // %1: the option, cut as below
    // How many characters to drop from the front of a "--" name and of a "-" name before it goes
    // into the pattern. With fish's 2 and 1, "--bitrate" is looked for as "bitrate" and "-b" as
    // "b"; 0 keeps the dashes.
    int longPrefixCut, shortPrefixCut;
};
const Completion kCompletions[] = {
    {"bash", "share/bash-completion/completions/brisola-cli", QStringLiteral("[\\s']%1[\\s')]"), 0, 0},
    {"zsh", "share/zsh/vendor-completions/_brisola-cli", QStringLiteral("['{,)*]%1[\\[+=,}]"), 0, 0},
    {"fish", "share/fish/vendor_completions.d/brisola-cli.fish", QStringLiteral("-[lso] %1\\s"), 2, 1},
};

TEST(Install, PutsEveryFileInItsPlace)
{
    // The one program stands for a finished build: without it the install step would have nothing
    // to copy, and the test is skipped, not failed.
    if (!haveTool("cmake") || !QFileInfo::exists(builtProgram("brisola-cli")))
        GTEST_SKIP() << "needs cmake and the built programs";
    const QString prefix = makeTempDir();
    // --prefix overrides the prefix the build was configured with, so the files land in a
    // temporary folder. The checks below read from there, hence the ASSERT on the exit code.
    const auto installed = run("cmake", {"--install", QStringLiteral(BRISOLA_BINARY_DIR), "--prefix", prefix});
    ASSERT_EQ(installed.exitCode, 0) << installed.err.toStdString();
    for (const char* file :
         {"bin/brisola", "bin/brisola-cli", "bin/brisola-probe", "share/applications/brisola.desktop",
          "share/icons/hicolor/scalable/apps/brisola.svg", "share/metainfo/example.brisola.Brisola.metainfo.xml",
          "share/man/man1/brisola.1.gz", "share/man/man1/brisola-cli.1.gz", "share/doc/brisola/copyright",
          "share/doc/brisola/changelog.gz"})
        EXPECT_TRUE(QFileInfo(prefix + "/" + file).isFile()) << file;
    for (const Completion& completion : kCompletions)
        EXPECT_TRUE(QFileInfo(prefix + "/" + completion.installed).isFile()) << completion.installed;

    if (haveTool("appstreamcli")) {
        // --no-net leaves out the checks that fetch web addresses, so the result does not hang on
        // a network.
        const auto valid = run(
            "appstreamcli", {"validate", "--no-net", prefix + "/share/metainfo/example.brisola.Brisola.metainfo.xml"});
        EXPECT_EQ(valid.exitCode, 0) << valid.out.toStdString();
    }
    if (haveTool("desktop-file-validate")) {
        const auto valid = run("desktop-file-validate", {prefix + "/share/applications/brisola.desktop"});
        EXPECT_EQ(valid.exitCode, 0) << valid.out.toStdString();
        // The tool can print warnings and still exit with 0, so its output has to be empty as
        // well.
        EXPECT_TRUE(valid.out.trimmed().isEmpty()) << valid.out.toStdString();
    }
    for (const char* page : {"brisola.1", "brisola-cli.1"}) {
        const QString path = prefix + "/share/man/man1/" + page;
        // -k keeps the .gz and writes the plain page beside it. The checks in this loop read that
        // page, and so does the search for options further down, which therefore has to come after
        // this loop.
        ASSERT_EQ(run("gzip", {"-dk", path + ".gz"}).exitCode, 0) << page;
        // One "@" anywhere in a page fails this, so the manual cannot hold a literal one, not even
        // in an example.
        EXPECT_FALSE(readFile(path).contains("@")) << page << ": a placeholder left";
        EXPECT_TRUE(readFile(path).contains("Brisola " BRISOLA_VERSION)) << page;
        if (haveTool("groff")) {
            // -ww turns on all of groff's warnings and -z drops the rendered text. Warnings leave
            // the exit code at 0, which is why stderr has to be empty too.
            const auto rendered = run("groff", {"-man", "-Tutf8", "-ww", "-z", path});
            EXPECT_EQ(rendered.exitCode, 0) << page;
            EXPECT_TRUE(rendered.err.isEmpty()) << page << ": " << rendered.err.toStdString();
        }
    }

    // The manual and the completions know every option of the option table,
    // and each shell reads its completion without a syntax error.
    const QStringList options = tableOptions();
    // An empty or nearly empty list would let the loops below pass without checking anything.
    ASSERT_GT(options.size(), 20);
    // Manual pages write a hyphen as "\-"; turned back into "-", the names read as they do in the
    // table.
    const QString manual = QString::fromUtf8(readFile(prefix + "/share/man/man1/brisola-cli.1")).replace("\\-", "-");
    // The name has to stand on a line that starts with one of these macros; a mention in running
    // text does not count. The closing \b keeps "--settings" from passing for "--set".
    for (const QString& option : options)
        EXPECT_TRUE(manual.contains(
            QRegularExpression("\\.(?:B|BR|BI|TP)[^\\n]*" + QRegularExpression::escape(option) + "\\b")))
            << "brisola-cli(1) lacks " << option.toStdString();
    for (const Completion& completion : kCompletions) {
        const QString path = prefix + "/" + completion.installed;
        const QString text = QString::fromUtf8(readFile(path));
        // The dashes are cut first and the rest is escaped after. For fish "--bitrate" ends up as
        // the pattern "-[lso] bitrate\s".
        for (const QString& option : options)
            EXPECT_TRUE(text.contains(QRegularExpression(completion.optionPattern.arg(
                QRegularExpression::escape(option.startsWith("--") ? option.mid(completion.longPrefixCut)
                                                                   : option.mid(completion.shortPrefixCut))))))
                << "the " << completion.shell << " completion lacks " << option.toStdString();
        if (haveTool(completion.shell)) {
            // -n makes each of the three shells parse the file without running it. A shell that is
            // not installed skips this step only; the search for the options above has run
            // already.
            const auto checked = run(completion.shell, {"-n", path});
            EXPECT_EQ(checked.exitCode, 0) << completion.shell << ": " << checked.err.toStdString();
        }
    }
}

// What each shell offers after "brisola-cli --" and after an option's name:
// the completions work, not only read. Each runs its shell's completion
// machinery on a typed command line and prints the matches, one a line.
struct CompletionRun {
    const char* shell;
    const char* file; // in resources/completion/
    std::function<QStringList(const QString& file, const QString& line)> arguments;
};
const CompletionRun kCompletionRuns[] = {
    {"bash", "brisola-cli",
     [](const QString& file, const QString& line) {
         // Sets by hand what bash sets when Tab is pressed. read drops a trailing blank, so a line
         // that ends in one gets an empty last word: "brisola-cli --overwrite " becomes three
         // words with COMP_CWORD 2, and the function is called with "" as the current word and
         // "--overwrite" as the one before it.
         return QStringList{
             "-c",
             QStringLiteral("source /usr/share/bash-completion/bash_completion; source '%1'\n"
                            "COMP_LINE='%2'; COMP_POINT=${#COMP_LINE}; read -ra COMP_WORDS <<<\"$COMP_LINE\"\n"
                            "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')\n"
                            "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                            "_brisola_cli brisola-cli \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
                            "printf '%s\\n' \"${COMPREPLY[@]}\"\n")
                 .arg(file, line)};
     }},
    {"zsh", "_brisola-cli",
     [](const QString& file, const QString& line) {
         // -f keeps the user's startup files out of the result. The script is given the folder of
         // the completion, not the file itself, then the typed line and a path in a temporary
         // folder.
         return QStringList{"-f", QStringLiteral(BRISOLA_SOURCE_DIR "/tests/cli/zsh-complete.zsh"),
                            QFileInfo(file).path(), line, makeTempDir() + "/matches"};
     }},
    {"fish", "brisola-cli.fish",
     [](const QString& file, const QString& line) {
         // --no-config keeps the user's own completions out. The typed line goes between single
         // quotes, so it must not contain one.
         return QStringList{"--no-config", "-c", QStringLiteral("source '%1'; complete -C '%2'").arg(file, line)};
     }},
};

TEST(Install, CompletionsOfferOptionsAndValues)
{
    if (!haveTool("bash") || !haveTool("zsh") || !haveTool("fish")
        || !QFileInfo::exists("/usr/share/bash-completion/bash_completion"))
        GTEST_SKIP() << "needs bash with bash-completion, zsh and fish";
    for (const CompletionRun& completion : kCompletionRuns) {
        SCOPED_TRACE(completion.shell);
        // Taken from the source tree, so this test needs neither a build nor an install.
        const QString file = QStringLiteral(BRISOLA_SOURCE_DIR "/resources/completion/") + completion.file;
        const auto offered = [&](const QString& line) {
            const auto result = run(completion.shell, completion.arguments(file, line), 60000);
            EXPECT_EQ(result.exitCode, 0) << line.toStdString() << ": " << result.err.toStdString();
            QStringList words;
            // fish puts a description after a tab; only the word before it is kept. Empty lines go
            // too, such as the one bash's printf writes when there are no matches.
            for (const QString& entry : QString::fromUtf8(result.out).split('\n', Qt::SkipEmptyParts))
                words << entry.section('\t', 0, 0);
            // Sorted and without repeats, the matches can be compared whatever order a shell gives
            // them in.
            words.sort();
            words.removeDuplicates();
            return words;
        };
        const QStringList longOptions = offered("brisola-cli --");
        for (const QString& option : tableOptions()) {
            if (option.startsWith("--")) {
                EXPECT_TRUE(longOptions.contains(option)) << option.toStdString();
            }
        }
        // The whole list has to be equal, so a new value belongs here in its alphabetical place.
        EXPECT_EQ(offered("brisola-cli --overwrite "), (QStringList{"ask", "rename", "replace", "skip"}));
        EXPECT_EQ(offered("brisola-cli --replaygain "), (QStringList{"album", "off", "track"}));
        EXPECT_TRUE(offered("brisola-cli -m ").contains("f"));
    }
}

TEST(Install, TheDesktopProgramWithoutADisplay)
{
    if (!QFileInfo::exists(builtProgram("brisola")))
        GTEST_SKIP() << "needs the built brisola";
    // QT_QPA_PLATFORM goes as well: set to "offscreen", for instance, it would let Qt start
    // without any display and the last case below would test something else.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(variable);
    const auto started = [&](const QStringList& args) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(builtProgram("brisola"), args);
        process.waitForFinished(60000);
        CommandResult result;
        // After a crash the exit code means nothing, so -1 stands for it and matches none of the
        // codes expected below.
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
    // With no arguments the program would have to open its window. It has to end with 2 and point
    // to brisola-cli, which works without a display.
    const auto none = started({});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_TRUE(none.err.contains("brisola-cli --help")) << none.err.toStdString();
}

} // namespace
