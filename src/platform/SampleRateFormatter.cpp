/*
 * Scales a number by 0.001 with three decimals: 44100 gives "44.100 kHz".
 */
#include "SampleRateFormatter.h"

QString SampleRateFormatter::stringForObjectValue(const QVariant& value) const
{
    const std::optional<double> hertz = numberValue(value);
    if (!hertz)
        return {};
    return QString::asprintf("%0.3f kHz", *hertz * 0.001);
}
