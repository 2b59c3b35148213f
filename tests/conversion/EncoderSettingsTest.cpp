/*
 * Checks what EncoderSettings makes of its values: reading them from a dictionary and writing them
 * back, copying, describing, comparing two formats and announcing changes. Objects are built
 * through initWithDictionary, often with just the keys a case needs, and the keys left out then
 * stand at their defaults. The larger tests are tables of rows walked by one loop, so a new rule
 * is mostly a new row.
 */
#include "conversion/EncoderSettings.h"

#include "platform/FourCharCode.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Leaves the bitrate and method open and fixes the rest, both quality values at 8. With method 2
// the text is made from vbrQuality, so mp3(192, 2) reads "VBR Quality 8" and the 192 does not
// show.
EncoderSettingsPtr mp3(int bitrate, int method = EncoderSettings::CBR)
{
    return EncoderSettings::initWithDictionary(QVariantMap{{"enabled", true},
                                                           {"encoderType", 0},
                                                           {"extension", "mp3"},
                                                           {"bitrate", bitrate},
                                                           {"quality", 8},
                                                           {"vbrQuality", 8},
                                                           {"method", method},
                                                           {"mode", 2}});
}

TEST(EncoderSettingsTest, MissingDictionaryGivesAnEmptyMP3Format)
{
    const auto format = EncoderSettings::initWithDictionary(nullptr);
    EXPECT_EQ(format->encoderType(), 0);
    EXPECT_EQ(format->bitrate(), 0);
    EXPECT_EQ(format->bitrateMethod(), 0);
    EXPECT_FALSE(format->enabled());
    EXPECT_FALSE(format->flacVerifyEncoding());
    // The extension is null and not just empty, and settingsDictionary() leaves a null one out.
    // That is why 21 entries remain below, against 22 in the round trip test, where it is set.
    EXPECT_TRUE(format->extension().isNull());
    EXPECT_EQ(format->encodingDescription(), "0.00 kbps CBR");
    EXPECT_EQ(format->outputFormatDescription(), "MP3");
    EXPECT_FALSE(format->settingsDictionary().contains("extension"));
    EXPECT_EQ(format->settingsDictionary().size(), 21);
}

TEST(EncoderSettingsTest, DictionaryNumbersAreRead32BitAndTextConverts)
{
    // The entries take different conversions: the text "320" becomes a number, 0x100000005 loses
    // its upper half and gives 5, and "YES" and 1 become true. 0x63616666 holds the bytes 63 61 66
    // 66, the ASCII codes of c, a, f, f, and so must equal fourCharCode("caff").
    const auto format = EncoderSettings::initWithDictionary(QVariantMap{{"bitrate", "320"},
                                                                        {"quality", qint64(0x100000005)},
                                                                        {"sampleRate", -1},
                                                                        {"fileType", int(0x63616666)},
                                                                        {"enabled", "YES"},
                                                                        {"speexDenoise", 1},
                                                                        {"encoderSetting", 9}});
    EXPECT_EQ(format->bitrate(), 320);
    EXPECT_EQ(format->quality(), 5); // cut to 32 bits
    EXPECT_EQ(format->sampleRate(), -1); // widened with sign
    EXPECT_EQ(format->fileType(), fourCharCode("caff"));
    EXPECT_TRUE(format->enabled());
    EXPECT_TRUE(format->speexDenoise());
    // The dictionary said 9, yet the member stays 0: encoderSetting is not read from a dictionary.
    EXPECT_EQ(format->encoderSetting(), 0);
}

// The members that hold a choice read as one: every number of the format's
// choices as itself (the method's VBR Constrained among them), any other as
// the choice's fallback.
TEST(EncoderSettingsTest, ChoiceMembersReadAsTheirChoices)
{
    // The numbers come from SettingChoices and are not listed here, so a choice added there is
    // tested at once and fails if the member does not take it.
    for (const qint64 method : SettingChoices::formatNumbers("method"))
        EXPECT_EQ(EncoderSettings::initWithDictionary(QVariantMap{{"method", method}})->bitrateMethod(), method);
    for (const qint64 mode : SettingChoices::formatNumbers("mode"))
        EXPECT_EQ(EncoderSettings::initWithDictionary(QVariantMap{{"mode", mode}})->channelMode(), mode);
    for (const qint64 action : SettingChoices::formatNumbers("encoderAction"))
        EXPECT_EQ(EncoderSettings::initWithDictionary(QVariantMap{{"encoderAction", action}})->encoderAction(), action);
    const auto other =
        EncoderSettings::initWithDictionary(QVariantMap{{"method", 7}, {"mode", -1}, {"encoderAction", "9"}});
    EXPECT_EQ(other->bitrateMethod(), EncoderSettings::CBR);
    EXPECT_EQ(other->channelMode(), EncoderSettings::AutomaticChannels);
    EXPECT_EQ(other->encoderAction(), EncoderSettings::Encode);
}

TEST(EncoderSettingsTest, SettingsDictionaryRoundTripsAndCopiesAreIndependent)
{
    // Nearly all values differ from zero and false, so a member that is lost or mixed up on the
    // way back shows in the comparison. A new dictionary key belongs in here too.
    const QVariantMap full{{"enabled", true},
                           {"encoderType", 9},
                           {"extension", "opus"},
                           {"bitrate", 96000},
                           {"bitDepth", 24},
                           {"quality", 7},
                           {"sampleRate", 48000},
                           {"method", 3},
                           {"mode", 1},
                           {"vbrQuality", 4},
                           {"fileType", int(fourCharCode("m4af"))},
                           {"formatID", int(fourCharCode("aac "))},
                           {"formatFlags", 2},
                           {"framesPerPacket", 960},
                           {"flacCompressionLevel", 5},
                           {"flacVerifyEncoding", true},
                           {"encoderAction", 1},
                           {"macCompressionLevel", 3000},
                           {"speexAdaptiveGainControl", true},
                           {"speexDenoise", false},
                           {"speexVoiceActivityDetection", true},
                           {"speexDiscontinuousTransmission", true}};
    // Guards the table itself: a map keeps one entry per key, so a key typed twice above would
    // make it smaller than 22.
    ASSERT_EQ(full.size(), 22);
    const auto format = EncoderSettings::initWithDictionary(full);
    EXPECT_EQ(format->settingsDictionary(), full);

    // encoderSetting lies outside the dictionary, so the 42 is not carried over: the copy has an
    // equal dictionary but starts again at 0.
    format->setEncoderSetting(42);
    const auto copy = format->copy();
    EXPECT_EQ(copy->settingsDictionary(), format->settingsDictionary());
    EXPECT_EQ(copy->encoderSetting(), 0);
    copy->setBitrate(128000);
    EXPECT_EQ(format->bitrate(), 96000);

    // A 64-bit value is stored cut to 32 bits.
    format->setBitrate(qint64(0x100000000) + 7);
    EXPECT_EQ(format->settingsDictionary().value("bitrate"), QVariant(7));
}

TEST(EncoderSettingsTest, DescriptionTexts)
{
    struct Case {
        QVariantMap dictionary;
        // The expected outputFormatDescription(). For encoder types 1 and 5 it depends on the file
        // type and partly on the format ID: m4af with alac reads "Apple Lossless" and with aac
        // "AAC", while caff with alac names the container.
        const char* output;
        QString encoding;
    };
    // LPCM texts are joined from the parts that are not zero: 44100, 16 bits and format flags 2
    // give "44.1kHz 16 bit BE", 24 bits alone give "24 bit LE". Without a bit depth the byte order
    // is dropped as well, and with nothing set "LPCM" remains.
    const int lpcm = int(fourCharCode("lpcm"));
    // The unit of the bitrate depends on the encoder. MP3 prints the number as given, 192 as
    // "192.00 kbps"; Ogg Vorbis, Speex, Opus and type 1 divide by 1000, so 128000 gives "128
    // kbps". A method is also judged by encoder: 3 has a text for Opus but is unknown for Ogg
    // Vorbis, and 1 has one for Speex but not for Opus.
    const Case cases[] = {
        {{{"encoderType", 0}, {"bitrate", 192}}, "MP3", "192.00 kbps CBR"},
        {{{"encoderType", 0}, {"bitrate", 160}, {"method", 1}}, "MP3", "160.00 kbps ABR"},
        {{{"encoderType", 0}, {"method", 2}, {"vbrQuality", 8}}, "MP3", "VBR Quality 8"},
        {{{"encoderType", 2}, {"flacCompressionLevel", 5}}, "FLAC", "Compression Level 5"},
        {{{"encoderType", 3}, {"flacCompressionLevel", 9}}, "Ogg FLAC", "Uncompressed"},
        {{{"encoderType", 4}, {"bitrate", 128000}}, "Ogg Vorbis", "128 kbps CBR"},
        {{{"encoderType", 8}, {"bitrate", 24000}, {"method", 1}}, "Ogg Speex", "24 kbps ABR"},
        {{{"encoderType", 4}, {"method", 2}, {"vbrQuality", 6}}, "Ogg Vorbis", "VBR Quality 6"},
        {{{"encoderType", 4}, {"method", 3}}, "Ogg Vorbis", "*Unknown Settings*"},
        {{{"encoderType", 9}, {"bitrate", 96000}, {"method", 3}}, "Opus", "96 kbps VBR Constrained"},
        {{{"encoderType", 9}, {"bitrate", 64000}, {"method", 2}}, "Opus", "64 kbps VBR"},
        {{{"encoderType", 9}, {"method", 1}}, "Opus", "*Unknown Settings*"},
        {{{"encoderType", 6}, {"macCompressionLevel", 4000}}, "Monkeys Audio", "Compression Level Extra High"},
        {{{"encoderType", 6}, {"macCompressionLevel", 2500}}, "Monkeys Audio", "Compression Level ?"},
        {{{"encoderType", 7}}, "True Audio", "TTA"},
        {{{"encoderType", 1},
          {"fileType", int(fourCharCode("m4af"))},
          {"formatID", int(fourCharCode("aac "))},
          {"bitrate", 256000}},
         "AAC",
         "256.00 kbps"},
        {{{"encoderType", 1},
          {"fileType", int(fourCharCode("3gpp"))},
          {"formatID", int(fourCharCode("aac "))},
          {"bitrate", 64000}},
         "3GP",
         "AAC 64.00 kbps"},
        {{{"encoderType", 1}, {"fileType", int(fourCharCode("m4af"))}, {"formatID", int(fourCharCode("alac"))}},
         "Apple Lossless",
         "m4a"},
        {{{"encoderType", 1}, {"fileType", int(fourCharCode("caff"))}, {"formatID", int(fourCharCode("alac"))}},
         "Core Audio Format",
         "Apple Lossless"},
        {{{"encoderType", 1}, {"fileType", int(fourCharCode("WAVE"))}, {"formatID", int(fourCharCode("ulaw"))}},
         "WAV",
         QString::fromUtf8("\u03bc-Law 2:1")},
        {{{"encoderType", 5}, {"fileType", int(fourCharCode("Sd2f"))}, {"formatID", int(fourCharCode("Qclp"))}},
         "Sound Designer II",
         QString::fromUtf8("Qualcomm PureVoice\u2122")},
        {{{"encoderType", 1},
          {"fileType", int(fourCharCode("AIFF"))},
          {"formatID", lpcm},
          {"bitDepth", 16},
          {"sampleRate", 44100},
          {"formatFlags", 2}},
         "AIFF",
         "LPCM - 44.1kHz 16 bit BE"},
        {{{"encoderType", 1}, {"fileType", int(fourCharCode("NeXT"))}, {"formatID", lpcm}, {"bitDepth", 24}},
         "NeXt/SUN",
         "LPCM - 24 bit LE"},
        {{{"encoderType", 1}, {"fileType", int(fourCharCode("AIFC"))}, {"formatID", lpcm}, {"sampleRate", 48000}},
         "AIFC",
         "LPCM - 48.0kHz"},
        {{{"encoderType", 1}, {"fileType", int(fourCharCode("3gp2"))}, {"formatID", lpcm}}, "3GP2", "LPCM"},
        {{{"encoderType", 1}, {"fileType", 7}, {"formatID", 7}}, "", ""},
        {{{"encoderType", 10}}, "", ""},
    };
    for (const Case& c : cases) {
        const auto format = EncoderSettings::initWithDictionary(c.dictionary);
        SCOPED_TRACE(format->description().toStdString());
        EXPECT_EQ(format->outputFormatDescription(), c.output);
        EXPECT_EQ(format->encodingDescription(), c.encoding);
    }
    EXPECT_EQ(mp3(192)->completeDescription(), "MP3 - 192.00 kbps CBR");
    EXPECT_EQ(mp3(192, 2)->completeDescription(), "MP3 - VBR Quality 8");
}

TEST(EncoderSettingsTest, DescriptionListsEveryFieldOnItsOwnLine)
{
    const QString text = mp3(192)->description();
    EXPECT_TRUE(text.startsWith("\nEnabled: 1\nEncoder Type: 0\nExtension: mp3\nBitrate: 192\nQuality: 8\n"));
    EXPECT_TRUE(text.endsWith("Speex Voice Activity Detection: 0\nSpeex Discontinuous Transmission: 0\n"));
    // The text opens with a newline and each of its 22 lines ends with one: 1 + 22 = 23. A line
    // added to description() changes this number.
    EXPECT_EQ(text.count('\n'), 23);
}

// Which settings make two formats differ depends on the encoder type, the method and the format
// ID. Each row builds two equal formats, changes the second and states whether they still count as
// duplicates.
TEST(EncoderSettingsTest, DuplicateRules)
{
    using Change = std::function<void(EncoderSettings&)>;
    struct Case {
        const char* what;
        QVariantMap base;
        Change change;
        bool duplicate;
    };
    // Without a method this is CBR, so the bitrate counts: 192 against 320 is no duplicate. The
    // quality counts as well, but the extension, the enabled flag and the action do not.
    const QVariantMap mp3Base{{"encoderType", 0}, {"extension", "mp3"}, {"bitrate", 192}, {"quality", 8}};
    // With method 2 the rule turns round: 192 against 320 is still a duplicate, but vbrQuality 4
    // against 2 is not.
    const QVariantMap vbrBase{{"encoderType", 0}, {"method", 2}, {"vbrQuality", 4}, {"bitrate", 192}};
    const QVariantMap flacBase{{"encoderType", 2}, {"extension", "flac"}, {"flacCompressionLevel", 5}};
    const QVariantMap lpcmBase{{"encoderType", 1},
                               {"fileType", int(fourCharCode("WAVE"))},
                               {"formatID", int(fourCharCode("lpcm"))},
                               {"bitDepth", 16}};
    // With this format ID a sample rate of 8000 against none makes no difference, whereas LPCM
    // above goes on to compare its format flags.
    const QVariantMap aaceBase{
        {"encoderType", 1}, {"fileType", int(fourCharCode("m4af"))}, {"formatID", int(fourCharCode("aace"))}};
    // Type 12 has no rules of its own, so equal types are enough and a bitrate of 1 against 0 is
    // still a duplicate. Opus also compares the file type, though its description does not use it:
    // 1 against 0 makes two formats.
    const Case cases[] = {
        {"identical", mp3Base, [](EncoderSettings&) {}, true},
        {"mp3 extension only", mp3Base, [](EncoderSettings& f) { f.setExtension("MP3"); }, true},
        {"mp3 quality", mp3Base, [](EncoderSettings& f) { f.setQuality(2); }, false},
        {"mp3 bitrate", mp3Base, [](EncoderSettings& f) { f.setBitrate(320); }, false},
        {"mp3 enabled and action", mp3Base,
         [](EncoderSettings& f) {
             f.setEnabled(true);
             f.setEncoderAction(1);
         },
         true},
        {"vbr bitrate ignored", vbrBase, [](EncoderSettings& f) { f.setBitrate(320); }, true},
        {"vbr quality", vbrBase, [](EncoderSettings& f) { f.setVbrQuality(2); }, false},
        {"encoder type", mp3Base, [](EncoderSettings& f) { f.setEncoderType(2); }, false},
        {"flac extension", flacBase, [](EncoderSettings& f) { f.setExtension("fla"); }, false},
        {"flac bitrate ignored", flacBase, [](EncoderSettings& f) { f.setBitrate(5); }, true},
        {"lpcm flags", lpcmBase, [](EncoderSettings& f) { f.setFormatFlags(2); }, false},
        {"lpcm file type", lpcmBase, [](EncoderSettings& f) { f.setFileType(fourCharCode("AIFF")); }, false},
        {"aace compares nothing more", aaceBase, [](EncoderSettings& f) { f.setSampleRate(8000); }, true},
        {"unknown family", {{"encoderType", 12}}, [](EncoderSettings& f) { f.setBitrate(1); }, true},
        {"opus then platform rules",
         {{"encoderType", 9}, {"bitrate", 64000}},
         [](EncoderSettings& f) { f.setFileType(1); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two objects are needed because the change is made in place on b, while a has to keep the
        // base values.
        const auto a = EncoderSettings::initWithDictionary(c.base);
        const auto b = EncoderSettings::initWithDictionary(c.base);
        c.change(*b);
        EXPECT_EQ(a->isDuplicateOf(*b), c.duplicate);
    }
}

// Setters of encoding parameters also announce encoderSetting, so one observer on that key hears
// of them all. The enabled flag, the action and the Speex switches announce just their own key.
TEST(EncoderSettingsTest, EncodingParametersAnnounceEncoderSetting)
{
    using Setter = std::function<void(EncoderSettings&)>;
    struct Case {
        // Names the row and, up to the first comma, also the key to observe, so it has to be
        // spelled exactly like that key.
        const char* what;
        Setter set;
        int notices; // will + did of "encoderSetting" for prior observers
    };
    // No real change is needed for an announcement: the first row sets the bitrate it already has,
    // and "mp3" and type 0 repeat what mp3() gave, yet these rows expect 2 as well.
    const Case cases[] = {
        {"bitrate, same value", [](EncoderSettings& f) { f.setBitrate(f.bitrate()); }, 2},
        {"extension", [](EncoderSettings& f) { f.setExtension("mp3"); }, 2},
        {"encoderType", [](EncoderSettings& f) { f.setEncoderType(0); }, 2},
        {"quality", [](EncoderSettings& f) { f.setQuality(3); }, 2},
        {"sampleRate", [](EncoderSettings& f) { f.setSampleRate(44100); }, 2},
        {"bitrateMethod", [](EncoderSettings& f) { f.setBitrateMethod(2); }, 2},
        {"channelMode", [](EncoderSettings& f) { f.setChannelMode(3); }, 2},
        {"bitDepth", [](EncoderSettings& f) { f.setBitDepth(16); }, 2},
        {"vbrQuality", [](EncoderSettings& f) { f.setVbrQuality(1); }, 2},
        {"fileType", [](EncoderSettings& f) { f.setFileType(1); }, 2},
        {"formatID", [](EncoderSettings& f) { f.setFormatID(1); }, 2},
        {"formatFlags", [](EncoderSettings& f) { f.setFormatFlags(1); }, 2},
        {"framesPerPacket", [](EncoderSettings& f) { f.setFramesPerPacket(1); }, 2},
        {"flacCompressionLevel", [](EncoderSettings& f) { f.setFlacCompressionLevel(1); }, 2},
        {"flacVerifyEncoding", [](EncoderSettings& f) { f.setFlacVerifyEncoding(true); }, 2},
        {"macCompressionLevel", [](EncoderSettings& f) { f.setMacCompressionLevel(1000); }, 2},
        {"enabled", [](EncoderSettings& f) { f.setEnabled(true); }, 0},
        {"encoderSetting", [](EncoderSettings& f) { f.setEncoderSetting(1); }, 0},
        {"encoderAction", [](EncoderSettings& f) { f.setEncoderAction(1); }, 0},
        {"speexDenoise", [](EncoderSettings& f) { f.setSpeexDenoise(true); }, 0},
        {"speexAdaptiveGainControl", [](EncoderSettings& f) { f.setSpeexAdaptiveGainControl(true); }, 0},
        {"speexVoiceActivityDetection", [](EncoderSettings& f) { f.setSpeexVoiceActivityDetection(true); }, 0},
        {"speexDiscontinuousTransmission", [](EncoderSettings& f) { f.setSpeexDiscontinuousTransmission(true); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto format = mp3(192);
        int notices = 0;
        int ownKey = 0;
        // The last argument asks for a call before the change in addition to the one after it, so
        // one announcement counts as 2.
        format->addObserver(
            EncoderSettings::kEncoderSetting, [&](const QString&) { ++notices; }, true);
        // Cuts "bitrate, same value" down to "bitrate". Without the prior flag one set gives one
        // call.
        format->addObserver(QString::fromLatin1(c.what).section(',', 0, 0), [&](const QString&) { ++ownKey; });
        c.set(*format);
        EXPECT_EQ(notices, c.notices);
        // setEncoderSetting() announces nothing, not even its own key. In that row both observers
        // watch the same key and both counts must stay 0.
        EXPECT_EQ(ownKey, QString(c.what) == "encoderSetting" ? 0 : 1);
    }
}

} // namespace
