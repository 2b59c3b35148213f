/*
 * Turns the store's settings into printable lines. For each key, text() takes the value in effect,
 * lets the key table convert it to the key's kind and adds where it comes from. valueText() writes
 * the value as JSON, built by the recursive jsonValue().
 */
#include "SettingsListing.h"

#include "platform/SettingsKeyTable.h"
#include "platform/SettingsStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

QJsonValue jsonValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), jsonValue(it.value()));
        return object;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QJsonArray array;
        for (const QVariant& element : value.toList())
            array.append(jsonValue(element));
        return array;
    }
    // JSON has no binary type: the bytes abc become "YWJj".
    case QMetaType::QByteArray:
        return QString::fromLatin1(value.toByteArray().toBase64());
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString:
        return value.toString();
    default:
        if (SettingsStore::isNumber(value)) {
            // Whole numbers stay out of the double branch, as a double holds them exactly only up
            // to 2^53.
            if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
                return value.toDouble();
            return value.toLongLong();
        }
        return value.toString();
    }
}

} // namespace

QString SettingsListing::valueText(const QVariant& value)
{
    // No value gives an empty text, distinct from an empty string, which shows as two quotes.
    if (!value.isValid())
        return QString();
    // One JSON array of the value, its brackets cut off: the JSON text of the
    // value itself, whatever its kind.
    const QByteArray json = QJsonDocument(QJsonArray{jsonValue(value)}).toJson(QJsonDocument::Compact);
    // Compact output has no spaces or final newline, so exactly one byte goes at each end: ["a"]
    // is 5 bytes, and the 3 from index 1 are "a" with its quotes.
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

QString SettingsListing::text(const SettingsStore& store, const QStringList& keys)
{
    QString lines;
    for (const QString& key : keys.isEmpty() ? store.allKeys() : keys) {
        QVariant value = store.objectForKey(key);
        // A default registered as text ("8" processes) shows in its key's kind.
        const QVariant typed = SettingsKeyTable::validatedValue(key, value, nullptr);
        // When validation yields nothing, the stored value is shown as it is.
        if (typed.isValid())
            value = typed;
        QString from;
        switch (store.sourceForKey(key)) {
        case SettingsStore::Source::Argument:
            from = QStringLiteral("this run");
            break;
        case SettingsStore::Source::File:
            from = QStringLiteral("file");
            break;
        case SettingsStore::Source::Default:
            from = QStringLiteral("default");
            break;
        case SettingsStore::Source::None:
            from = QStringLiteral("no value");
            break;
        }
        if (!store.invalidValueReason(key).isEmpty())
            from += QStringLiteral("; the file's value is not valid");
        // One arg() call with all the texts fills the places in a single pass, so a "%2" inside a
        // key or value is printed and not replaced.
        if (value.isValid())
            lines += QStringLiteral("%1 = %2  (%3)\n").arg(key, valueText(value), from);
        else
            lines += QStringLiteral("%1 = (%2)\n").arg(key, from);
    }
    return lines;
}
