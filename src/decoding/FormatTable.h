#pragma once
// The one table of source formats: for each extension a source may have, the
// decoder class that reads its audio, the metadata reader that reads its tags,
// and whether its content decides instead (the Ogg family, by the first packet
// of the stream). The decoder factory, the metadata reader and the queue's
// intake all read it, so a new format is one row here plus its decoder and
// reader.

#include <QString>
#include <QStringList>

#include <vector>

class FormatTable {
public:
    // The decoder class of a format. Platform: the platform audio-file
    // decoder, with the FFmpeg decoder as its fall-back.
    enum class Decoder {
        FLAC,
        FFmpeg,
        MonkeysAudio,
        Musepack,
        WavPack,
        TrueAudio,
        Module,
        DSD,
        OggVorbis,
        OggFLAC,
        OggSpeex,
        OggOpus,
        UnknownOgg,
        Platform,
    };
    // The metadata reader of a format. UnknownOgg: an Ogg file of no codec
    // we know, which has no record to read.
    enum class Reader {
        FLAC,
        FFmpeg,
        WMA,
        MP3,
        MP4,
        AIFF,
        WAVE,
        MonkeysAudio,
        TrueAudio,
        WavPack,
        Musepack,
        Module,
        DSD,
        OggVorbis,
        OggFLAC,
        OggSpeex,
        OggOpus,
        UnknownOgg,
        Platform,
    };
    struct Format {
        Decoder decoder;
        Reader reader;
    };

    // One row of the table: the extensions of one format and its classes.
    // oggByContent: the decoder and reader are chosen by the first packet.
    struct Row {
        QStringList extensions;
        Decoder decoder;
        Reader reader;
        bool oggByContent = false;
    };
    // The rows, in the order of acceptedFileExtensions (for tests that walk
    // every format).
    static const std::vector<Row>& rows();

    // The format of the file at path, by the lower-cased text after the last
    // dot of its name; for the Ogg family by its first packet (oggStreamType,
    // whose BrisolaException passes through). Any other extension, or none:
    // the platform's decoder and reader.
    static Format formatOfFile(const QString& path);

    // Every extension the table lists, in its order: the files the queue takes.
    static const QStringList& acceptedFileExtensions();
};
