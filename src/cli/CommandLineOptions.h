#pragma once
// The options of brisola-cli, read from its arguments. The encoding options
// speak LAME's language (-b, -V, -q, -m, --resample) and are turned into the
// settings the desktop application keeps (its own scales are never shown).
// Every choice holds for this run only unless --save asks to store it. A usage
// error leaves a message in error; the caller prints it and exits with status 2.
// The options themselves, and what each does, are the rows of
// CommandLineOptionTable.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

struct CommandLineOptions {
    enum class Overwrite { FromSettings, Ask, Skip, Replace, Rename };

    // The settings this run chooses (from the options and --set KEY=VALUE),
    // typed and checked, in the order given: a later one wins.
    QList<QPair<QString, QVariant>> settings;
    bool save = false; // --save: store those settings
    QString outputDirectory; // --output DIR (absolute)
    QString structureBase; // --keep-structure=DIR (absolute, clean)
    bool besideSource = false; // --beside-source
    bool updateTags = false; // --update-tags
    bool sync = false; // --sync: keep the copy in --output in step
    bool prune = true; // --no-prune: a sync keeps outputs of gone sources
    bool dryRun = false; // --dry-run: print the queue, convert nothing
    bool nulSeparated = false; // -0: the dry run's paths end with NUL
    bool verbose = false; // -v: library diagnostics on stderr too
    bool quiet = false; // --quiet: only errors and the outputs
    bool printSettings = false; // --settings [KEY]: print the effective settings
    QString settingsKey; // the one KEY of --settings (empty: all)
    Overwrite overwrite = Overwrite::FromSettings;
    bool help = false;
    bool version = false;
    QStringList paths;

    QString error; // not empty: a usage error

    static CommandLineOptions parse(const QStringList& arguments);
    static QString usage();

    // A settings value from its command-line text, typed and checked by the
    // settings key table: booleans take 1/0/true/false (also yes/no), numbers
    // must be allowed for the key. Invalid QVariant with the reason (naming
    // the allowed values, or the keys) in error otherwise.
    static QVariant typedValue(const QString& key, const QString& text, QString* error);
};
