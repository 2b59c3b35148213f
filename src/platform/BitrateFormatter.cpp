/*
 * Multiplies by 0.001, so 128000 becomes "128.00 kbps"; a value without a number gives a null
 * string.
 */
#include "BitrateFormatter.h"

QString BitrateFormatter::stringForObjectValue(const QVariant& value) const
{
    const std::optional<double> bitsPerSecond = numberValue(value);
    if (!bitsPerSecond)
        return {};
    return QString::asprintf("%0.2f kbps", *bitsPerSecond * 0.001);
}
