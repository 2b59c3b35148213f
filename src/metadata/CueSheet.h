#pragma once
// Albums ripped as one image with a cue sheet: the sheet (a .cue file, or the
// sheet embedded in a FLAC, WavPack or Monkey's Audio image) read with libcue
// into one CueSheetTrack per track, each a source of its own in the queue.
//
// A track runs from its INDEX 01 to the next track's INDEX 01, so the pregap
// (INDEX 00) of a track belongs to the track before it, as the common rippers
// write it. Audio before the first track's INDEX 01 becomes a hidden track
// "00" when it lasts more than two seconds, and is dropped otherwise.

#include "metadata/AudioMetadata.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

struct CueSheetTrack {
    QString sheetPath; // the .cue file, or the image that embeds the sheet
    QString imagePath; // the audio the track is cut from
    int number = 0; // 0 for a hidden track before the first

    // The track's place in the image: CD frames (75 a second) for a sheet's
    // text, samples for a FLAC CUESHEET block. end -1: to the image's end.
    std::int64_t start = 0;
    std::int64_t end = -1;
    bool inSamples = false;

    OptionalText title, performer, songwriter, isrc, genre, comment, date;
    OptionalText albumTitle, albumArtist, catalog;
    OptionalNumber discNumber, discTotal;
    qint64 totalTracks = 0;
    // REM REPLAYGAIN_* lines: the name in capitals and its text.
    QList<QPair<QString, QString>> replayGain;

    // The row's name in the queue and the output's default name: "03 - Title"
    // (the image's name when the track has no title).
    QString displayName() const;
    // The track's first frame and its frame count in the image's decoded
    // audio; the count is -1 for a track that runs to the image's end.
    std::int64_t startFrame(double sampleRate) const;
    std::int64_t frameCount(double sampleRate) const;
    // The sheet's tags over the image's own: what the sheet has replaces,
    // what it lacks stays as the image has it.
    void applyTo(AudioMetadata* record) const;
};

using CueSheetTrackPtr = std::shared_ptr<const CueSheetTrack>;

class CueSheet {
public:
    static bool isCueSheetPath(const QString& path);

    // The tracks of a .cue file. The image a FILE line names is looked for
    // beside the sheet; when it is not there, by the FILE name's base name and
    // then the sheet's own with each of the given extensions. Empty, with a
    // line in the error log, when the sheet cannot be read or no image exists.
    static QList<CueSheetTrackPtr> tracksOfSheetFile(const QString& path, const QStringList& audioExtensions);

    // The tracks of a sheet embedded in an image: a CUESHEET Vorbis comment or
    // CUESHEET block of a FLAC file, the "Cuesheet" APE item of a WavPack or
    // Monkey's Audio file. Empty when the file has none.
    static QList<CueSheetTrackPtr> tracksOfEmbeddedSheet(const QString& imagePath);
    // Whether an image of this kind may hold an embedded sheet.
    static bool mayEmbedSheet(const QString& path);

    // A sheet's text: UTF-8 (with or without byte-order mark), or
    // Windows-1252 where the bytes are not valid UTF-8.
    static QString decodeText(const QByteArray& bytes);

    // The tracks of a sheet's text. Without an embedded image, FILE names
    // resolve beside sheetPath as above; with one, every track is cut from it.
    static QList<CueSheetTrackPtr> tracksOfText(const QString& text, const QString& sheetPath,
                                                const QString& embeddedImage, const QStringList& audioExtensions);
};
