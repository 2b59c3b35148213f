// The settings store's value conversions on arbitrary values: texts, bytes,
// numbers, lists and dictionaries made from the input.
#include "FuzzSupport.h"

#include <QVariantList>

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::initialize();
    const QByteArray bytes = fuzz::bytes(data, size);
    double real = 0;
    // Copied bytewise because the input need not be aligned for a double. Any bit pattern can
    // result, NaN and infinity included; an input shorter than the type leaves zero.
    if (size >= sizeof real)
        std::memcpy(&real, data, sizeof real);
    qint64 integer = 0;
    if (size >= sizeof integer)
        std::memcpy(&integer, data, sizeof integer);
    // The same input in each shape: real and integer share its leading bytes, and the last entry
    // is an invalid QVariant.
    const QVariant values[] = {
        QVariant(QString::fromUtf8(bytes)),
        QVariant(bytes),
        QVariant(real),
        QVariant(integer),
        QVariant(size > 0 && (data[0] & 1)),
        QVariant(QVariantList{QString::fromUtf8(bytes)}),
        QVariant(QVariantMap{{QString::fromUtf8(bytes), real}}),
        QVariant(),
    };
    // Results are dropped: a finding here is a crash or a sanitizer report, not a wrong value.
    for (const QVariant& value : values) {
        (void)SettingsStore::boolFromValue(value);
        (void)SettingsStore::integerFromValue(value);
        (void)SettingsStore::floatFromValue(value);
        (void)SettingsStore::stringFromValue(value);
    }
    return 0;
}
