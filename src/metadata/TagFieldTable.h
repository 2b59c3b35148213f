#pragma once
// The one table of tag fields that taggers and players agree on: for each
// field its name in Vorbis comments (the name the record's extra fields are
// kept under), its spellings in APE tags, MP4 atoms and Windows Media
// attributes, and the ID3v2 frame it is written to. The readers of every
// family look their names up here; the writers take the frames from here.
// A text field that is not in the table is carried under its own name (a
// TXXX frame in ID3v2).

#include "AudioMetadata.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class TagFieldTable {
public:
    enum Family { Vorbis, APE, MP4, ASF, ID3v2 };

    struct Field {
        const char* name; // Vorbis comment name
        bool multiValued;
        bool inRecord; // one of the record's own fields (it is not an extra field)
        const char* ape; // spellings separated by "|", the first is the one written
        const char* mp4;
        const char* asf;
        const char* id3v2; // frame ID, "TXXX:description" or "UFID:owner"
    };

    static const std::vector<Field>& fields();

    // The field a family's name stands for (names compare without regard to case).
    static const Field* fieldForName(Family family, const QString& name);
    // The field a TXXX description stands for: the table's description or its Vorbis name.
    static const Field* fieldForUserTextDescription(const QString& description);
    // The field written to an ID3v2 frame ID.
    static const Field* fieldForFrameID(const QString& frameID);

    // APE cover items by picture type: "Cover Art (Front)", "Cover Art (Back)", ...
    static QString apeCoverKey(int artworkType);
    static int apeCoverType(const QString& key); // -1: no cover item

    // Names of encoder, gapless-playback, loudness-of-another-codec and
    // embedded-picture data: they describe the source's own coding and are
    // not carried into a new file.
    static bool isTechnicalName(const QString& name);

    // A text field of a source tag that the record's own fields do not hold:
    // kept in the record's extra fields under the table's name (or its own
    // name), unless an earlier tag already gave it. The values of a
    // multi-valued field are kept as a list; empty values are dropped.
    static void addExtraField(AudioMetadata* metadata, Family family, const QString& name, const QStringList& values);
};
