// Every tag and picture of a source arrives in the MP3 as other players
// read it: sources of each family tagged with mutagen in that family's
// names, converted by brisola-cli, the MP3 read back with mutagen.
#include "CliFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>

using namespace brisola::test;

namespace {

// The interpreter is given by absolute path, so a python3 found earlier in PATH is not used.
// haveMutagen() asks this same interpreter, which keeps its answer valid for the tagging and
// reading scripts.
const QString kPython = QStringLiteral("/usr/bin/python3");

// The source folder and the path are joined at compile time, so BRISOLA_SOURCE_DIR has to expand
// to a string literal. The script is read from the source tree, which must still be there when the
// test runs.
QString fidelityScript()
{
    return QStringLiteral(BRISOLA_SOURCE_DIR "/tests/cli/tag_fidelity.py");
}

bool haveMutagen()
{
    return run(kPython, {"-c", "import mutagen"}).exitCode == 0;
}

// An MP3's ID3v2 tag as mutagen reads it.
struct ReadTag {
    // Stays 0 when the script gives no usable JSON, and so matches neither of the versions 3 and 4
    // the tests ask for.
    int version = 0;
    std::map<QString, QStringList> frames; // mutagen's keys ("TXXX:MOOD", "COMM::eng")
    QJsonArray pictures; // [type, MIME, description, bytes]
};

// Every frame's key as mutagen gives it, pictures and binary frames too.
CommandResult frameKeys(const QString& mp3)
{
    return run(kPython, {"-c", "import mutagen.id3 as id3, sys\nprint(sorted(id3.ID3(sys.argv[1]).keys()))", mp3});
}

// Runs the script in its "read" mode and takes the tag from the JSON on its standard output. The
// exit code is checked with EXPECT because ASSERT cannot be used in a function that returns a
// value. After a failed read the caller may get an empty tag with version 0, so its own
// comparisons fail too.
ReadTag readTag(const QString& mp3)
{
    ReadTag tag;
    const auto read = run(kPython, {fidelityScript(), "read", mp3});
    EXPECT_EQ(read.exitCode, 0) << read.err.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(read.out).object();
    tag.version = json.value("version").toInt();
    const QJsonObject frames = json.value("frames").toObject();
    for (auto it = frames.begin(); it != frames.end(); ++it) {
        QStringList values;
        for (const QJsonValue& value : it.value().toArray())
            values.append(value.toString());
        // A value that is not a JSON string has become an empty string by now, so the script has
        // to give numbers such as "120" as text.
        tag.frames[it.key()] = values;
    }
    tag.pictures = json.value("pictures").toArray();
    return tag;
}

// One source format with the way to make it, tag it and judge its MP3. A new format needs a new
// row in kFamilies; the test body stays as it is.
struct Family {
    // Becomes the last part of the test's name, so it has to be unique among the rows and hold
    // letters, digits and underscores only.
    const char* name;
    const char* extension;
    const char* tagger; // family of tag_fidelity.py
    // A plain function pointer, so the lambdas in the table cannot capture anything. The test
    // relies on the order of the list: the first entry is the program looked up by haveTool(), the
    // last one must be the output path, which is then tagged and converted.
    QStringList (*encode)(const QString& wav, const QString& out); // program and arguments
    bool multiValuesJoined; // an ID3v2.3 source holds "A/B" as one value
    // Pictures as the MP3 carries them: type, MIME, description (nullptr:
    // the source has none, any description unique in the tag). The front
    // cover comes first; the order of the others is the source tag's.
    std::vector<std::tuple<int, const char*, const char*>> pictures;
};

// For the families whose tags keep a picture's type and description. The third picture is made as
// a BMP file but expected as PNG. This has to stay above kFamilies, which copies it: objects of
// one source file are initialised in the order of their definitions.
const std::vector<std::tuple<int, const char*, const char*>> kTypedPictures = {
    {3, "image/png", "Front"}, {4, "image/jpeg", "Back"}, {8, "image/png", "Artist"}};

// The columns follow Family. The rows with the tagger "id3v23" are those that expect joined
// values. The APE rows keep the picture types but state no descriptions, and the MP4 row expects
// type 3 for the first picture and 0 for the two others.
const Family kFamilies[] = {
    {"flac", "flac", "vorbis",
     [](const QString& w, const QString& o) { return QStringList{"flac", "-s", "-f", w, "-o", o}; }, false,
     kTypedPictures},
    {"ogg_vorbis", "ogg", "vorbis",
     [](const QString& w, const QString& o) {
         return QStringList{"oggenc", "-Q", w, "-o", o};
     },
     false, kTypedPictures},
    {"opus", "opus", "vorbis",
     [](const QString& w, const QString& o) {
         return QStringList{"opusenc", "--quiet", w, o};
     },
     false, kTypedPictures},
    {"mp4_alac",
     "m4a",
     "mp4",
     [](const QString& w, const QString& o) {
         // The codec is named because the extension alone would have ffmpeg choose AAC for an .m4a
         // file.
         return QStringList{"ffmpeg", "-v", "error", "-y", "-i", w, "-c:a", "alac", o};
     },
     false,
     {{3, "image/png", nullptr}, {0, "image/jpeg", nullptr}, {0, "image/png", nullptr}}},
    {"wavpack_ape",
     "wv",
     "ape",
     [](const QString& w, const QString& o) { return QStringList{"wavpack", "-q", "-y", w, "-o", o}; },
     false,
     {{3, "image/png", nullptr}, {4, "image/jpeg", nullptr}, {8, "image/png", nullptr}}},
    {"wma", "wma", "asf",
     [](const QString& w, const QString& o) {
         return QStringList{"ffmpeg", "-v", "error", "-y", "-i", w, "-c:a", "wmav2", o};
     },
     false, kTypedPictures},
    {"trueaudio_ape",
     "tta",
     "ape",
     [](const QString& w, const QString& o) {
         return QStringList{"ffmpeg", "-v", "error", "-y", "-i", w, "-c:a", "tta", o};
     },
     false,
     {{3, "image/png", nullptr}, {4, "image/jpeg", nullptr}, {8, "image/png", nullptr}}},
    {"mp3_id3v23", "mp3", "id3v23",
     [](const QString& w, const QString& o) {
         return QStringList{"lame", "--quiet", w, o};
     },
     true, kTypedPictures},
    {"mp3_id3v24", "mp3", "id3v24",
     [](const QString& w, const QString& o) {
         return QStringList{"lame", "--quiet", w, o};
     },
     false, kTypedPictures},
    {"wav", "wav", "id3v24",
     [](const QString& w, const QString& o) {
         // The tone is a WAV already. Copying it with a program lets this row pass through the
         // same tool check and run as the real encoders.
         return QStringList{"cp", w, o};
     },
     false, kTypedPictures},
    {"aiff", "aiff", "id3v23",
     [](const QString& w, const QString& o) {
         return QStringList{"sox", w, o};
     },
     true, kTypedPictures},
};

// The frames every output carries, as mutagen names them, with their values.
std::map<QString, QStringList> expectedFrames(int version, bool multiValuesJoined)
{
    // Gives the expected form of a field with several values. "Art1" and "Art2" are the one value
    // "Art1/Art2" in any ID3v2.3 output. In ID3v2.4 they are two values when the source is FLAC,
    // but still "Art1/Art2" when the source was ID3v2.3 and held them joined.
    const auto multi = [&](QStringList values) {
        return version == 3 || multiValuesJoined ? QStringList{values.join("/")} : values;
    };
    // The test compares in both directions, so this list has to be complete: a frame the converter
    // writes beyond these fails as well. TENC is missing here because the test checks and removes
    // it first.
    return {
        {"TIT2", {QStringLiteral("Τίτλος")}},
        {"TPE1", multi({"Art1", "Art2"})},
        {"TPE2", multi({"AlbArt1", "AlbArt2"})},
        {"TALB", {"Album"}},
        {"TRCK", {"3/12"}},
        {"TPOS", {"1/2"}},
        // The full date in both versions (TYER and TDAT in ID3v2.3, which
        // mutagen reads as TDRC); ID3v2.3's original date holds a year only.
        {"TDRC", {"2004-05-06"}},
        {"TDOR", {version == 3 ? "1999" : "1999-12-31"}},
        {"TCON", multi({"Rock", "Pop"})},
        {"TCOM", multi({"Comp1", "Comp2"})},
        {"TEXT", {"Lyricist"}},
        {"TPE3", {"Conductor"}},
        {"TPE4", {"Remixer"}},
        {"TIT1", {"Grouping"}},
        {"COMM::eng", {"Comment"}},
        {"USLT::eng", {"La la la"}},
        {"TCMP", {"1"}},
        {"TBPM", {"120"}},
        {"TKEY", {"Am"}},
        {"TSRC", {"USRC17607839"}},
        {"TPUB", {"Label"}},
        {"TXXX:CATALOGNUMBER", {"CAT-1"}},
        {"TXXX:BARCODE", {"0123456789012"}},
        {"TMED", {"CD"}},
        {"TCOP", {"(c) 2004"}},
        {"TSOT", {"Title, The"}},
        {"TSOP", {"Art1, The"}},
        {"TSO2", {"AlbArt1, The"}},
        {"TSOA", {"Album, The"}},
        {"TSOC", {"Comp1, The"}},
        {"TXXX:REPLAYGAIN_TRACK_GAIN", {"-6.50 dB"}},
        {"TXXX:REPLAYGAIN_TRACK_PEAK", {"0.988"}},
        {"TXXX:REPLAYGAIN_ALBUM_GAIN", {"-7.25 dB"}},
        {"TXXX:REPLAYGAIN_ALBUM_PEAK", {"0.999"}},
        {"UFID:http://musicbrainz.org", {"mb-track"}},
        {"TXXX:MusicBrainz Release Track Id", {"mb-reltrack"}},
        {"TXXX:MusicBrainz Album Id", {"mb-album"}},
        {"TXXX:MusicBrainz Artist Id", multi({"mb-artist-1", "mb-artist-2"})},
        {"TXXX:MusicBrainz Album Artist Id", multi({"mb-albumartist-1", "mb-albumartist-2"})},
        {"TXXX:MusicBrainz Release Group Id", {"mb-group"}},
        {"TXXX:MOOD", {"Happy"}},
    };
}

// The parameter comes in through WithParamInterface because CliFixture already brings GoogleTest's
// Test class; TestWithParam would add it a second time.
class TagFidelity : public CliFixture, public ::testing::WithParamInterface<Family> { };

// Makes and tags one source, then converts it once for each ID3v2 version. Each output is checked
// for its version, for problems mp3val reports, for its exact set of frames and for its pictures.
TEST_P(TagFidelity, EveryFieldAndPictureArrivesForBothID3v2Versions)
{
    const Family& family = GetParam();
    if (!haveMutagen())
        GTEST_SKIP() << "needs python3-mutagen";
    // The command is put together before any file exists, because its first entry tells which tool
    // the test needs. The source is named Song in every family, so the output is always Song.mp3.
    const QStringList encode = family.encode(m_root + "/tone.wav", m_in + "/Song." + family.extension);
    if (!haveTool(encode.first()))
        GTEST_SKIP() << "needs " << encode.first().toStdString();

    ASSERT_EQ(
        makeFixture("sox",
                    {"-n", "-r", "44100", "-c", "2", "-b", "16", m_root + "/tone.wav", "synth", "1", "sine", "440"})
            .exitCode,
        0);
    const auto encoded = run(encode.first(), encode.mid(1));
    ASSERT_EQ(encoded.exitCode, 0) << encoded.err.toStdString();
    writeFile(m_root + "/front.png", encodedImage(6, 6, "PNG", Qt::red));
    writeFile(m_root + "/back.jpg", encodedImage(7, 7, "JPEG", Qt::green));
    // The formats differ on purpose: PNG and JPEG are expected to keep their MIME type, while this
    // BMP is expected as image/png.
    writeFile(m_root + "/artist.bmp", encodedImage(8, 8, "BMP", Qt::blue));
    const QString source = encode.last();
    const auto tagged = run(kPython,
                            {fidelityScript(), "tag", family.tagger, source, m_root + "/front.png",
                             m_root + "/back.jpg", m_root + "/artist.bmp"});
    ASSERT_EQ(tagged.exitCode, 0) << tagged.err.toStdString();

    for (const int version : {3, 4}) {
        SCOPED_TRACE(testing::Message() << family.name << " to ID3v2." << version);
        // Both versions write to the same Song.mp3. Without emptying the folder, the second pass
        // could read the file of the first.
        QDir(m_out).removeRecursively();
        QDir().mkpath(m_out);
        // The setting's value is not the version number: 2 selects ID3v2.3 and 1 selects ID3v2.4.
        const auto converted = cli({"--output", m_out, "--set",
                                    QStringLiteral("WriteMP3ID3v2TagVersion=%1").arg(version == 3 ? 2 : 1), source});
        ASSERT_EQ(converted.exitCode, 0) << converted.err.toStdString();
        const ReadTag tag = readTag(m_out + "/Song.mp3");
        EXPECT_EQ(tag.version, version);
        EXPECT_EQ(mp3valProblems(m_out + "/Song.mp3"), QString());
        std::map<QString, QStringList> frames = tag.frames;
        // Stops here if the frame is missing, as the next line's operator[] would add an empty
        // entry. Only the start of the value is compared, since the rest depends on the LAME in
        // use. The frame is then erased from this copy so that the search for unexpected frames
        // passes over it.
        ASSERT_TRUE(frames.count("TENC"));
        EXPECT_TRUE(frames["TENC"].value(0).startsWith("LAME"));
        frames.erase("TENC");
        const auto expected = expectedFrames(version, family.multiValuesJoined);
        for (const auto& [key, values] : expected) {
            EXPECT_TRUE(frames.count(key)) << key.toStdString() << " missing";
            // operator[] would insert a missing key and report the same frame a second time as a
            // wrong value.
            if (frames.count(key)) {
                EXPECT_EQ(frames[key], values) << key.toStdString();
            }
        }
        for (const auto& [key, values] : frames)
            EXPECT_TRUE(expected.count(key))
                << key.toStdString() << " is not expected: " << values.join("|").toStdString();

        const QJsonArray& pictures = tag.pictures;
        // Has to stop the test on a mismatch: the loop below uses the same index for both lists,
        // and front() needs at least one picture.
        ASSERT_EQ(pictures.size(), qsizetype(family.pictures.size()));
        using Picture = std::tuple<int, QString, QString>;
        std::vector<Picture> got, want;
        QStringList descriptions;
        for (qsizetype i = 0; i < pictures.size(); ++i) {
            const QJsonArray picture = pictures.at(i).toArray();
            const auto& [type, mime, description] = family.pictures.at(std::size_t(i));
            EXPECT_GT(picture.at(3).toInt(), 0) << i;
            descriptions.append(picture.at(2).toString());
            // Where the family gives no description, both sides get an empty string, so whatever
            // the output holds there does not count. The real text is still collected in
            // descriptions for the check of uniqueness.
            got.emplace_back(picture.at(0).toInt(), picture.at(1).toString(),
                             description ? picture.at(2).toString() : QString());
            want.emplace_back(type, QString::fromLatin1(mime), QString::fromUtf8(description));
        }
        // Checked before sorting, while the first entry is still the first picture of the tag. The
        // sorts leave that entry alone and remove the order of the others: types 3, 8, 4 and 3, 4,
        // 8 both compare as 3, 4, 8.
        EXPECT_EQ(got.front(), want.front()) << "the front cover first";
        std::sort(got.begin() + 1, got.end());
        std::sort(want.begin() + 1, want.end());
        EXPECT_EQ(got, want);
        // A repeated description shortens the list: three pictures of which two share a text leave
        // 2, not 3.
        descriptions.removeDuplicates();
        EXPECT_EQ(descriptions.size(), pictures.size()) << "descriptions are unique";
    }
}

INSTANTIATE_TEST_SUITE_P(Families, TagFidelity, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Fixture for MP3s whose tags are written frame by frame. Its tests cover both updates in place,
// with --update-tags, and conversions into the output folder.
class TagUpdate : public CliFixture {
protected:
    // An MP3 tagged by mutagen as the given Python lines say (`path` is its path).
    QString taggedMp3(const QString& name, const QString& python)
    {
        // Every call writes the same WAV again, while each MP3 gets its own name, so one test can
        // make several files.
        const QString wav = m_root + "/tone.wav";
        const QString mp3 = m_in + "/" + name;
        EXPECT_EQ(
            makeFixture("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "1", "sine", "440"}).exitCode,
            0);
        EXPECT_EQ(makeFixture("lame", {"--quiet", wav, mp3}).exitCode, 0);
        // The path is pasted into the Python source between single quotes, so neither the name nor
        // the folder may hold a quote or a backslash. The given lines find id3, apev2 and path
        // defined and have to save the tag themselves.
        const auto tagged =
            run(kPython, {"-c", "import mutagen.id3 as id3, mutagen.apev2 as apev2\npath = '" + mp3 + "'\n" + python});
        EXPECT_EQ(tagged.exitCode, 0) << tagged.err.toStdString();
        return mp3;
    }
};

// mutagen adds an APE tag behind an existing ID3v1 tag, so the ID3v1 tag is
// no longer the file's last 128 bytes.
const char* const kID3v1BeforeAPE = "tag = id3.ID3()\n"
                                    "tag.add(id3.TIT2(encoding=0, text='Old title'))\n"
                                    "tag.save(path, v1=2)\n"
                                    "id3.ID3(path).delete(path, delete_v1=False, delete_v2=True)\n"
                                    "ape = apev2.APEv2()\n"
                                    "ape['Title'] = 'Old APE title'\n"
                                    "ape.save(path)\n";

TEST_F(TagUpdate, AnID3v1TagBeforeAnAPETagGoesWithIt)
{
    if (!haveMutagen() || !haveTool("lame"))
        GTEST_SKIP() << "needs python3-mutagen and lame";
    // The name serves both as the file name and as the trace of a failure. The two flags say which
    // tags the file should have after the update.
    const struct {
        const char* name;
        QStringList settings;
        bool id3v2, id3v1;
    } cases[] = {
        {"defaults", {}, true, true},
        {"every tag kind off", {"writeMP3ID3v2Tag=0", "writeMP3ID3v1Tag=0", "writeMP3ApeTag=0"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString mp3 = taggedMp3(QStringLiteral("%1.mp3").arg(c.name), kID3v1BeforeAPE);
        const QByteArray before = readFile(mp3);
        // Makes sure the file really starts out with both old tags; otherwise the checks for their
        // absence below would prove nothing. In ID3v1 the title follows directly on "TAG", hence
        // the joined text.
        ASSERT_TRUE(before.contains("TAGOld title"));
        ASSERT_TRUE(before.contains("APETAGEX"));
        QStringList args{"--update-tags"};
        for (const QString& setting : c.settings)
            args << "--set" << setting;
        const auto updated = cli(args + QStringList{mp3});
        ASSERT_EQ(updated.exitCode, 0) << updated.err.toStdString();

        const QByteArray after = readFile(mp3);
        EXPECT_FALSE(after.contains("APETAGEX"));
        EXPECT_FALSE(after.contains("TAGOld title")) << "the old ID3v1 tag is gone";
        EXPECT_EQ(after.startsWith("ID3"), c.id3v2);
        // An ID3v1 tag is the last 128 bytes of a file and starts with "TAG".
        const bool endsInID3v1 = after.size() > 128 && after.mid(after.size() - 128, 3) == "TAG";
        EXPECT_EQ(endsInID3v1, c.id3v1);
        // "APETAGEX" contains "TAG" as well, so those hits are subtracted. An APE header and
        // footer with one ID3v1 tag would give 3 - 2 = 1.
        EXPECT_EQ(after.count("TAG") - after.count("TAGEX"), endsInID3v1 ? 1 : 0) << "one ID3v1 tag at most";
    }
}

TEST_F(TagUpdate, FramesTheRecordDoesNotManageStay)
{
    if (!haveMutagen() || !haveTool("lame"))
        GTEST_SKIP() << "needs python3-mutagen and lame";
    // Several of these frames share their ID with a managed one: UFID with another owner, TXXX
    // with a free name, COMM with a description. They survive only if frames are told apart by
    // owner or description and not by ID alone. The doubled backslashes leave the escapes for
    // Python to read.
    const QString mp3 = taggedMp3("Kept.mp3",
                                  "tag = id3.ID3()\n"
                                  "tag.add(id3.TIT2(encoding=3, text='Title'))\n"
                                  "tag.add(id3.PRIV(owner='WM/MediaClassPrimaryID', data=b'\\x01\\x02'))\n"
                                  "tag.add(id3.POPM(email='user@example.org', rating=196, count=3))\n"
                                  "tag.add(id3.UFID(owner='http://example.org', data=b'other-id'))\n"
                                  "tag.add(id3.TXXX(encoding=3, desc='My Field', text=['mine']))\n"
                                  "tag.add(id3.COMM(encoding=3, lang='eng', desc='iTunNORM', text=[' 0000 0001']))\n"
                                  "tag.save(path, v2_version=4)\n");
    const auto updated = cli({"--update-tags", mp3});
    ASSERT_EQ(updated.exitCode, 0) << updated.err.toStdString();
    const auto read = run(kPython, {fidelityScript(), "read", mp3});
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    const QJsonObject frames = QJsonDocument::fromJson(read.out).object().value("frames").toObject();
    // For a missing frame, at(0) on the empty array gives an undefined value and so an empty
    // string: the comparison fails without a crash.
    EXPECT_EQ(frames.value("TIT2").toArray().at(0).toString(), "Title");
    EXPECT_EQ(frames.value("TXXX:My Field").toArray().at(0).toString(), "mine");
    EXPECT_EQ(frames.value("UFID:http://example.org").toArray().at(0).toString(), "other-id");
    EXPECT_EQ(frames.value("COMM:iTunNORM:eng").toArray().at(0).toString(), " 0000 0001");
    // PRIV and POPM are looked for by key, which shows that they are present but does not compare
    // their data.
    const auto kinds = frameKeys(mp3);
    EXPECT_TRUE(kinds.out.contains("PRIV:WM/MediaClassPrimaryID")) << kinds.out.toStdString();
    EXPECT_TRUE(kinds.out.contains("POPM:user@example.org")) << kinds.out.toStdString();
}

// A conversion of an MP3 carries the frames the record does not manage, as
// an update does; not those about the source's own stream (its gapless
// data).
TEST_F(TagUpdate, FramesTheRecordDoesNotManageArriveInAConversion)
{
    if (!haveMutagen() || !haveTool("lame"))
        GTEST_SKIP() << "needs python3-mutagen and lame";
    const QString mp3 =
        taggedMp3("Source.mp3",
                  "tag = id3.ID3()\n"
                  "tag.add(id3.TIT2(encoding=3, text='Title'))\n"
                  "tag.add(id3.POPM(email='user@example.org', rating=196, count=3))\n"
                  "tag.add(id3.WOAR(url='https://artist.example.org/'))\n"
                  "tag.add(id3.PRIV(owner='WM/MediaClassPrimaryID', data=b'\\x01\\x02'))\n"
                  "tag.add(id3.COMM(encoding=3, lang='eng', desc='iTunPGAP', text=['1']))\n"
                  "tag.add(id3.COMM(encoding=3, lang='eng', desc='iTunSMPB', text=[' 00000000 00000210']))\n"
                  "tag.save(path, v2_version=3)\n");
    for (const int version : {3, 4}) {
        SCOPED_TRACE(testing::Message() << "ID3v2." << version);
        QDir(m_out).removeRecursively();
        QDir().mkpath(m_out);
        const auto converted = cli(
            {"--output", m_out, "--set", QStringLiteral("WriteMP3ID3v2TagVersion=%1").arg(version == 3 ? 2 : 1), mp3});
        ASSERT_EQ(converted.exitCode, 0) << converted.err.toStdString();
        const QString out = m_out + "/Source.mp3";
        const auto kinds = frameKeys(out);
        // iTunPGAP and iTunSMPB are both COMM frames and differ only in their description.
        // iTunSMPB counts the delay and padding samples of the source's own encode, which do not
        // hold for a new one.
        for (const char* kept : {"POPM:user@example.org", "WOAR:https://artist.example.org/",
                                 "PRIV:WM/MediaClassPrimaryID", "COMM:iTunPGAP:eng", "TIT2"})
            EXPECT_TRUE(kinds.out.contains(kept)) << kept << " in " << kinds.out.toStdString();
        EXPECT_FALSE(kinds.out.contains("iTunSMPB")) << kinds.out.toStdString();
        const ReadTag tag = readTag(out);
        EXPECT_TRUE(tag.frames.count("TENC") && tag.frames.at("TENC").value(0).startsWith("LAME"))
            << "an encode names its encoder";
        EXPECT_EQ(mp3valProblems(out), QString());
    }
}

// Full dates that other programs wrote stay whole through an update and a
// conversion, in both versions: mutagen's ID3v2.3 TYER, TDAT and TIME, an
// ID3v2.2 tag's TYE, TDA and TIM, ffmpeg's ID3v2.4 TDRC (with its
// TXXX:comment, which is the comment).
TEST_F(TagUpdate, FullDatesAndFfmpegsCommentStay)
{
    if (!haveMutagen() || !haveTool("lame") || !haveTool("ffmpeg"))
        GTEST_SKIP() << "needs python3-mutagen, lame and ffmpeg";
    // TDAT is day then month, and TIME is hours then minutes: 0405 and 1230 with the year 2021
    // make 2021-05-04 12:30.
    const QString v23 = taggedMp3("Mutagen23.mp3",
                                  "tag = id3.ID3()\n"
                                  "tag.add(id3.TIT2(encoding=3, text='Dated'))\n"
                                  "tag.add(id3.TYER(encoding=0, text='2021'))\n"
                                  "tag.add(id3.TDAT(encoding=0, text='0405'))\n"
                                  "tag.add(id3.TIME(encoding=0, text='1230'))\n"
                                  "tag.save(path, v2_version=3)\n");
    const QString ffmpeg = m_in + "/Ffmpeg.mp3";
    ASSERT_EQ(run("ffmpeg",
                  {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-metadata",
                   "title=Dated", "-metadata", "date=2018-03-02", "-metadata", "comment=From ffmpeg", ffmpeg})
                  .exitCode,
              0);
    // Confirms that ffmpeg stored the comment as TXXX:comment, the form this case is about.
    ASSERT_EQ(readTag(ffmpeg).frames["TXXX:comment"], QStringList{"From ffmpeg"});
    // mutagen writes no ID3v2.2: the tag is made here, before lame's frames.
    const QString v22 = m_in + "/Old22.mp3";
    {
        // An ID3v2.2 frame has an ID of three letters, a size of three bytes and no flags. The
        // zero before the text marks it as Latin-1 and counts towards the size: "Dated" gives 0,
        // 0, 6. Only the last size byte is filled, so the data has to stay below 256 bytes.
        const auto frame = [](const char* id, const QByteArray& text) {
            const QByteArray data = '\0' + text;
            return QByteArray(id) + bytes({0, 0, int(data.size())}) + data;
        };
        const QByteArray body = frame("TT2", "Dated") + frame("TYE", "2019") + frame("TDA", "0304")
            + frame("TIM", "0945") + QByteArray(16, '\0');
        // The header is version 2, revision 0, no flags and a size of four bytes with seven bits
        // each. The body has 12 + 3 * 11 + 16 = 61 bytes, which fits the last byte; from 128 on it
        // would not. The audio is taken from the other MP3, starting at its first FF FB, the
        // header of an MPEG frame.
        writeFile(v22,
                  "ID3" + bytes({2, 0, 0, 0, 0, 0, int(body.size())}) + body
                      + readFile(v23).mid(readFile(v23).indexOf("\xff\xfb")));
    }
    const struct {
        QString source;
        const char* date23; // as mutagen reads the TYER, TDAT and TIME of ID3v2.3
        // The sources give hours and minutes, so no seconds are expected in ID3v2.4, while
        // mutagen's reading of the ID3v2.3 frames ends in ":00".
        const char* date24;
        // nullptr: the source has no comment, and COMM::eng is not checked.
        const char* comment;
    } cases[] = {
        {v23, "2021-05-04 12:30:00", "2021-05-04 12:30", nullptr},
        {v22, "2019-04-03 09:45:00", "2019-04-03 09:45", nullptr},
        {ffmpeg, "2018-03-02", "2018-03-02", "From ffmpeg"},
    };
    // An update overwrites its source, so the original bytes are kept and written back before each
    // of the 12 runs. Without that, a later run would start from a tag that an earlier one had
    // already rewritten.
    const QByteArray v23Bytes = readFile(v23), v22Bytes = readFile(v22), ffmpegBytes = readFile(ffmpeg);
    for (const auto& c : cases) {
        for (const int version : {3, 4}) {
            for (const bool update : {true, false}) {
                SCOPED_TRACE(testing::Message() << QFileInfo(c.source).fileName().toStdString() << " to ID3v2."
                                                << version << (update ? " by an update" : " by a conversion"));
                writeFile(v23, v23Bytes);
                writeFile(v22, v22Bytes);
                writeFile(ffmpeg, ffmpegBytes);
                QDir(m_out).removeRecursively();
                QDir().mkpath(m_out);
                const QString setting = QStringLiteral("WriteMP3ID3v2TagVersion=%1").arg(version == 3 ? 2 : 1);
                const QStringList args = update ? QStringList{"--update-tags", "--set", setting, c.source}
                                                : QStringList{"--output", m_out, "--set", setting, c.source};
                const auto result = cli(args);
                ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
                // An update leaves its result in the source file itself; a conversion writes a
                // file of the same name to the output folder.
                const QString mp3 = update ? c.source : m_out + "/" + QFileInfo(c.source).fileName();
                const ReadTag tag = readTag(mp3);
                EXPECT_EQ(tag.version, version);
                // at() throws for a missing key, so a missing date is turned into an empty list,
                // which fails as a plain mismatch.
                EXPECT_EQ(tag.frames.count("TDRC") ? tag.frames.at("TDRC") : QStringList(),
                          QStringList{QString::fromLatin1(version == 3 ? c.date23 : c.date24)});
                if (c.comment) {
                    EXPECT_EQ(tag.frames.count("COMM::eng") ? tag.frames.at("COMM::eng") : QStringList(),
                              QStringList{QString::fromLatin1(c.comment)});
                }
                EXPECT_EQ(tag.frames.count("TXXX:comment"), 0u) << "the comment is written once";
                EXPECT_EQ(mp3valProblems(mp3), QString());
            }
        }
    }
}

// An update claims no encode and invents no title: the file keeps its own
// TENC (or none), and one without a title gets none from its name.
TEST_F(TagUpdate, WritesNoEncoderAndNoTitleTheFileDidNotHave)
{
    if (!haveMutagen() || !haveTool("lame"))
        GTEST_SKIP() << "needs python3-mutagen and lame";
    const QString own = taggedMp3("Own encoder.mp3",
                                  "tag = id3.ID3()\n"
                                  "tag.add(id3.TIT2(encoding=3, text='Title'))\n"
                                  "tag.add(id3.TENC(encoding=3, text='Some Encoder 1.0'))\n"
                                  "tag.save(path, v2_version=4)\n");
    const QString untitled = taggedMp3("Untitled name.mp3",
                                       "tag = id3.ID3()\n"
                                       "tag.add(id3.TPE1(encoding=3, text='Band'))\n"
                                       "tag.save(path, v2_version=4)\n");
    // The fallback to the file name is switched on and the APE tag is written too, so an invented
    // title would have every chance to appear. Both files are updated in one call.
    const auto updated = cli({"--update-tags", "--set", "fallbackOnFilenameWhenTitleIsMissing=1", "--set",
                              "writeMP3ApeTag=1", own, untitled});
    ASSERT_EQ(updated.exitCode, 0) << updated.err.toStdString();
    const ReadTag ownTag = readTag(own);
    EXPECT_EQ(ownTag.frames.count("TENC") ? ownTag.frames.at("TENC") : QStringList(), QStringList{"Some Encoder 1.0"});
    const ReadTag untitledTag = readTag(untitled);
    EXPECT_EQ(untitledTag.frames.count("TENC"), 0u);
    EXPECT_EQ(untitledTag.frames.count("TIT2"), 0u);
    EXPECT_EQ(untitledTag.frames.count("TPE1") ? untitledTag.frames.at("TPE1") : QStringList(), QStringList{"Band"});
    // Searches the raw bytes of the whole file, since readTag() sees the ID3v2 tag only.
    const QByteArray bytes = readFile(untitled);
    EXPECT_FALSE(bytes.contains("Untitled name")) << "not in the ID3v1 or APE tag either";
    for (const QString& mp3 : {own, untitled})
        EXPECT_EQ(mp3valProblems(mp3), QString());
}

// ID3v1 holds Latin-1: a text with other characters is written in its
// nearest Latin-1 spelling, never left out.
TEST_F(TagUpdate, ID3v1TextsBeyondLatin1AreSpelledNotDropped)
{
    if (!haveTool("flac"))
        GTEST_SKIP() << "needs flac";
    const QString wav = m_root + "/tone.wav";
    ASSERT_EQ(run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "1", "sine", "440"}).exitCode, 0);
    const QString flac = m_in + "/Latin.flac";
    ASSERT_EQ(
        run("flac",
            {"-s", "-f", wav, "-o", flac, "-T", QStringLiteral("ARTIST=Björk ✓"), "-T", QStringLiteral("TITLE=Albüm"),
             "-T", QStringLiteral("ALBUM=Łódź – Ωmega"), "-T", QStringLiteral("COMMENT=日本")})
            .exitCode,
        0);
    const auto converted = cli({"--output", m_out, "--set", "writeMP3ID3v2Tag=0", flac});
    ASSERT_EQ(converted.exitCode, 0) << converted.err.toStdString();
    const QByteArray bytes = readFile(m_out + "/Latin.mp3");
    ASSERT_GT(bytes.size(), 128);
    const QByteArray tag = bytes.right(128);
    ASSERT_TRUE(tag.startsWith("TAG"));
    // Reads one field of fixed width. A shorter text is padded with zeros and cut at the first
    // one; a text that fills the field has none and is taken whole.
    const auto field = [&tag](int offset, int size) {
        QByteArray text = tag.mid(offset, size);
        if (const qsizetype end = text.indexOf('\0'); end >= 0)
            text.truncate(end);
        return QString::fromLatin1(text);
    };
    // Title, artist and album take 30 bytes each from offset 3, and the year takes the 4 bytes
    // before the comment at 97. The comment is read as 28 bytes because ID3v1.1 uses the last two
    // of its 30 for a zero and the track number.
    EXPECT_EQ(field(3, 30), QStringLiteral("Albüm"));
    EXPECT_EQ(field(33, 30), QStringLiteral("Björk ?"));
    // Letters with a plain relative take its form (Ł to L, ź to z), ó is Latin-1 and stays, the
    // dash becomes a hyphen, and Ω, which has no counterpart, becomes a question mark.
    EXPECT_EQ(field(63, 30), QStringLiteral("Lódz - ?mega"));
    EXPECT_EQ(field(97, 28), QStringLiteral("??"));
    EXPECT_EQ(mp3valProblems(m_out + "/Latin.mp3"), QString());
}

// The output of a source with a large cover has the source's length in
// FFmpeg-based players at the default settings.
TEST_F(TagUpdate, OutputsWithALargeCoverHaveTheSourcesLength)
{
    if (!haveTool("flac") || !haveTool("ffprobe"))
        GTEST_SKIP() << "needs flac and ffprobe";
    // Noise hardly compresses: 420 * 420 pixels of 3 bytes are 529,200 bytes, so the PNG stays
    // above the 409,600 asked for below. A plain colour of this size would shrink to almost
    // nothing.
    QImage noise(420, 420, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) {
            // The fixed start value and the wrap-around of unsigned arithmetic give the same image
            // on every run. The shift drops the lowest 8 bits, which repeat after few steps in
            // such a generator, and leaves 24 bits for the colour.
            state = state * 1664525u + 1013904223u;
            noise.setPixel(x, y, state >> 8);
        }
    }
    ASSERT_TRUE(noise.save(m_root + "/cover.png"));
    ASSERT_GT(QFileInfo(m_root + "/cover.png").size(), 400 * 1024);
    const QString wav = m_root + "/long.wav";
    const QString flac = m_in + "/Long.flac";
    ASSERT_EQ(
        makeFixture("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "20", "sine", "440"}).exitCode,
        0);
    ASSERT_EQ(makeFixture("flac", {"-s", "-f", wav, "-o", flac, "-T", "TITLE=Long", "--picture", m_root + "/cover.png"})
                  .exitCode,
              0);
    const auto converted = cli({"--output", m_out, flac});
    ASSERT_EQ(converted.exitCode, 0) << converted.err.toStdString();
    const auto probed =
        run("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", m_out + "/Long.mp3"});
    ASSERT_EQ(probed.exitCode, 0);
    // An MP3 frame at 44.1 kHz lasts 1152 / 44100 s, about 0.026 s. The tolerance leaves room for
    // an encoder's padding of a few frames, but not for a length estimated with the cover counted
    // as audio.
    EXPECT_NEAR(probed.out.trimmed().toDouble(), 20.0, 0.1);
}

} // namespace
