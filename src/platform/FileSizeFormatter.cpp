/*
 * Divides a byte count by 1024 until it fits a unit; a value that is no number gives a null text.
 */
#include "FileSizeFormatter.h"

QString FileSizeFormatter::stringForObjectValue(const QVariant& value) const
{
    const std::optional<double> bytes = numberValue(value);
    if (!bytes)
        return {};
    static const char* const units[] = {"", "K", "M", "G", "T", "P", "E", "Z", "Y"};
    double size = *bytes;
    int divisions = 0;
    // 1536 takes one division and gives "1.500 KB"; the limit of 8 keeps the index within units.
    while (size >= 1024 && divisions < 8) {
        size /= 1024;
        ++divisions;
    }
    return QString::asprintf("%0.3f %sB", size, units[divisions]);
}
