// The option table of brisola-cli is the one list of its options: the parser
// takes every row by each of its names, --help lists every row under its
// group, and brisola-cli(1) and the bash, zsh and fish completions (read here
// from resources/) offer exactly the table's options, no fewer and no more.
#include "TestSupport.h"

#include "cli/CommandLineOptions.h"
#include "cli/CommandLineOptionTable.h"
#include "platform/SettingsKeys.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

using Value = CommandLineOption::Value;

QString resource(const QString& relative)
{
    return QString::fromUtf8(readFile(QStringLiteral(BRISOLA_SOURCE_DIR "/resources/") + relative));
}

// Every name of every row ("--keep-structure=" for the value after "=").
QStringList tableNames()
{
    QStringList names;
    for (const CommandLineOption& option : CommandLineOptionTable::options())
        names << option.names();
    return names;
}

// A name as a shell knows it: "--keep-structure=" is "--keep-structure" to
// a completion that does not tell the two apart.
QString withoutEquals(QString name)
{
    if (name.endsWith('='))
        name.chop(1);
    return name;
}

// Order and repeats are lost here, so the comparisons below do not notice a name that is offered
// twice.
QSet<QString> asSet(const QStringList& names)
{
    return QSet<QString>(names.cbegin(), names.cend());
}

// The difference of two sets of names, as a message: what is missing, what is extra.
std::string difference(const QSet<QString>& offered, const QSet<QString>& expected)
{
    // A QSet has no fixed order; sorting keeps the message the same from run to run.
    QStringList missing = (expected - offered).values(), extra = (offered - expected).values();
    missing.sort();
    extra.sort();
    return ("missing: " + missing.join(' ') + "; not in the table: " + extra.join(' ')).toStdString();
}

// The option names a line names: "-b", "--bitrate", "--keep-structure=".
QStringList optionNamesIn(const QString& text)
{
    // The look-behind refuses a dash that follows a letter, a digit or another dash:
    // "album-artist" gives no "-artist", and "---x" gives nothing at all. A closing "=" stays with
    // the name, so "--keep-structure=TOP" gives "--keep-structure=".
    static const QRegularExpression name(QStringLiteral("(?<![\\w-])(--?[A-Za-z0-9][-A-Za-z0-9]*=?)"));
    QStringList names;
    for (auto it = name.globalMatch(text); it.hasNext();)
        names << it.next().captured(1);
    return names;
}

const CommandLineOptionTable::Group& groupOfOption(const CommandLineOption& option)
{
    for (const CommandLineOptionTable::Group& group : CommandLineOptionTable::groups())
        if (group.group == option.group)
            return group;
    // The failure is recorded without ending the test, and the first group is returned so that the
    // caller has something to compare with. That needs a table with at least one group.
    ADD_FAILURE() << option.synopsis().toStdString() << " has no group";
    return CommandLineOptionTable::groups().first();
}

TEST(OptionTable, EveryRowIsComplete)
{
    // Filled across all rows, so a name shared by two rows is found as well as one repeated within
    // a row.
    QSet<QString> seen;
    for (const CommandLineOption& option : CommandLineOptionTable::options()) {
        const QString synopsis = option.synopsis();
        SCOPED_TRACE(synopsis.toStdString());
        EXPECT_FALSE(option.names().isEmpty());
        EXPECT_FALSE(option.help.isEmpty());
        EXPECT_TRUE(bool(option.apply));
        // Holds both ways: an option without a value must not name one, and an option with any
        // kind of value must.
        EXPECT_EQ(option.value == Value::None, option.valueName.isEmpty());
        // Read as "attached means no short name": a value after "=" goes with a long name only.
        EXPECT_TRUE(option.value != Value::Attached || option.shortName.isNull());
        for (const QString& name : option.names() + QStringList{option.olderName}) {
            if (!name.isEmpty()) {
                EXPECT_FALSE(seen.contains(name)) << name.toStdString() << " twice";
                seen << name;
            }
        }
    }
}

// Each row is found by each of its names, takes its value as it says, and
// nothing it is not given by is taken for it.
TEST(OptionTable, TheParserTakesEveryRowByEachOfItsNames)
{
    // The "--" ends the options, so "x.wav" is a path whatever comes before it, and the parse does
    // not fail for want of a file.
    const auto parsed = [](const QStringList& arguments) {
        return CommandLineOptions::parse(QStringList{"brisola-cli"} + arguments + QStringList{"--", "x.wav"});
    };
    for (const CommandLineOption& option : CommandLineOptionTable::options()) {
        // names() gives names with their dashes, while olderName is stored without them and gets
        // its "--" here.
        QStringList spellings = option.names();
        if (!option.olderName.isEmpty())
            spellings << "--" + option.olderName;
        for (const QString& name : spellings) {
            SCOPED_TRACE(name.toStdString());
            // An attached name already ends in "=", so "TOP" goes straight after it:
            // "--keep-structure=" is tried as "--keep-structure=TOP".
            const auto match = CommandLineOptionTable::match(name + (option.value == Value::Attached ? "TOP" : ""));
            // Addresses are compared: match() has to return the very row of the table, not an
            // equal copy. This works because the loop variable is a reference.
            EXPECT_EQ(match.option, &option);
            const QString value = QStringLiteral("1");
            // The same value in the form each kind expects: "--keep-structure=1" as one argument,
            // a flag alone, and "--bitrate" followed by "1" as two. An optional value is passed as
            // two as well.
            const QStringList given = option.value == Value::Attached ? QStringList{name + value}
                : option.value == Value::None                         ? QStringList{name}
                                                                      : QStringList{name, value};
            const CommandLineOptions options = parsed(given);
            // "1" is not valid for every option (--id3v2 takes 2.3 or 2.4), so other errors are
            // let through. Only the name has to be known.
            EXPECT_FALSE(options.error.startsWith("unknown option")) << options.error.toStdString();
            if (option.value == Value::Separate) {
                // Here the option is the last argument. The message repeats the spelling that was
                // used, an older name included.
                EXPECT_EQ(CommandLineOptions::parse({"brisola-cli", name}).error, name + " needs a value");
                // A short name may have its value joined on: "-b1" has to split into "-b" and "1".
                // value_or("none") turns a missing value into a failed comparison instead of an
                // access to an empty optional.
                if (!name.startsWith("--")) {
                    const auto attached = CommandLineOptionTable::match(name + value);
                    EXPECT_EQ(attached.option, &option);
                    EXPECT_EQ(attached.name, name);
                    EXPECT_EQ(attached.attachedValue.value_or("none"), value);
                }
            } else if (option.value == Value::None) {
                // A flag must not swallow "=1" and drop it silently; the argument has to match
                // some other row or none.
                EXPECT_NE(CommandLineOptionTable::match(name + "=1").option, &option);
            }
        }
    }
    // Spellings that other programs accept and this parser does not: "=" before the value of an
    // option that takes it as the next argument, short flags run together, and a long name cut
    // short. The error repeats the whole argument, not just its name.
    for (const char* unknown : {"--bitrate=192", "-vq", "-hx", "-00", "--b", "---x", "--output=DIR"})
        EXPECT_EQ(CommandLineOptions::parse({"brisola-cli", unknown, "x.wav"}).error,
                  QStringLiteral("unknown option ") + unknown);
}

// A usage error says which option, as given, was wrong and what it takes;
// the parse stops at the first one.
TEST(OptionTable, UsageErrorsNameTheOptionAsGivenAndWhatItTakes)
{
    struct Case {
        QStringList arguments;
        QString error;
    };
    // "x" is a path, there so that the error is not the one for missing files. A value is taken as
    // it comes, even with a dash in front: "-b -V" complains about the value "-V". What follows a
    // short name directly is its value, so "-bitrate" is -b with "itrate" and "-q=3" is -q with
    // "=3". "/tmp/ab/x" is outside "/tmp/a" although the text starts the same, since folders are
    // compared by whole names.
    const QList<Case> cases{
        {{}, "no files or folders given"},
        {{"--bogus"}, "unknown option --bogus"},
        {{"-b", "1000", "x"},
         "-b takes one of LAME's bitrates (8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, "
         "320 kbps), not \"1000\""},
        {{"--bitrate", "x1", "x"},
         "--bitrate takes one of LAME's bitrates (8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, "
         "256, 320 kbps), not \"x1\""},
        {{"-bitrate", "x"},
         "-b takes one of LAME's bitrates (8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, "
         "320 kbps), not \"itrate\""},
        {{"-b"}, "-b needs a value"},
        {{"--bitrate"}, "--bitrate needs a value"},
        {{"--cbr", "--abr", "x"}, "--cbr and --abr exclude each other"},
        {{"-V10", "x"}, "-V takes 0 to 9 (LAME's VBR scale, 0 is the best), not \"10\""},
        {{"-V", "-1", "x"}, "-V takes 0 to 9 (LAME's VBR scale, 0 is the best), not \"-1\""},
        {{"-V", "2", "-b", "128", "x"}, "-V chooses VBR; it excludes -b, --cbr and --abr"},
        {{"-q", "10", "x"}, "-q takes 0 to 9 (LAME's quality scale, 0 is the best), not \"10\""},
        {{"-q=3", "x"}, "-q takes 0 to 9 (LAME's quality scale, 0 is the best), not \"=3\""},
        {{"-m", "x", "x"},
         "-m takes j (LAME decides), s (stereo), f (joint stereo with mid/side forced) or m (mono), not \"x\""},
        {{"--resample", "45", "x"}, "--resample takes 8, 11.025, 12, 16, 22.05, 24, 32, 44.1 or 48 (kHz), not \"45\""},
        {{"--resample", "nan", "x"},
         "--resample takes 8, 11.025, 12, 16, 22.05, 24, 32, 44.1 or 48 (kHz), not \"nan\""},
        {{"--keep-structure=", "x"}, "--keep-structure= needs a folder"},
        {{"--keep-structure=/tmp/a", "/tmp/ab/x"}, "/tmp/ab/x is not inside the folder of --keep-structure=/tmp/a"},
        {{"--output", "", "x"}, "--output needs a folder"},
        {{"--output", "/o", "--beside-source", "x"}, "--output and --beside-source exclude each other"},
        {{"--naming", " ", "x"}, "--naming needs a naming scheme such as \"{albumArtist}/{albumTitle}/{trackTitle}\""},
        {{"--artwork-file", "a;b", "x"},
         "--artwork-file takes one file-name pattern such as \"cover.*\" (give the option once per pattern), not "
         "\"a;b\""},
        {{"--artwork-file", "", "x"},
         "--artwork-file takes one file-name pattern such as \"cover.*\" (give the option once per pattern), not \"\""},
        {{"-j0", "x"}, "-j takes 1 to 1024 (files converted at the same time), not \"0\""},
        {{"-j", "1025", "x"}, "-j takes 1 to 1024 (files converted at the same time), not \"1025\""},
        {{"--id3v2", "2.2", "x"}, "--id3v2 takes 2.3 or 2.4, not \"2.2\""},
        {{"--sync", "x"}, "--sync needs --output DIR, the folder the copy is kept in"},
        {{"--sync", "--output", "/o", "--update-tags", "x"},
         "--sync decides for existing outputs itself; it excludes --update-tags and --overwrite"},
        {{"--no-prune", "x"}, "--no-prune goes with --sync"},
        {{"-0", "x"}, "-0 goes with --dry-run"},
        {{"--sync", "--output", "/o", "--dry-run", "-0", "x"}, "-0 goes with --dry-run without --sync"},
        {{"-v", "--quiet", "x"}, "-v and --quiet exclude each other"},
        {{"--set", "=1", "x"}, "--set takes KEY=VALUE, not \"=1\""},
        {{"--set", "numProcesses", "x"}, "--set takes KEY=VALUE, not \"numProcesses\""},
        {{"--set"}, "--set needs a value"},
        {{"--replaygain", "loud", "x"}, "--replaygain takes track, album or off, not \"loud\""},
        {{"--overwrite", "sometimes", "x"}, "--overwrite takes ask, skip, replace or rename, not \"sometimes\""},
        {{"-b", "-V", "x"},
         "-b takes one of LAME's bitrates (8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, "
         "320 kbps), not \"-V\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandLineOptions::parse(QStringList{"brisola-cli"} + c.arguments).error, c.error)
            << c.arguments.join(' ').toStdString();
    // An unknown key lists the keys.
    EXPECT_TRUE(CommandLineOptions::parse({"brisola-cli", "--set", "noSuchKey=1", "x"})
                    .error.startsWith("unknown settings key \"noSuchKey\"; the keys are: numProcesses, "));
}

// The values of the options become the settings of the run, in the order
// given, and the encoding choices are resolved after the last argument.
TEST(OptionTable, ValuesBecomeTheSettingsOfTheRun)
{
    using namespace SettingsKeys;
    // Short options have their values joined on here and long ones have them apart, so both forms
    // pass through one parse.
    const CommandLineOptions options = CommandLineOptions::parse({"brisola-cli",
                                                                  "-V2",
                                                                  "-q0",
                                                                  "-ms",
                                                                  "--resample",
                                                                  "22.05",
                                                                  "--id3v2",
                                                                  "2.4",
                                                                  "--replaygain",
                                                                  "album",
                                                                  "--artwork-file",
                                                                  "cover.*",
                                                                  "--artwork-file",
                                                                  "{albumTitle}.jpg",
                                                                  "--overwrite",
                                                                  "replace",
                                                                  "-j4",
                                                                  "--list",
                                                                  "--settings",
                                                                  "bitrate",
                                                                  "x.wav"});
    // After an error the rest of the result would tell nothing, so the test ends here.
    ASSERT_EQ(options.error, QString());
    // Compared as a list, so the order counts. method and vbrQuality come from -V2, the first
    // option, yet stand after numProcesses because they are settled after the last argument; the
    // artwork settings follow for the same reason. Both quality scales are turned round: -q0
    // becomes 10 and -V2 becomes 8. 22.05 kHz is stored as 22050 Hz, and --id3v2 gives two
    // entries, the tag switched on and its version. The two artwork patterns are joined by ";",
    // which is why one pattern may not contain it.
    const QList<QPair<QString, QVariant>> expected{
        {quality, qint64(10)},
        {mode, qint64(1)},
        {sampleRate, qint64(22050)},
        {writeMP3ID3v2Tag, true},
        {WriteMP3ID3v2TagVersion, qint64(1)},
        {replayGain, qint64(2)},
        {numProcesses, qint64(4)},
        {method, qint64(2)},
        {vbrQuality, qint64(8)},
        {readAlbumArtworkFromFile, true},
        {readAlbumArtworkFileName, QStringLiteral("cover.*;{albumTitle}.jpg")},
    };
    EXPECT_EQ(options.settings, expected);
    // --overwrite, --list and --settings have fields of their own and add nothing to the settings
    // above.
    EXPECT_EQ(options.overwrite, CommandLineOptions::Overwrite::Replace);
    EXPECT_TRUE(options.dryRun);
    EXPECT_TRUE(options.printSettings);
    // --settings may stand alone or take a key. "bitrate" was read as its key and not as a file,
    // which leaves "x.wav" as the only path below.
    EXPECT_EQ(options.settingsKey, QStringLiteral("bitrate"));
    EXPECT_EQ(options.paths, QStringList{"x.wav"});
}

// --help lists every row, in the table's order, under its group's heading.
TEST(OptionTable, HelpListsEveryRowUnderItsGroup)
{
    const QStringList lines = CommandLineOptions::usage().split('\n');
    QString group;
    QStringList listed;
    QHash<QString, QString> groupOf;
    for (const QString& line : lines) {
        // A heading starts in the first column and ends in a colon. Indented lines that end in one
        // are not headings.
        if (line.endsWith(':') && !line.startsWith(' ')) {
            group = line;
        } else if (line.isEmpty()) {
            // An empty line closes the group, so indented lines with a dash in text outside the
            // groups are not counted as options.
            group.clear();
        } else if (line.startsWith("  -") && !group.isEmpty()) {
            // The option in the first 23 columns, its help from there.
            const QString synopsis = line.mid(2, 20).trimmed();
            // A synopsis has 20 characters, columns 2 to 21 counted from 0. A longer one would
            // reach column 22, fail here and be cut short in the list. The line has to be at least
            // 23 characters long for this access.
            EXPECT_EQ(line.at(22), ' ') << line.toStdString();
            listed << synopsis;
            groupOf.insert(synopsis, group);
        }
    }
    QStringList expected;
    for (const CommandLineOption& option : CommandLineOptionTable::options()) {
        expected << option.synopsis();
        // An option that --help leaves out has an empty heading here, so it fails this check and
        // the one below.
        EXPECT_EQ(groupOf.value(option.synopsis()), groupOfOption(option).heading) << option.synopsis().toStdString();
    }
    // Joined into one string, the lists are checked for order, gaps and extras at once, and a
    // failure prints both in full.
    EXPECT_EQ(listed.join(" | ").toStdString(), expected.join(" | ").toStdString());
}

// brisola-cli(1) describes every option (one .TP entry each) in the section
// of its group, and no option that the table lacks; an older name is
// mentioned.
TEST(OptionTable, TheManualDescribesEveryOptionInItsGroupsSection)
{
    const QStringList lines = resource("man/brisola-cli.1").split('\n');
    QHash<QString, QString> sectionOf;
    QString section;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).startsWith(".SH "))
            section = lines.at(i).mid(4).remove('"');
        // Only entries in sections whose title ends in OPTIONS count; .TP is used for other lists
        // too. The names stand on the line after it, so a .TP on the very last line is passed
        // over.
        if (lines.at(i) == ".TP" && section.endsWith("OPTIONS") && i + 1 < lines.size()) {
            // The font codes have to go before the names are looked for. In "\fB\-b\fR" the dash
            // would otherwise follow the letter B, and optionNamesIn() refuses a dash after a
            // letter. Cleaned, the header reads "-b".
            const QString header =
                QString(lines.at(i + 1)).replace("\\-", "-").remove(QRegularExpression("\\\\f[BIR]"));
            const QStringList names = optionNamesIn(header);
            // An entry in which no name is found is a failure, so a header in an unexpected form
            // cannot drop out unseen.
            EXPECT_FALSE(names.isEmpty()) << header.toStdString();
            for (const QString& name : names)
                sectionOf.insert(name, section);
        }
    }
    // Compared both ways: a missing entry fails, and so does one for an option that is no longer
    // in the table.
    EXPECT_TRUE(asSet(sectionOf.keys()) == asSet(tableNames()))
        << difference(asSet(sectionOf.keys()), asSet(tableNames()));
    const QString page = resource("man/brisola-cli.1").replace("\\-", "-");
    for (const CommandLineOption& option : CommandLineOptionTable::options()) {
        // A name without an entry gives an empty section here, which equals no group's title.
        for (const QString& name : option.names())
            EXPECT_EQ(sectionOf.value(name), groupOfOption(option).manualSection) << name.toStdString();
        // An older name needs no entry of its own; it may stand anywhere on the page.
        if (!option.olderName.isEmpty()) {
            EXPECT_TRUE(page.contains("--" + option.olderName)) << option.olderName.toStdString();
        }
    }
}

// What a completion offers for one option: its names, and whether it
// completes a value after it.
struct Offered {
    // takingValues need not be a subset of names: for bash it holds "--keep-structure" where the
    // word list has "--keep-structure=".
    QSet<QString> names;
    QSet<QString> takingValues;
};

// bash: the word list offered for "-...", and the options whose value the
// "case $prev" completes (or deliberately leaves to the user).
Offered bashOffers(const QString& script)
{
    Offered offered;
    // Tied to the way the script is laid out: the test for a dash, then the compgen call with its
    // words in single quotes. If that is rewritten, the match fails and the list stays empty, so
    // each option is reported as missing.
    static const QRegularExpression words(
        QStringLiteral("\\[\\[ \\$cur == -\\* \\]\\]; then\\s*COMPREPLY=\\(\\$\\(compgen -W '([^']*)'"));
    const auto list = words.match(script);
    EXPECT_TRUE(list.hasMatch());
    offered.names = asSet(list.captured(1).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts));
    // The text from the first "case $prev in" to the first "esac" after it. A case nested inside
    // would end the text early and hide the labels below it.
    const QString cases = script.section("case $prev in", 1).section("esac", 0, 0);
    static const QRegularExpression pattern(QStringLiteral("^\\s+(-[^)\\n]*)\\)$"),
                                            QRegularExpression::MultilineOption);
    // Only a label alone on its line is read, such as "-b|--bitrate)", which gives both names.
    // With a command after the ")" on the same line it would not be found.
    for (auto it = pattern.globalMatch(cases); it.hasNext();)
        for (const QString& name : it.next().captured(1).split('|'))
            offered.takingValues << name.trimmed();
    return offered;
}

// zsh: one _arguments spec per option or pair ('(excluded)'{-b+,--bitrate}'[help]:value:...').
Offered zshOffers(const QString& script)
{
    Offered offered;
    // Three captures: the names in braces, or else the single name, and the colon after the help
    // text. In '(excluded)'{-b+,--bitrate}'[help]:value: the first is "-b+,--bitrate", the second
    // is empty and the third is ":". The help ends at the first "]", so it cannot contain one. A
    // "*" before the name, for an option that may be repeated, is skipped.
    static const QRegularExpression spec(
        QStringLiteral("^  '(?:\\([^)]*\\)'?)?\\*?(?:\\{([^}]*)\\}')?([^\\[']*)\\[[^\\]]*\\](:?)"),
        QRegularExpression::MultilineOption);
    for (auto it = spec.globalMatch(script); it.hasNext();) {
        const auto match = it.next();
        QStringList names = match.captured(1).isEmpty() ? QStringList{match.captured(2)} : match.captured(1).split(',');
        for (QString name : names) {
            // "-b+": the value may be attached; "--keep-structure=-": only attached.
            if (name.endsWith("=-"))
                name.chop(1);
            if (name.endsWith('+'))
                name.chop(1);
            // The marks are gone by now: "-b+" is "-b" and "--keep-structure=-" is
            // "--keep-structure=", as the table spells them.
            offered.names << name;
            // In an _arguments spec a colon after the help begins the description of a value;
            // without one the option is a flag.
            if (!match.captured(3).isEmpty())
                offered.takingValues << name;
        }
    }
    return offered;
}

// fish: one "complete" line per option, with -s, -l or -o names; -x: it
// takes a value, -f with -a: an optional one.
Offered fishOffers(const QString& script)
{
    Offered offered;
    static const QRegularExpression name(QStringLiteral(" -([slo]) (\\S+)"));
    for (const QString& line : script.split('\n')) {
        if (!line.startsWith("complete -c brisola-cli"))
            continue;
        // Read from the flags of the line: -x, -r, or -f directly followed by -d. The blanks on
        // both sides belong to the search, so such a flag must not be the last thing on its line,
        // and -d has to come right after -f.
        const bool takesValue = line.contains(" -x ") || line.contains(" -r ") || line.contains(" -f -d ");
        for (auto it = name.globalMatch(line); it.hasNext();) {
            const auto match = it.next();
            // fish gives names without dashes: "-l bitrate" is "--bitrate", while -s and -o both
            // stand for a name with one dash.
            const QString option = (match.captured(1) == "l" ? "--" : "-") + match.captured(2);
            offered.names << option;
            if (takesValue)
                offered.takingValues << option;
        }
    }
    return offered;
}

struct CompletionCase {
    const char* file; // in resources/completion/
    std::function<Offered(const QString&)> read;
    bool tellsAttachedApart; // offers "--keep-structure=" beside "--keep-structure"
};

TEST(OptionTable, EachCompletionOffersEveryOptionAndNothingElse)
{
    // fish has false because its names are given without a "=", so there the two spellings are
    // one.
    const CompletionCase cases[] = {
        {"brisola-cli", bashOffers, true},
        {"_brisola-cli", zshOffers, true},
        {"brisola-cli.fish", fishOffers, false},
    };
    for (const CompletionCase& c : cases) {
        SCOPED_TRACE(c.file);
        const Offered offered = c.read(resource(QStringLiteral("completion/") + c.file));
        QSet<QString> expected, takingValues;
        for (const CommandLineOption& option : CommandLineOptionTable::options()) {
            for (const QString& name : option.names()) {
                // "--keep-structure=" traced through the three: bash has to offer it in the word
                // list and complete values under "--keep-structure", zsh has it with the "=" in
                // both sets, and fish has "--keep-structure" in the list while this row adds
                // nothing to its options with values.
                const QString shellName = c.tellsAttachedApart ? name : withoutEquals(name);
                expected << shellName;
                // A value after "=" is the shell's to split off (bash) or
                // completes in the same word (zsh): either way it is the
                // option's value that is completed.
                if (option.value == Value::Separate || option.value == Value::Optional
                    || (option.value == Value::Attached && c.tellsAttachedApart))
                    takingValues << (option.value == Value::Attached && QString(c.file) == "brisola-cli"
                                         ? withoutEquals(name)
                                         : shellName);
            }
        }
        EXPECT_TRUE(offered.names == expected) << difference(offered.names, expected);
        // Equal both ways: an option whose value is not completed fails, and so does a flag after
        // which the shell would wait for a value.
        EXPECT_TRUE(offered.takingValues == takingValues) << difference(offered.takingValues, takingValues);
    }
}

} // namespace
