#pragma once
// ReplayGain 2.0 figures as players read them from an MP3: TXXX frames
// REPLAYGAIN_TRACK_GAIN ("-6.54 dB"), REPLAYGAIN_TRACK_PEAK ("0.987654") and
// the two album ones, and the same items in an APE tag. Measured figures
// replace whatever ReplayGain frames a tag carried before.

#include <QString>

#include <optional>

namespace TagLib {
namespace APE {
class Tag;
}
namespace ID3v2 {
class Tag;
}
} // namespace TagLib

struct ReplayGainValues {
    std::optional<double> trackGain;
    std::optional<double> trackPeak;
    std::optional<double> albumGain;
    std::optional<double> albumPeak;
};

class ReplayGainTags {
public:
    static QString gainText(double gain);
    static QString peakText(double peak);

    // Removes every REPLAYGAIN_* frame (or item) of the tag.
    static void removeAll(TagLib::ID3v2::Tag* tag);
    static void removeAll(TagLib::APE::Tag* tag);
    // Sets the figures present in values, each in place of an older frame of its name.
    static void apply(TagLib::ID3v2::Tag* tag, const ReplayGainValues& values);
    static void apply(TagLib::APE::Tag* tag, const ReplayGainValues& values);

    // Sets a TXXX frame of the given description in place of an older one.
    static void setUserText(TagLib::ID3v2::Tag* tag, const QString& description, const QString& text);

    // Adds the figures to the tags of a finished MP3 file in place: to its
    // ID3v2 tag and to its APE tag, each when asked for (an ID3v2 tag is made
    // when the file has none; an APE tag only where there is one). False when
    // the file cannot be read or saved. Tagging thread only (TagLib's shared state).
    static bool addToMP3File(const QString& path, const ReplayGainValues& values, int id3v2MajorVersion, bool intoID3v2,
                             bool intoAPE);
};
