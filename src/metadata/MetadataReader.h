#pragma once
// The readers behind AudioMetadata::metadataFromFile: one per source family,
// each taking a path and returning a new record with the fixed kind and format
// texts of its family, and the tags and audio properties that TagLib finds
// when it can read the file. A reader never throws for a file it cannot read;
// metadataFromFile catches whatever else goes wrong.

#include "metadata/AudioMetadata.h"

#include <QString>

class MetadataReader {
public:
    // The reader for a lower-case extension (the Ogg family by the stream's
    // first packet); an extension in no family goes to the platform file info.
    static AudioMetadataPtr readerResultForFile(const QString& path);

    static AudioMetadataPtr metadataFromFLACFile(const QString& path);
    static AudioMetadataPtr metadataFromOggFLACFile(const QString& path);
    static AudioMetadataPtr metadataFromOggVorbisFile(const QString& path);
    static AudioMetadataPtr metadataFromOggSpeexFile(const QString& path);
    static AudioMetadataPtr metadataFromOpusFile(const QString& path);
    static AudioMetadataPtr metadataFromWMAFile(const QString& path);
    static AudioMetadataPtr metadataFromMP3File(const QString& path);
    static AudioMetadataPtr metadataFromMP4File(const QString& path);
    static AudioMetadataPtr metadataFromAIFFFile(const QString& path);
    static AudioMetadataPtr metadataFromWAVEFile(const QString& path);
    static AudioMetadataPtr metadataFromMonkeysAudioFile(const QString& path);
    static AudioMetadataPtr metadataFromTrueAudioFile(const QString& path);
    static AudioMetadataPtr metadataFromDSDFile(const QString& path);
    static AudioMetadataPtr metadataFromWavPackFile(const QString& path);
    static AudioMetadataPtr metadataFromMusepackFile(const QString& path);
    static AudioMetadataPtr metadataFromModFile(const QString& path);
    static AudioMetadataPtr metadataFromPlatformFile(const QString& path);

    // What every record gets after its reader: location, size and date, the
    // artwork file beside the source, the title from the file name.
    static void addCommonInfo(const QString& path, AudioMetadata* metadata);
};
