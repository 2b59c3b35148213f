#pragma once
// The options of brisola-cli, read from its arguments. A usage error leaves a
// message in error; the caller prints it and exits with status 2.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

struct CommandLineOptions {
    enum class Overwrite { FromSettings, Ask, Skip, Replace, Rename };

    QList<QPair<QString, QVariant>> settings;   // --set KEY=VALUE, typed, in order
    QString outputDirectory;                    // --output DIR (absolute)
    bool besideSource = false;                  // --beside-source
    bool updateTags = false;                    // --update-tags
    bool listOnly = false;                      // --list: print the queue, convert nothing
    bool printSettings = false;                 // --settings [KEY]: print the effective settings
    QString settingsKey;                        // the one KEY of --settings (empty: all)
    Overwrite overwrite = Overwrite::FromSettings;
    bool help = false;
    bool version = false;
    QStringList paths;

    QString error;   // not empty: a usage error

    static CommandLineOptions parse(const QStringList& arguments);
    static QString usage();

    // A settings value from its command-line text, typed and checked by the
    // settings key table: booleans take 1/0/true/false (also yes/no). Invalid
    // QVariant with the reason in error for an unknown key or a value of the
    // wrong kind or not allowed.
    static QVariant typedValue(const QString& key, const QString& text, QString* error);
};
