/*
 * Builds artworks from raw bytes, a file, a local URL, an archive map or clipboard data, and turns
 * them back into a file, a map or clipboard data. The URL route ends in the file route and that in
 * the byte route, so one decode test decides for all three. Every factory here fills a new object
 * through setData, the one place where the bytes change together with the size, MIME type and MD5
 * derived from them. setMimeType can replace the derived type, but only until setData next takes
 * other bytes.
 */
#include "AlbumArtwork.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "platform/ErrorLog.h"
#include "platform/FilePlacement.h"
#include "platform/PictureReader.h"
#include "platform/SettingsStore.h"

// Compared when writing and when reading the clipboard, so both sides depend on this one spelling.
const QString AlbumArtwork::kPasteboardType = QStringLiteral("application/x-brisola-album-artwork");
const QString AlbumArtwork::kTIFFPasteboardType = QStringLiteral("image/tiff");

namespace {

} // namespace

AlbumArtwork::AlbumArtwork() = default;

std::shared_ptr<AlbumArtwork> AlbumArtwork::artworkForPlayers(const QByteArray& data, QString* reason)
{
    // Sets the reason only when the caller passed a place for it, and returns nullptr so that each
    // failure is a single return statement.
    const auto fail = [reason](const char* text) {
        if (reason)
            *reason = QString::fromLatin1(text);
        return nullptr;
    };
    if (data.isEmpty())
        return fail("the picture is empty");
    const auto picture = PictureReader::read(data);
    if (!picture)
        return fail("the data are no image");
    auto artwork = std::make_shared<AlbumArtwork>();
    // The format the reader found decides, not a file name or a declared type. JPEG and PNG bytes
    // are stored untouched, so nothing is lost by encoding them again.
    if (picture->format == "jpeg" || picture->format == "png") {
        artwork->setData(data);
        // Must follow setData, which overwrites the MIME type with its guess from the first byte.
        artwork->setMimeType(picture->format == "png" ? QStringLiteral("image/png") : QStringLiteral("image/jpeg"));
        return artwork;
    }
    const QByteArray png = PictureReader::convert(data, PictureReader::Encoding::PNG);
    // A picture that could be read may still fail to convert; an empty result is the sign of that.
    if (png.isEmpty())
        return fail("the image could not be converted to PNG");
    artwork->setData(png);
    artwork->setMimeType(QStringLiteral("image/png"));
    return artwork;
}

// The decoded picture serves only as a test here and is dropped; setData reads the bytes again for
// the size. A caller that gives no file name leaves the name null, which archive() then omits.
std::shared_ptr<AlbumArtwork> AlbumArtwork::albumArtworkFromBytes(const QByteArray& data, const QString& fileName)
{
    if (!PictureReader::read(data))
        return nullptr;
    auto artwork = std::make_shared<AlbumArtwork>();
    artwork->setData(data);
    artwork->setOriginalFilename(fileName);
    return artwork;
}

std::shared_ptr<AlbumArtwork> AlbumArtwork::albumArtworkFromFile(const QString& path)
{
    // Only a regular file of a picture's size is read: a FIFO or a device
    // would block or never end, and a huge file would be read for every track.
    const QFileInfo info(path);
    if (!FilePlacement::isRegularFile(path)) {
        ErrorLog::logMessage(QStringLiteral("Artwork file %1 is not a regular file; it was not read.").arg(path));
        return nullptr;
    }
    // The size is tested before the file is opened, so an oversized file costs no read. The shift
    // by 20 in the message turns bytes into MB: 67108864 >> 20 is 64.
    if (info.size() > kMaximumFileBytes) {
        ErrorLog::logMessage(QStringLiteral("Artwork file %1 is larger than %2 MB; it was not read.")
                                 .arg(path)
                                 .arg(kMaximumFileBytes >> 20));
        return nullptr;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    // Asks for one byte more than allowed. A file that grew after the size test then yields
    // 67108865 bytes and is refused, where a read of exactly the limit would pass off its
    // beginning as the whole.
    const QByteArray data = file.read(kMaximumFileBytes + 1);
    if (data.size() > kMaximumFileBytes)
        return nullptr;
    // read() also returns the bytes it got before an error, so without this test a partly read
    // file could pass for a complete one.
    if (file.error() != QFileDevice::NoError)
        return nullptr;
    return albumArtworkFromBytes(data, QFileInfo(path).fileName());
}

std::shared_ptr<AlbumArtwork> AlbumArtwork::albumArtworkFromURL(const QUrl& url)
{
    // Only local files are read; nothing is fetched from the network.
    if (!url.isLocalFile())
        return nullptr;
    return albumArtworkFromFile(url.toLocalFile());
}

// Takes the bytes and everything derived from them as one step. Bytes that do not decode are still
// stored, with width and height 0.
void AlbumArtwork::setData(const QByteArray& data)
{
    // Skips the decoding and hashing when the same buffer is set again; a type given through
    // setMimeType then stays. The MD5 test makes the first call do its work even for empty data,
    // which would otherwise count as shared with the empty m_data and leave the type and digest
    // unset.
    if (!m_md5.isEmpty() && m_data.isSharedWith(data))
        return;
    // All values are computed before a member changes, so an exception on the way leaves the
    // artwork as it was.
    const auto picture = PictureReader::read(data);
    const QString mime = mimeTypeForData(data);
    const QString digest = MD5(data);
    m_data = data;
    m_width = picture ? picture->width : 0;
    m_height = picture ? picture->height : 0;
    m_mimeType = mime;
    m_md5 = digest;
}

QByteArray AlbumArtwork::data() const
{
    return m_data;
}

std::int32_t AlbumArtwork::artworkType() const
{
    return m_artworkType;
}

void AlbumArtwork::setArtworkType(std::int32_t type)
{
    m_artworkType = type;
}

QString AlbumArtwork::mimeType() const
{
    return m_mimeType;
}

void AlbumArtwork::setMimeType(const QString& type)
{
    m_mimeType = type;
}

QString AlbumArtwork::comments() const
{
    return m_comments;
}

void AlbumArtwork::setComments(const QString& comments)
{
    m_comments = comments;
}

QString AlbumArtwork::originalFilename() const
{
    return m_originalFilename;
}

void AlbumArtwork::setOriginalFilename(const QString& name)
{
    m_originalFilename = name;
}

// Taken from the bytes on each call, so there is no stored size to keep in step.
qint64 AlbumArtwork::dataSize() const
{
    return m_data.size();
}

std::int64_t AlbumArtwork::width() const
{
    return m_width;
}

std::int64_t AlbumArtwork::height() const
{
    return m_height;
}

QString AlbumArtwork::md5() const
{
    return m_md5;
}

QString AlbumArtwork::dimensions() const
{
    // The casts match %lld on platforms where std::int64_t is long. A picture of 600 by 400 pixels
    // gives "600 x 400", an undecodable one "0 x 0".
    return QString::asprintf("%lld x %lld", static_cast<long long>(width()), static_cast<long long>(height()));
}

bool AlbumArtwork::writeToFile(const QString& path) const
{
    const QByteArray bytes = data();
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failure before
    // that leaves an existing file at path untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// Holds only what cannot be derived: size, MIME type and MD5 are left out because fromArchive gets
// them again through setData. A type set by hand is therefore not carried over.
QVariantMap AlbumArtwork::archive() const
{
    QVariantMap archive;
    archive.insert(QStringLiteral("artworkType"), int(artworkType()));
    archive.insert(QStringLiteral("data"), data());
    const QString name = originalFilename();
    // Null means absent and gets no entry; an empty but non-null name is kept.
    if (!name.isNull())
        archive.insert(QStringLiteral("originalFilename"), name);
    const QString text = comments();
    if (!text.isNull())
        archive.insert(QStringLiteral("comments"), text);
    return archive;
}

// Returns an object for any map. Without a "data" entry the bytes are empty, the size is 0 x 0 and
// the MIME type is "unknown".
std::shared_ptr<AlbumArtwork> AlbumArtwork::fromArchive(const QVariantMap& archive)
{
    auto artwork = std::make_shared<AlbumArtwork>();
    artwork->setArtworkType(
        std::int32_t(SettingsStore::integerFromValue(archive.value(QStringLiteral("artworkType")))));
    artwork->setData(archive.value(QStringLiteral("data")).toByteArray());
    const QVariant name = archive.value(QStringLiteral("originalFilename"));
    // A missing key gives an invalid variant, whose type is not QString, so the field stays null
    // instead of becoming empty text.
    if (name.typeId() == QMetaType::QString)
        artwork->setOriginalFilename(name.toString());
    const QVariant text = archive.value(QStringLiteral("comments"));
    if (text.typeId() == QMetaType::QString)
        artwork->setComments(text.toString());
    return artwork;
}

QStringList AlbumArtwork::writableTypesForPasteboard()
{
    return {kPasteboardType, kTIFFPasteboardType};
}

QStringList AlbumArtwork::readableTypesForPasteboard()
{
    return {kPasteboardType};
}

QByteArray AlbumArtwork::pasteboardPropertyListForType(const QString& type) const
{
    if (type == kPasteboardType) {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        // The reader must use the same stream version; both sides leave it at Qt's default.
        stream << archive();
        return bytes;
    }
    if (type == kTIFFPasteboardType)
        return tiffRepresentation();
    return {};
}

std::shared_ptr<AlbumArtwork> AlbumArtwork::fromPasteboardPropertyList(const QByteArray& bytes, const QString& type)
{
    if (type != kPasteboardType)
        return nullptr;
    QDataStream stream(bytes);
    QVariantMap archive;
    stream >> archive;
    // Truncated or malformed bytes set the stream's status, and the partly filled map is then
    // discarded.
    if (stream.status() != QDataStream::Ok)
        return nullptr;
    return fromArchive(archive);
}

QByteArray AlbumArtwork::tiffRepresentation() const
{
    return PictureReader::convert(data(), PictureReader::Encoding::TIFF);
}

// Looks at one byte only and decodes nothing. BMP ("B") and WebP ("R") therefore give "unknown",
// although the picture reader may open them.
QString AlbumArtwork::mimeTypeForData(const QByteArray& data)
{
    if (data.isEmpty())
        return QStringLiteral("unknown");
    switch (static_cast<unsigned char>(data.at(0))) {
    case 0x47:
        return QStringLiteral("image/gif");
    // TIFF begins with its byte order mark, "II" or "MM", hence two cases.
    case 0x49:
    case 0x4D:
        return QStringLiteral("image/tiff");
    case 0x89:
        return QStringLiteral("image/png");
    case 0xFF:
        return QStringLiteral("image/jpeg");
    default:
        return QStringLiteral("unknown");
    }
}

// The 16 digest bytes become 32 lower-case hexadecimal digits.
QString AlbumArtwork::MD5(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

QByteArray AlbumArtwork::dataFromBase64String(const QString& text)
{
    // Only the bytes of the standard alphabet count; padding, white space,
    // line breaks and every other byte are skipped before decoding.
    const QByteArray bytes = text.toLatin1();
    QByteArray alphabetOnly;
    alphabetOnly.reserve(bytes.size());
    // Characters outside Latin-1 have become "?" by now, which is not in the alphabet, so they
    // drop out too.
    for (const char c : bytes) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/')
            alphabetOnly.append(c);
    }
    // Decoding does not need the padding: "QUI=" is reduced to "QUI" and still gives the two bytes
    // "AB".
    return QByteArray::fromBase64(alphabetOnly);
}
