/*
 * Walks the top-level objects of the file's header and, where the header extension precedes the
 * content description, rotates each affected value list of the tag. countsOfDescriptors supplies
 * the number of values per name that belong in front; restore takes that many from the end of
 * TagLib's list. Since values are matched by position alone, the tag must still hold them as read
 * from this file, and a second call could rotate them again.
 */
#include "ASFAttributeOrder.h"

#include "TagFieldConversions.h"

#include <QFile>
#include <QHash>
#include <QtEndian>

#include <taglib/asftag.h>

namespace {

// Object GUIDs as the file holds them.
const QByteArray kExtendedContentDescription = QByteArray::fromHex("40a4d0d207e3d21197f000a0c95ea850");
const QByteArray kHeaderExtension = QByteArray::fromHex("b503bf5f2ea9cf118ee300c00c205365");
const QByteArray kHeader = QByteArray::fromHex("3026b2758e66cf11a6d900aa0062ce6c");

// How many values of each name the Extended Content Description object holds.
QHash<QString, int> countsOfDescriptors(const QByteArray& body)
{
    QHash<QString, int> counts;
    // Does no bounds check of its own: each use needs a size check before it.
    const auto u16 = [&body](qsizetype at) { return qFromLittleEndian<quint16>(body.constData() + at); };
    if (body.size() < 2)
        return counts;
    // The records follow a 16-bit count. Each has a name length, the name, a value type, a value
    // length and the value.
    qsizetype at = 2;
    for (int n = u16(0); n > 0; --n) {
        if (at + 2 > body.size())
            break;
        const qsizetype nameLength = u16(at);
        // The 4 bytes are the value's type and length, which must be there before the length is
        // read below.
        if (at + 2 + nameLength + 4 > body.size())
            break;
        // A copy: the name need not lie at an even offset.
        const QByteArray nameBytes = body.mid(at + 2, nameLength);
        QString name =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(nameBytes.constData()), nameBytes.size() / 2);
        // Stored names usually end in a zero character, which would keep them from matching the
        // tag's names.
        while (name.endsWith(QChar(u'\0')))
            name.chop(1);
        const qsizetype valueLength = u16(at + 2 + nameLength + 2);
        ++counts[name];
        // "WM/Genre" with its terminator takes 18 bytes; with a 10-byte value the step is 2 + 18 +
        // 4 + 10 = 34.
        at += 2 + nameLength + 4 + valueLength;
    }
    return counts;
}

} // namespace

void ASFAttributeOrder::restore(const QString& path, TagLib::ASF::Tag* tag)
{
    QFile file(path);
    if (!tag || !file.open(QIODevice::ReadOnly))
        return;
    const QByteArray header = file.read(30);
    if (header.size() != 30 || !header.startsWith(kHeader))
        return;
    // The header object starts the file, so its size is also the offset where it ends.
    const quint64 headerEnd = qFromLittleEndian<quint64>(header.constData() + 16);
    bool extensionFirst = false;
    quint64 at = 30;
    for (quint32 objects = qFromLittleEndian<quint32>(header.constData() + 24); objects > 0; --objects) {
        if (!file.seek(qint64(at)))
            return;
        const QByteArray object = file.read(24);
        // A short read gives size 0 and ends the walk below; sizes under 24 could not even cover
        // the object's own GUID and size field.
        const quint64 size = object.size() == 24 ? qFromLittleEndian<quint64>(object.constData() + 16) : 0;
        if (size < 24 || at + size > headerEnd)
            return;
        const QByteArray guid = object.left(16);
        if (guid == kHeaderExtension) {
            extensionFirst = true;
        } else if (guid == kExtendedContentDescription) {
            if (!extensionFirst)
                return; // TagLib's order is the writer's already
            // The GUID and size are already read, so the file stands at the body, 24 bytes shorter
            // than the object.
            const QHash<QString, int> counts = countsOfDescriptors(file.read(qint64(size - 24)));
            for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
                const TagLib::String name = TagFieldConversions::tagText(it.key());
                const TagLib::ASF::AttributeList values = tag->attribute(name);
                const int first = it.value();
                // With no values beyond the content description's there is nothing to move; this
                // also keeps the unsigned subtractions below from wrapping.
                if (int(values.size()) <= first)
                    continue;
                // The header extension's values came first, then these.
                TagLib::ASF::AttributeList ordered;
                // With Rock, Pop, Jazz and first 1, this loop takes Jazz and the next one Rock and
                // Pop.
                for (unsigned i = values.size() - unsigned(first); i < values.size(); ++i)
                    ordered.append(values[i]);
                for (unsigned i = 0; i < values.size() - unsigned(first); ++i)
                    ordered.append(values[i]);
                tag->setAttribute(name, ordered);
            }
            return;
        }
        at += size;
    }
}
