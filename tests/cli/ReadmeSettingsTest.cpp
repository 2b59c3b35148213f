// The settings table of the README is what the program takes: every key of
// the settings key table has its row, with the values the table allows and
// the default of the defaults resource.
#include "TestSupport.h"

#include "platform/SettingsKeys.h"
#include "platform/SettingsKeyTable.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

struct Row {
    QString values, defaultValue;
};

// The rows "| `key` | values | default | meaning |" of the README's table.
QHash<QString, Row> readmeRows()
{
    QHash<QString, Row> rows;
    const QString readme = QString::fromUtf8(readFile(QStringLiteral(BRISOLA_SOURCE_DIR "/README.md")));
    static const QRegularExpression row(QStringLiteral("^\\| `([A-Za-z0-9_]+)` \\| ([^|]*) \\| ([^|]*) \\|"),
                                        QRegularExpression::MultilineOption);
    for (auto it = row.globalMatch(readme); it.hasNext();) {
        const auto match = it.next();
        rows.insert(match.captured(1), {match.captured(2).trimmed(), match.captured(3).trimmed()});
    }
    return rows;
}

TEST(ReadmeSettings, EveryKeyWithItsValuesAndDefault)
{
    const QHash<QString, Row> rows = readmeRows();
    const QJsonObject defaults =
        QJsonDocument::fromJson(readFile(QStringLiteral(BRISOLA_SOURCE_DIR "/resources/Brisola-Defaults.json")))
            .object();
    for (const QString& key : SettingsKeyTable::keys()) {
        const SettingsKeyTable::Rule* rule = SettingsKeyTable::ruleForKey(key);
        ASSERT_TRUE(rule);
        using Kind = SettingsKeyTable::Kind;
        if (rule->kind == Kind::Data || rule->kind == Kind::EncoderSettings || rule->kind == Kind::EncoderSettingsList)
            continue; // not set from text; described in words
        ASSERT_TRUE(rows.contains(key)) << "no README row for " << key.toStdString();
        const Row& row = rows.value(key);
        EXPECT_EQ(row.values, SettingsKeyTable::allowedValuesText(*rule)) << key.toStdString();
        QString expected = QStringLiteral("none");
        if (key == SettingsKeys::numProcesses)
            expected = QStringLiteral("the processor count");
        else if (key == SettingsKeys::destinationDirectory)
            expected = QStringLiteral("`~/Music/Brisola`");
        else if (defaults.contains(key))
            expected = QStringLiteral("`%1`").arg(QString::fromUtf8(
                QJsonDocument(QJsonArray{defaults.value(key)}).toJson(QJsonDocument::Compact).chopped(1).mid(1)));
        EXPECT_EQ(row.defaultValue, expected) << key.toStdString();
    }
}

} // namespace
