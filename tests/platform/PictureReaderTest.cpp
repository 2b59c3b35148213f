// Pictures read with FFmpeg: the kind and size of every picture format a
// cover comes in, nothing for what is no picture file, and conversions that
// Qt's own image reader decodes to the same pixels.
#include "platform/PictureReader.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace brisola::test;

namespace {

struct PictureCase {
    const char* name;
    const char* qtFormat; // what Qt writes the test picture as
    QByteArray format; // what the reader names it
};

class Pictures : public ::testing::TestWithParam<PictureCase> { };

TEST_P(Pictures, AreNamedAndMeasuredAndConvertWithTheirPixels)
{
    const PictureCase& c = GetParam();
    // Two blocks of colour that lossy formats keep too.
    QImage image(16, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    for (int y = 0; y < 8; ++y)
        for (int x = 8; x < 16; ++x)
            image.setPixel(x, y, qRgb(250, 10, 20));
    QByteArray bytes;
    if (QByteArray(c.qtFormat) == "GIF") {
        // Qt writes no GIF: ffmpeg makes it from a PNG.
        const QString dir = makeTempDir();
        ASSERT_TRUE(image.save(dir + "/in.png"));
        ASSERT_EQ(run("ffmpeg", {"-v", "error", "-y", "-i", dir + "/in.png", dir + "/out.gif"}).exitCode, 0);
        bytes = readFile(dir + "/out.gif");
    } else {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, c.qtFormat));
    }

    const auto picture = PictureReader::read(bytes);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->format, c.format);
    EXPECT_EQ(picture->width, 16);
    EXPECT_EQ(picture->height, 8);

    for (const auto& [encoding, qtName] :
         {std::pair{PictureReader::Encoding::PNG, "PNG"}, std::pair{PictureReader::Encoding::TIFF, "TIFF"}}) {
        const QByteArray converted = PictureReader::convert(bytes, encoding);
        const QImage back = QImage::fromData(converted, qtName);
        ASSERT_FALSE(back.isNull()) << qtName;
        ASSERT_EQ(back.size(), QSize(16, 8));
        // Every pixel as Qt decodes the source itself: exactly for lossless
        // sources, within the rounding of two JPEG or WebP decoders for lossy ones.
        const QByteArray kind(c.qtFormat);
        const int tolerance = kind == "JPEG" || kind == "WEBP" ? 12 : 0;
        const QImage reference = QImage::fromData(bytes);
        ASSERT_EQ(reference.size(), QSize(16, 8));
        int worst = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                const QRgb a = back.pixel(x, y), b = reference.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        EXPECT_LE(worst, tolerance) << qtName;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Pictures,
                         ::testing::Values(PictureCase{"png", "PNG", "png"}, PictureCase{"jpeg", "JPEG", "jpeg"},
                                           PictureCase{"bmp", "BMP", "bmp"}, PictureCase{"gif", "GIF", "gif"},
                                           PictureCase{"tiff", "TIFF", "tiff"}, PictureCase{"webp", "WEBP", "webp"},
                                           PictureCase{"ppm", "PPM", "ppm"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PictureReader, WhatIsNoPictureFileGivesNothing)
{
    const QString dir = makeTempDir();
    run("sox", {"-n", "-r", "8000", "-c", "1", dir + "/tone.wav", "synth", "0.2", "sine", "300"});
    QByteArray cover;
    {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QBuffer buffer(&cover);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");
    }
    writeFile(dir + "/cover.jpg", cover);
    // An MP3 with a cover inside is a sound file, not a picture.
    run("ffmpeg",
        {"-v", "error", "-y", "-i", dir + "/tone.wav", "-i", dir + "/cover.jpg", "-map", "0", "-map", "1", "-c:v",
         "copy", "-disposition:v", "attached_pic", dir + "/tone.mp3"});
    for (const QByteArray& bytes : {QByteArray(), QByteArray("not an image"), QByteArray(4000, '\0'),
                                    readFile(dir + "/tone.wav"), readFile(dir + "/tone.mp3"), cover.left(40)}) {
        EXPECT_FALSE(PictureReader::read(bytes)) << bytes.left(16).toHex().toStdString();
        EXPECT_TRUE(PictureReader::convert(bytes, PictureReader::Encoding::PNG).isEmpty());
    }
}

} // namespace
