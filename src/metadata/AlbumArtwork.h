#pragma once
// The picture a metadata record carries: the image file's bytes as they came
// (never re-encoded), what is derived from them (MIME type, pixel size, byte
// size, MD5) and what tags store beside a picture (type, description, file
// name). Built by one thread (the setters are for the factories and readers
// that make it), then shared by reference between records and threads as
// AlbumArtworkPtr, a pointer to const: nothing changes an artwork once it is
// shared, so it needs no lock.

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <cstdint>
#include <memory>

class AudioMetadata;

class AlbumArtwork {
public:
    AlbumArtwork(); // artworkType 3, everything else absent or 0

    // The largest artwork file that is read (64 MB).
    static constexpr qint64 kMaximumFileBytes = qint64(64) << 20;
    // A regular file of at most kMaximumFileBytes; none otherwise (logged).
    static std::shared_ptr<AlbumArtwork> albumArtworkFromFile(const QString& path);
    // Local (file:) URLs only; any other URL gives none.
    static std::shared_ptr<AlbumArtwork> albumArtworkFromURL(const QUrl& url);
    // An artwork of bytes from elsewhere (a drop, the clipboard); none when
    // they do not decode as an image.
    static std::shared_ptr<AlbumArtwork> albumArtworkFromBytes(const QByteArray& data,
                                                               const QString& fileName = QString());

    // An artwork every player shows, from a picture's bytes: JPEG and PNG
    // as they are, any other image the installed image readers decode
    // (BMP, GIF, WebP, TIFF, ...) converted to PNG. None, with the reason,
    // when the bytes are empty or no image.
    static std::shared_ptr<AlbumArtwork> artworkForPlayers(const QByteArray& data, QString* reason = nullptr);

    // Stores the bytes and recomputes width, height, dataSize, mimeType, md5.
    void setData(const QByteArray& data);
    QByteArray data() const;

    std::int32_t artworkType() const;
    void setArtworkType(std::int32_t type);
    QString mimeType() const;
    void setMimeType(const QString& type);
    QString comments() const; // null: none
    void setComments(const QString& comments);
    QString originalFilename() const; // null: none
    void setOriginalFilename(const QString& name);

    qint64 dataSize() const;
    std::int64_t width() const;
    std::int64_t height() const;
    QString md5() const;

    QString dimensions() const; // "%ld x %ld"
    QString description() const { return mimeType(); }
    QString stringValue() const { return md5(); }

    // Writes the bytes to path atomically; false on failure.
    bool writeToFile(const QString& path) const;

    // Archive form (clipboard): "artworkType", "data", "originalFilename", "comments".
    QVariantMap archive() const;
    static std::shared_ptr<AlbumArtwork> fromArchive(const QVariantMap& archive);

    // The program's own clipboard type, and the TIFF rendering offered beside it.
    static const QString kPasteboardType;
    static const QString kTIFFPasteboardType;
    QByteArray tiffRepresentation() const; // empty when the data are no image

    // Clipboard: offered as the own type (the archive, serialized) and TIFF;
    // read back from the own type only.
    static QStringList writableTypesForPasteboard();
    static QStringList readableTypesForPasteboard();
    QByteArray pasteboardPropertyListForType(const QString& type) const;
    static std::shared_ptr<AlbumArtwork> fromPasteboardPropertyList(const QByteArray& bytes, const QString& type);

    // The MIME type guessed from the first byte of data.
    static QString mimeTypeForData(const QByteArray& data);

    // Byte-block utilities.
    static QString MD5(const QByteArray& data);
    static QByteArray dataFromBase64String(const QString& text);

private:
    std::int32_t m_artworkType = 3;
    QString m_originalFilename;
    QString m_comments;
    QByteArray m_data;
    std::int64_t m_width = 0;
    std::int64_t m_height = 0;
    QString m_mimeType;
    QString m_md5;
};

using AlbumArtworkPtr = std::shared_ptr<const AlbumArtwork>;
Q_DECLARE_METATYPE(AlbumArtworkPtr)
