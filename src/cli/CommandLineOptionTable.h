#pragma once
// The options of brisola-cli, one row each: the only place an option is
// listed. The parser (CommandLineOptions::parse) finds an argument's row and
// lets it apply its value; --help is written from the rows in their order;
// the tests check brisola-cli(1) and the three shell completions against the
// rows, so that each offers every option and nothing else.

#include "cli/CommandLineOptions.h"
#include "platform/SettingChoices.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

// What the options read so far add up to, while the arguments are read. The
// encoding choices are gathered here, so that their order on the command line
// does not matter, and checked against each other after the last argument.
struct CommandLineParse {
    CommandLineOptions& options;
    std::optional<int> bitrateKbps = {};
    std::optional<int> vbrLevel = {};
    bool cbr = false;
    bool abr = false;
    QStringList artworkPatterns = {};

    // Chooses a settings value for the run (a later choice wins).
    void set(const QString& key, const QVariant& value) { options.settings.append({key, value}); }
    // Chooses a choice for the run, as the settings file keeps it.
    template <typename Choice>
    void choose(Choice choice)
    {
        options.settings += SettingChoices::stored(choice);
    }
    // A usage error: the parse ends with it.
    void fail(const QString& message) { options.error = message; }
};

struct CommandLineOption {
    // How an option takes its value.
    enum class Value {
        None, // --cbr
        Separate, // --output DIR; a short option also takes it attached: -b192, -V2
        Attached, // --keep-structure=TOP: only after "=", in the same argument
        Optional, // --settings [KEY]: the next argument unless it begins with "-"
    };
    // The parts of --help, and the sections of brisola-cli(1), in order.
    enum class Group { Encoding, Output, Tags, Run };

    QString longName = {}; // without its dashes ("bitrate"); empty: a short option only
    QChar shortName = {}; // 'b' for -b; null: a long option only
    Value value = Value::None;
    QString valueName = {}; // as --help names it ("N", "DIR", "TOP", "KEY")
    Group group = Group::Run;
    QString help = {}; // its lines of --help, '\n' between them
    // Applies the option with its value (empty for Value::None). name: the
    // option as it was given ("-b" or "--bitrate"), for the messages.
    std::function<void(CommandLineParse& parse, const QString& name, const QString& value)> apply = {};
    // An older spelling that still works ("list" for --dry-run): not in
    // --help, nor offered by the completions; brisola-cli(1) mentions it.
    QString olderName = {};

    // How --help names it: "-b, --bitrate N", "--keep-structure=TOP",
    // "--settings [KEY]".
    QString synopsis() const;
    // The names it is given by: "-b", "--bitrate"; "--keep-structure=" for
    // an option whose value is attached.
    QStringList names() const;
};

class CommandLineOptionTable {
public:
    struct Group {
        CommandLineOption::Group group;
        QString heading; // of its part of --help
        QString manualSection; // the section of brisola-cli(1) that describes it
    };

    static const QList<CommandLineOption>& options();
    static const QList<Group>& groups();

    // An argument beginning with "-" (not "-" or "--") as an option: its row,
    // the option's name as given, and a value given in the same argument.
    struct Match {
        const CommandLineOption* option = nullptr;
        QString name;
        std::optional<QString> attachedValue;
    };
    static Match match(const QString& argument);

    // The options part of --help: each group's heading and its options, a
    // blank line after each group.
    static QString helpText();
};
