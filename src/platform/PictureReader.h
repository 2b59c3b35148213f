#pragma once
// Pictures (cover art) read and converted with FFmpeg's image decoders and
// encoders: what kind of picture some bytes are and its size, and the same
// picture as PNG or TIFF. The layers below the desktop window use this
// instead of Qt's image classes, so that the command-line program does not
// load Qt's graphical library at all. Safe from every thread.

#include <QByteArray>

#include <optional>

class PictureReader {
public:
    struct Picture {
        // Qt's name for the kind: "jpeg", "png", "bmp", "gif", "tiff",
        // "webp", "ppm", ...; FFmpeg's codec name for a rarer one.
        QByteArray format;
        int width = 0;
        int height = 0;
    };

    // What the bytes are, when they hold a picture that decodes; none
    // otherwise (also for sound or video that FFmpeg would read).
    static std::optional<Picture> read(const QByteArray& data);

    enum class Encoding { PNG, TIFF };
    // The picture encoded anew, losslessly from what was decoded; empty when
    // the bytes are no picture that decodes.
    static QByteArray convert(const QByteArray& data, Encoding encoding);
};
