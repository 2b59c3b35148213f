#include "FLACPictureBlock.h"

#include <QtEndian>

namespace {

// Reads big-endian fields from a byte block, failing instead of reading past its end.
class BlockReader {
public:
    explicit BlockReader(const QByteArray& bytes)
        : m_bytes(bytes)
    {
    }

    bool readUInt32(std::uint32_t* value)
    {
        if (remaining() < 4)
            return false;
        *value = qFromBigEndian<quint32>(m_bytes.constData() + m_offset);
        m_offset += 4;
        return true;
    }

    // A length-prefixed byte run; the length must fit in what is left.
    bool readBlock(QByteArray* block)
    {
        std::uint32_t length = 0;
        if (!readUInt32(&length) || length > remaining())
            return false;
        *block = m_bytes.mid(m_offset, qsizetype(length));
        m_offset += qsizetype(length);
        return true;
    }

private:
    qsizetype remaining() const { return m_bytes.size() - m_offset; }

    const QByteArray& m_bytes;
    qsizetype m_offset = 0;
};

} // namespace

std::optional<FLACPictureBlock> FLACPictureBlock::parse(const QByteArray& bytes)
{
    BlockReader reader(bytes);
    FLACPictureBlock block;
    QByteArray mimeType;
    QByteArray description;
    if (!reader.readUInt32(&block.pictureType) || !reader.readBlock(&mimeType) || !reader.readBlock(&description)
        || !reader.readUInt32(&block.width) || !reader.readUInt32(&block.height)
        || !reader.readUInt32(&block.colorDepth) || !reader.readUInt32(&block.numColors)
        || !reader.readBlock(&block.data))
        return std::nullopt;
    // The format defines the MIME type as printable ASCII and the description as UTF-8.
    block.mimeType = QString::fromLatin1(mimeType);
    block.description = QString::fromUtf8(description);
    return block;
}
