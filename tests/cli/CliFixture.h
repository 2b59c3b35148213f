#pragma once
// The base of the brisola-cli tests: a test root with source, output,
// temporary and user folders of its own, and brisola-cli started in it.

#include "TestSupport.h"

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

class CliFixture : public ::testing::Test {
protected:
    // Skips the test when sox, ffprobe or brisola-cli are missing.
    void SetUp() override;

    // Starts brisola-cli (behind m_launcher, when set) with the folders' environment.
    void start(QProcess& process, const QStringList& args);
    // Waits for the end; exitCode -1 when it crashed or had to be killed.
    static brisola::test::CommandResult finish(QProcess& process, int timeoutMs = 300000);
    brisola::test::CommandResult cli(const QStringList& args);

    // The container tags ffprobe reads from a file, keys in lower case.
    static QJsonObject probeTags(const QString& path);

    // A sine tone of 44.1 kHz stereo at m_in/relative (its folders made).
    QString tone(const QString& relative, double seconds = 0.5);

    // Every file below a folder, relative to it, sorted.
    static QStringList filesBelow(const QString& folder);

    QString m_root, m_in, m_out, m_tmp;
    QProcessEnvironment m_env;
    QStringList m_launcher; // program and arguments that run brisola-cli
};
