// brisola-probe: the decoder and metadata engine seen from the command line,
// for tests and benchmarks.
//
//   brisola-probe --pcm OUT.wav FILE   decode FILE and write the PCM as WAV
//   brisola-probe --format FILE        print the decode format as JSON
//   brisola-probe --metadata FILE      print the metadata record as JSON
//   with a cue sheet (or an image with one inside) and a track number after
//   FILE, the same for that one track

#include "decoding/FormatTable.h"
#include "decoding/QBDecoder.h"
#include "metadata/CueSheet.h"
#include "platform/ErrorLog.h"
#include "platform/Exception.h"
#include "tools/DecoderProbe.h"
#include "tools/MetadataJSON.h"
#include "tools/WaveFileWriter.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: brisola-probe --pcm OUT.wav FILE [TRACK] | --format FILE [TRACK] | --metadata FILE [TRACK]\n");
    return 2;
}

int fail(const QString& message)
{
    std::fprintf(stderr, "brisola-probe: %s\n", message.toLocal8Bit().constData());
    return 1;
}

// The track of a sheet (or of an image's own sheet) by its number; none
// without a number.
CueSheetTrackPtr cueTrack(const QString& path, const QStringList& args, qsizetype at)
{
    if (args.size() <= at)
        return nullptr;
    const int number = args[at].toInt();
    const auto tracks = CueSheet::isCueSheetPath(path)
        ? CueSheet::tracksOfSheetFile(path, FormatTable::acceptedFileExtensions())
        : CueSheet::tracksOfEmbeddedSheet(path);
    for (const auto& track : tracks)
        if (track->number == number)
            return track;
    throw BrisolaException(QStringLiteral("no track %1 in %2").arg(number).arg(path));
}

std::unique_ptr<QBDecoder> openDecoder(const QString& path, const CueSheetTrackPtr& track = nullptr)
{
    auto decoder = QBDecoder::decoderWithFilename(track ? track->imagePath : path);
    if (!decoder)
        throw BrisolaException(QStringLiteral("no decoder for %1").arg(path));
    if (track) {
        const double rate = decoder->decodeFormat().mSampleRate;
        decoder->setFrameRange(track->startFrame(rate), track->frameCount(rate));
    }
    return decoder;
}

int printMetadata(const QString& path, const CueSheetTrackPtr& track)
{
    // The reader never fails: what it could not read is in the error log.
    const AudioMetadataPtr metadata = AudioMetadata::metadataFromFile(track ? track->imagePath : path);
    if (track)
        track->applyTo(metadata.get());
    std::printf("%s\n", metadataAsJSON(*metadata).constData());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);

    // Every line of the error log goes to the standard error stream as well.
    ErrorLog& log = ErrorLog::sharedLog();
    log.addObserver(ErrorLog::kErrorLog, [&log](const QString&) {
        const auto entries = log.errorLog();
        if (!entries.isEmpty())
            std::fprintf(stderr, "%s\n", entries.last().log.toLocal8Bit().constData());
    });

    try {
        if ((args.size() == 3 || args.size() == 4) && args[0] == "--pcm") {
            auto decoder = openDecoder(args[2], cueTrack(args[2], args, 3));
            WaveFileWriter writer(args[1]);
            const bool written =
                writer.open(decoder->decodeFormat())
                && DecoderProbe::pullPCM(
                    *decoder, [&writer](const char* data, qsizetype size) { return writer.append(data, size); })
                && writer.finish();
            if (!written)
                return fail(QStringLiteral("cannot write %1").arg(args[1]));
            return 0;
        }
        if ((args.size() == 2 || args.size() == 3) && args[0] == "--format") {
            auto decoder = openDecoder(args[1], cueTrack(args[1], args, 2));
            std::printf("%s\n", DecoderProbe::formatJSON(*decoder).constData());
            return 0;
        }
        if ((args.size() == 2 || args.size() == 3) && args[0] == "--metadata")
            return printMetadata(args[1], cueTrack(args[1], args, 2));
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    return usage();
}
