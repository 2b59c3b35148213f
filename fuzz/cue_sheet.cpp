// Cue sheets on arbitrary bytes: the text's decoding (UTF-8 with or without
// byte-order mark, else Windows-1252), libcue's parse, our own reading of the
// REM lines, the lookup of the images FILE lines name (beside the sheet, by
// base name, by the sheet's name with each audio extension), and every
// track's fields. The same text is read again as a sheet embedded in an image.
#include "FuzzSupport.h"

#include "platform/ErrorLog.h"

#include "metadata/AudioMetadata.h"
#include "metadata/CueSheet.h"

namespace {

void walk(const QList<CueSheetTrackPtr>& tracks)
{
    for (const CueSheetTrackPtr& track : tracks) {
        (void)track->displayName();
        for (double rate : {44100.0, 2822400.0, 1.0})
            if (track->frameCount(rate) < -1 || track->startFrame(rate) < 0)
                __builtin_trap();
        AudioMetadata record;
        track->applyTo(&record);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::initialize();
    // The log keeps every line of a process: one input's lines are enough.
    ErrorLog::sharedLog().clear();
    static const QString folder = [] {
        const QString path = fuzz::scratchFolder() + QStringLiteral("/sheets");
        QDir().mkpath(path);
        // Images for the FILE lines of the seeds to find, by full name and by
        // base name with another extension.
        for (const char* name : {"image.wav", "image.flac", "Album.ape", "sheet.wv", "Ünïcödé.flac"}) {
            QFile image(path + QLatin1Char('/') + QString::fromUtf8(name));
            if (image.open(QIODevice::WriteOnly))
                image.write("RIFF");
        }
        return path;
    }();
    const QString sheet = folder + QStringLiteral("/sheet.cue");
    {
        QFile file(sheet);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const QStringList extensions = {QStringLiteral("flac"), QStringLiteral("wav"), QStringLiteral("ape"),
                                    QStringLiteral("wv")};
    walk(CueSheet::tracksOfSheetFile(sheet, extensions));
    const QString text = CueSheet::decodeText(fuzz::bytes(data, size));
    walk(CueSheet::tracksOfText(text, folder + QStringLiteral("/image.flac"), folder + QStringLiteral("/image.flac"),
                                extensions));
    return 0;
}
