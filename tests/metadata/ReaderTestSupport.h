#pragma once
// Fixture making for the reader tests: short tones made with sox, encoders run
// on them, and the record of a file read through metadataFromFile.

#include "TestSupport.h"

#include "metadata/AudioMetadata.h"
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QtEndian>

namespace brisola::test {

// Runs a reference tool and fails the test when it does not succeed.
inline void mustRun(const QString& program, const QStringList& args)
{
    const CommandResult result = makeFixture(program, args);
    ASSERT_EQ(result.exitCode, 0) << program.toStdString() << ": " << result.err.toStdString();
}

// Half a second of a stereo 44.1 kHz 16-bit sine tone (or what the extra sox
// output options say), written to dir/name.
inline QString makeTone(const QString& dir, const QString& name,
                        const QStringList& format = {"-r", "44100", "-c", "2", "-b", "16"},
                        const QString& seconds = "0.5")
{
    const QString path = dir + "/" + name;
    mustRun("sox", QStringList{"-n"} + format + QStringList{path, "synth", seconds, "sine", "440"});
    return path;
}

// A small image in the given format ("PNG", "JPG"), as bytes.
inline QByteArray imageBytes(int width, int height, const char* format = "PNG")
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Reader tests run with the settings that add nothing to what the reader found.
class ReaderTest : public testing::Test {
protected:
    void SetUp() override
    {
        SettingsStore::standardUserDefaults().resetAll();
        SettingsStore::standardUserDefaults().setBool(false, "readAlbumArtworkFromFile");
        SettingsStore::standardUserDefaults().setBool(false, "fallbackOnFilenameWhenTitleIsMissing");
        for (const char* tool : requiredTools())
            if (!haveTool(tool))
                GTEST_SKIP() << tool << " missing";
        dir = makeTempDir();
    }
    virtual std::vector<const char*> requiredTools() const { return {"sox"}; }

    QString dir;
};

// Integers as the bytes of a file format.
template <class T>
QByteArray bigEndian(T value)
{
    QByteArray out(sizeof(T), '\0');
    qToBigEndian(value, out.data());
    return out;
}
template <class T>
QByteArray littleEndian(T value)
{
    QByteArray out(sizeof(T), '\0');
    qToLittleEndian(value, out.data());
    return out;
}
inline QByteArray be16(std::uint16_t v)
{
    return bigEndian(v);
}
inline QByteArray be32(std::uint32_t v)
{
    return bigEndian(v);
}
inline QByteArray be64(std::uint64_t v)
{
    return bigEndian(v);
}
inline QByteArray le32(std::uint32_t v)
{
    return littleEndian(v);
}
inline QByteArray le64(std::uint64_t v)
{
    return littleEndian(v);
}

inline OptionalText text(const char* value)
{
    return QString::fromUtf8(value);
}

} // namespace brisola::test
