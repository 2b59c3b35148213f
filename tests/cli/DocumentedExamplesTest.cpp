// The examples of the README's user sections, of `brisola-cli --help` and of
// brisola-cli(1) run as written, in a folder of their own, and give what the
// text beside each says: every file it names is there afterwards and every
// text it says is printed is printed. The examples are read from the texts
// themselves, so a changed example (or a changed text) is checked as it is.
//
// The README's Installing section is left out: its commands install on the
// machine, and the package and install tests check what they give.
#include "CliFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

using namespace brisola::test;

namespace {

struct Example {
    QString where; // for the failure messages
    QString commands; // shell text, run by bash in the working folder
    QStringList files; // paths that exist afterwards ("~/" is the home folder)
    QStringList texts; // texts printed; "..." matches any text, "0.4 s" any time
};

// The README's indented blocks before "# For developers", except those of
// "## Installing". Each is checked against the text up to the next block or
// heading: every `try/...` in backquotes is a file it makes, every text in
// backquotes after "prints" is printed.
QList<Example> readmeExamples(const QString& readme)
{
    QList<Example> examples;
    const QStringList lines = readme.left(readme.indexOf("\n# For developers")).split('\n');
    QString section;
    for (qsizetype i = 0; i < lines.size();) {
        if (lines.at(i).startsWith('#')) {
            section = lines.at(i);
            ++i;
            continue;
        }
        if (!lines.at(i).startsWith("    ")) {
            ++i;
            continue;
        }
        Example example;
        example.where = QStringLiteral("README.md line %1").arg(i + 1);
        for (; i < lines.size() && lines.at(i).startsWith("    "); ++i)
            example.commands += lines.at(i).mid(4) + '\n';
        QString after;
        for (; i < lines.size() && !lines.at(i).startsWith("    ") && !lines.at(i).startsWith('#'); ++i)
            after += lines.at(i) + '\n';
        if (section == QLatin1String("## Installing"))
            continue;
        static const QRegularExpression file(QStringLiteral("`(try/[^`]+)`"));
        for (auto it = file.globalMatch(after); it.hasNext();)
            example.files << it.next().captured(1);
        static const QRegularExpression printed(QStringLiteral("prints\\s+`([^`]+)`"));
        for (auto it = printed.globalMatch(after); it.hasNext();)
            example.texts << it.next().captured(1);
        examples << example;
    }
    return examples;
}

// The "$ " lines of the Examples of --help (with the lines that continue
// them after a "\\"), each with the quoted paths of the lines below it.
QList<Example> helpExamples(const QString& help)
{
    QList<Example> examples;
    const QStringList lines = help.mid(help.indexOf("\nExamples")).split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).startsWith("  $ "))
            continue;
        Example example;
        example.where = QStringLiteral("--help: ") + lines.at(i).mid(4);
        example.commands = lines.at(i).mid(4) + '\n';
        // A command line ending in "\\" goes on in the next line.
        qsizetype j = i + 1;
        for (; j < lines.size() && lines.at(j - 1).endsWith('\\'); ++j)
            example.commands += lines.at(j) + '\n';
        for (; j < lines.size() && lines.at(j).startsWith("    "); ++j) {
            static const QRegularExpression file(QStringLiteral("\"(~/[^\"]+)\""));
            for (auto it = file.globalMatch(lines.at(j)); it.hasNext();)
                example.files << it.next().captured(1);
        }
        examples << example;
    }
    return examples;
}

// The text of a line of roff with its escapes for "-" and fonts undone.
QString plainRoff(QString text)
{
    return text.replace("\\-", "-").replace(QRegularExpression("\\\\f[BIRP]"), QString());
}

// The .RS blocks of EXAMPLES in a manual page, each with the italic paths
// ("\fI~/...\fR") of the text up to the next block.
QList<Example> manualExamples(const QString& page)
{
    QList<Example> examples;
    const qsizetype start = page.indexOf("\n.SH EXAMPLES");
    const QString section = page.mid(start, page.indexOf("\n.SH ", start + 1) - start);
    const QStringList blocks = section.split(".RS\n").mid(1);
    for (const QString& block : blocks) {
        const qsizetype end = block.indexOf(".RE\n");
        Example example;
        example.commands = plainRoff(block.left(end));
        example.where = QStringLiteral("brisola-cli(1): ") + example.commands.trimmed();
        static const QRegularExpression file(QStringLiteral("\\\\fI(~/.+?)\\\\fR"));
        for (auto it = file.globalMatch(block.mid(end)); it.hasNext();)
            example.files << plainRoff(it.next().captured(1));
        examples << example;
    }
    return examples;
}

// A text with "..." (or "…") standing for any text and a time such as
// "0.4 s" for any time, as a pattern.
QRegularExpression printedPattern(const QString& text)
{
    static const QRegularExpression wildcard(QStringLiteral("\\.\\.\\.|…|\\d+\\.\\d+(?= s)"));
    QString pattern;
    qsizetype at = 0;
    for (auto it = wildcard.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        pattern += QRegularExpression::escape(text.mid(at, match.capturedStart() - at));
        pattern += match.captured().front().isDigit() ? QStringLiteral("[0-9.]+") : QStringLiteral(".*");
        at = match.capturedEnd();
    }
    pattern += QRegularExpression::escape(text.mid(at));
    return QRegularExpression(pattern);
}

class DocumentedExamples : public CliFixture {
protected:
    void SetUp() override
    {
        CliFixture::SetUp();
        if (IsSkipped())
            return;
        if (!haveTool("flac") || !haveTool("bash") || !haveTool("xargs"))
            GTEST_SKIP() << "needs flac, bash and xargs";
        m_work = m_root + "/work";
        QDir().mkpath(m_work);
        // "build/bin/brisola-cli" as in a clone, and "brisola-cli" as installed.
        QFile::link(QStringLiteral(BRISOLA_BINARY_DIR), m_work + "/build");
        m_env.insert("PATH", QStringLiteral(BRISOLA_BINARY_DIR "/bin:") + m_env.value("PATH"));
    }

    // Runs the examples one after the other in the working folder; the
    // failures, one line each (none: every example gave what its text says).
    QStringList failures(const QList<Example>& examples)
    {
        QStringList failed;
        for (const Example& example : examples) {
            QProcess shell;
            shell.setProcessEnvironment(m_env);
            shell.setWorkingDirectory(m_work);
            shell.start("bash", {"-e", "-o", "pipefail", "-c", example.commands});
            shell.closeWriteChannel();
            const auto result = finish(shell);
            const QString output = QString::fromUtf8(result.out + result.err);
            if (result.exitCode != 0)
                failed << example.where + ": exit status " + QString::number(result.exitCode) + ":\n" + output;
            for (const QString& file : example.files) {
                const QString path = file.startsWith("~/") ? m_root + "/home/" + file.mid(2) : m_work + "/" + file;
                if (!QFileInfo(path).isFile())
                    failed << example.where + ": no " + file + " (made: " + filesBelow(m_work).join(", ")
                            + filesBelow(m_root + "/home").join(", ") + ")";
            }
            for (const QString& text : example.texts)
                if (!output.contains(printedPattern(text)))
                    failed << example.where + ": did not print \"" + text + "\" but:\n" + output;
        }
        return failed;
    }

    // The README's first example, which makes the small library, in the
    // home folder's Music/ instead of try/: the library of the other examples.
    void makeLibraryInHome()
    {
        const QList<Example> readme = readmeExamples(readmeText());
        ASSERT_FALSE(readme.isEmpty());
        Example library = readme.first();
        library.commands.replace("try/", "Music/");
        library.files.clear();
        const QString work = m_work;
        m_work = m_root + "/home";
        ASSERT_EQ(failures({library}), QStringList());
        m_work = work;
        ASSERT_TRUE(QFileInfo(m_root + "/home/Music/FLAC/Band/Live/01.flac").isFile());
    }

    static QString readmeText() { return QString::fromUtf8(readFile(QStringLiteral(BRISOLA_SOURCE_DIR "/README.md"))); }

    QString m_work;
};

TEST_F(DocumentedExamples, ReadmeRunsAsWritten)
{
    const QList<Example> examples = readmeExamples(readmeText());
    ASSERT_GE(examples.size(), 6);
    qsizetype files = 0, texts = 0;
    for (const Example& example : examples) {
        files += example.files.size();
        texts += example.texts.size();
    }
    EXPECT_GE(files, 12);
    EXPECT_GE(texts, 3);
    const QStringList failed = failures(examples);
    EXPECT_TRUE(failed.isEmpty()) << failed.join("\n").toStdString();
}

TEST_F(DocumentedExamples, HelpRunsAsWritten)
{
    makeLibraryInHome();
    const auto help = run(builtProgram("brisola-cli"), {"--help"});
    const QList<Example> examples = helpExamples(QString::fromUtf8(help.out));
    ASSERT_GE(examples.size(), 4);
    const QStringList failed = failures(examples);
    EXPECT_TRUE(failed.isEmpty()) << failed.join("\n").toStdString();
}

TEST_F(DocumentedExamples, ManualPageRunsAsWritten)
{
    makeLibraryInHome();
    const QString page = QString::fromUtf8(readFile(QStringLiteral(BRISOLA_SOURCE_DIR "/resources/man/brisola-cli.1")));
    const QList<Example> examples = manualExamples(page);
    ASSERT_GE(examples.size(), 4);
    const QStringList failed = failures(examples);
    EXPECT_TRUE(failed.isEmpty()) << failed.join("\n").toStdString();
}

// The many-machines recipe, in batches of 3 paths, over a library of 12 files
// in 4 albums, with stored settings that would each change what a run gives:
// the same tree, with the same audio, as one run of the recipe's options
// under the defaults, and every source kept.
TEST_F(DocumentedExamples, ManyMachinesRecipeGivesOneRunsTree)
{
    const QList<Example> examples = readmeExamples(readmeText());
    ASSERT_FALSE(examples.isEmpty());
    const auto recipe = std::find_if(examples.begin(), examples.end(),
                                     [](const Example& e) { return e.commands.contains("xargs -0 -n 50"); });
    ASSERT_NE(recipe, examples.end());
    Example library = examples.first();
    library.commands += "for album in A B C; do\n"
                        "  mkdir -p try/FLAC/More/$album\n"
                        "  for n in 1 2 3; do cp try/FLAC/Band/Album/01.flac try/FLAC/More/$album/0$n.flac; done\n"
                        "done\n";
    ASSERT_EQ(failures({library}), QStringList());
    const QStringList sources = filesBelow(m_work + "/try/FLAC");
    ASSERT_EQ(sources.size(), 12);

    Example oneRun = *recipe;
    oneRun.commands.replace("xargs -0 -n 50 -P 4", "xargs -0").replace("try/Library", "try/OneRun");
    oneRun.files.clear();
    ASSERT_EQ(failures({oneRun}), QStringList());

    const auto stored = cli({"--save",
                             "--set",
                             "preserveInputFileDirectoryStructure=false",
                             "--set",
                             "useCustomNamingScheme=true",
                             "--set",
                             "customNamingScheme={trackTitle}",
                             "--set",
                             "outputSameAsSource=true",
                             "--set",
                             "method=0",
                             "--set",
                             "bitrate=320",
                             "--set",
                             "quality=2",
                             "--set",
                             "mode=3",
                             "--set",
                             "sampleRate=32000",
                             "--set",
                             "replayGain=2",
                             "--set",
                             "encoderAction=1",
                             "--set",
                             "deleteOriginal=true"});
    ASSERT_EQ(stored.exitCode, 0) << stored.err.toStdString();

    Example batches = *recipe;
    batches.commands.replace("xargs -0 -n 50", "xargs -0 -n 3");
    ASSERT_EQ(failures({batches}), QStringList());

    const QStringList tree = filesBelow(m_work + "/try/OneRun");
    ASSERT_EQ(tree.size(), 12);
    EXPECT_TRUE(tree.contains("More/B/02.mp3")) << tree.join(", ").toStdString();
    EXPECT_EQ(filesBelow(m_work + "/try/Library"), tree);
    for (const QString& file : tree)
        EXPECT_EQ(mp3Audio(readFile(m_work + "/try/Library/" + file)),
                  mp3Audio(readFile(m_work + "/try/OneRun/" + file)))
            << file.toStdString();
    EXPECT_EQ(filesBelow(m_work + "/try/FLAC"), sources);
}

// The check catches an example that no longer gives what its text says: the
// naming example written with square brackets, which the naming scheme takes
// as plain text.
TEST_F(DocumentedExamples, AChangedExampleFails)
{
    QList<Example> examples = readmeExamples(readmeText());
    ASSERT_FALSE(examples.isEmpty());
    const auto naming = std::find_if(examples.begin(), examples.end(),
                                     [](const Example& e) { return e.commands.contains("{discNumber-}"); });
    ASSERT_NE(naming, examples.end());
    Example changed = *naming;
    changed.commands.replace("{discNumber-}", "[{discNumber}-]");
    const QStringList failed = failures({examples.first(), changed});
    EXPECT_FALSE(failed.isEmpty());

    // And a text that no longer says what is printed.
    Example summary =
        *std::find_if(examples.begin(), examples.end(), [](const Example& e) { return !e.texts.isEmpty(); });
    summary.texts = {summary.texts.first().replace("Converted", "Encoded")};
    EXPECT_EQ(failures({summary}).size(), 1);
}

TEST(DocumentedExamplesPattern, WildcardsStandForAnyTextAndTime)
{
    const QRegularExpression pattern = printedPattern("Converted 3 of 3 files in 0.4 s → .../try/MP3");
    EXPECT_TRUE(QString("Converted 3 of 3 files in 12.25 s → /tmp/x/try/MP3").contains(pattern));
    EXPECT_FALSE(QString("Converted 2 of 3 files in 0.4 s → /tmp/x/try/MP3").contains(pattern));
}

} // namespace
