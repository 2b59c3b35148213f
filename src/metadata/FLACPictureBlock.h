#pragma once
// A FLAC picture metadata block (the form Ogg files carry Base64-encoded in
// METADATA_BLOCK_PICTURE): picture type, MIME type, description, pixel facts
// and the image bytes. Every length field is checked against the bytes that
// are really there before anything is taken, so a forged length can neither
// read past the block nor make us allocate what it claims.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

class FLACPictureBlock {
public:
    std::uint32_t pictureType = 0;
    QString mimeType;
    QString description;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t colorDepth = 0;
    std::uint32_t numColors = 0;
    QByteArray data;

    // None when the bytes do not hold a whole block.
    static std::optional<FLACPictureBlock> parse(const QByteArray& bytes);
};
