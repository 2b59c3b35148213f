/*
 * Loads fallback settings from a JSON resource into the settings store and turns two stored values
 * into what the program uses now. The processor count is taken at run time and replaces whatever
 * the JSON states for it.
 */
#include "ApplicationDefaults.h"

#include "platform/SettingsStore.h"
#include "SettingsKeys.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace ApplicationDefaults {

bool registerApplicationDefaults()
{
    return registerApplicationDefaults(QStringLiteral(":/Brisola-Defaults.json"));
}

bool registerApplicationDefaults(const QString& resourcePath)
{
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    QVariantMap defaults = document.object().toVariantMap();
    defaults.insert(SettingsKeys::numProcesses, QString::number(QThread::idealThreadCount()));
    SettingsStore::standardUserDefaults().registerDefaults(defaults);
    return true;
}

void applyLegacyOutputFolderRule()
{
    SettingsStore& settings = SettingsStore::standardUserDefaults();
    const QString destination = settings.stringForKey(SettingsKeys::destinationDirectory);
    // Tested before isEmpty, which is true for null as well: null leaves outputSameAsSource alone,
    // empty text turns it on.
    if (destination.isNull())
        return;
    if (destination.isEmpty() || destination == QStringLiteral("Same As Source"))
        settings.setBool(true, SettingsKeys::outputSameAsSource);
}

NumProcessesChoice clampedNumProcessesIndex(qint64 stored, int processorCount)
{
    const int count = std::max(1, processorCount);
    if (stored >= 1 && stored <= count)
        return {int(stored - 1), std::nullopt};
    // With 8 processors, a stored 12 or 0 selects index 7 and gives 8 to store.
    return {count - 1, qint64(count)};
}

} // namespace ApplicationDefaults
