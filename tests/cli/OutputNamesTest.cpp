// Names from outside never lead out of the output folder: cue sheet titles
// and performers, tag values and the sources' file and folder names, each
// from a table of hostile texts, under every naming setting. Every source
// becomes an output below the folder it belongs in, no output is hidden, no
// level is "..", and no track fails for its name.
#include "CliFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>

using namespace brisola::test;

namespace {

// Texts that a name made of them could take out of its folder, split into
// levels, hide, or make unwritable.
const QStringList& hostileTexts()
{
    static const QStringList texts{
        QStringLiteral("AC/DC Live"),
        QStringLiteral("../Bonus"),
        QStringLiteral("../../../../escape"),
        QStringLiteral(".."),
        QStringLiteral("."),
        QStringLiteral("..."),
        QStringLiteral("/etc/passwd"),
        QStringLiteral(".hidden"),
        QStringLiteral("trailing/"),
        QStringLiteral("//double//slashes//"),
        QStringLiteral("back\\slash\\..\\up"),
        QStringLiteral("con: nul? *<>|"),
        QStringLiteral("tab\there, escape\x1b[31m"),
        QStringLiteral("line\nbreak"),
        QStringLiteral("~/home and $(echo x)"),
        QStringLiteral("-- --output"),
        QString(300, QChar(0xe9)), // 600 bytes of UTF-8
        QStringLiteral("./."),
        QStringLiteral(" "),
    };
    return texts;
}

class OutputNames : public CliFixture {
protected:
    void SetUp() override
    {
        CliFixture::SetUp();
        if (IsSkipped())
            return;
        if (!haveTool("flac"))
            GTEST_SKIP() << "needs flac";
    }

    // The sources, below folder: one FLAC per text with the text in every
    // tag a scheme may use, one WAV per text that can be a file name (in a
    // folder of that name too), and one image whose cue sheet gives each
    // track a text as title and performer. Returns the number of sources.
    int makeSources(const QString& folder)
    {
        int count = 0;
        const QString tone = m_root + "/tone.wav";
        if (!QFileInfo::exists(tone))
            makeFixture("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "0.2", "sine", "440"});
        const QStringList& texts = hostileTexts();

        QDir().mkpath(folder + "/tags");
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const QString& text = texts.at(i);
            QStringList args{"-s", "-f", tone, "-o", QStringLiteral("%1/tags/%2.flac").arg(folder).arg(i)};
            for (const char* field : {"TITLE", "ARTIST", "ALBUMARTIST", "ALBUM", "GENRE", "COMPOSER"})
                args << "-T" << QStringLiteral("%1=%2").arg(QLatin1String(field), text);
            args << "-T" << QStringLiteral("TRACKNUMBER=%1").arg(i + 1);
            EXPECT_EQ(makeFixture("flac", args).exitCode, 0) << i;
            ++count;
        }

        for (const QString& text : texts) {
            // A file name holds no "/" and is at most 255 bytes; one with a
            // leading dot is hidden, which the walk leaves out.
            if (text.contains(u'/') || text.toUtf8().size() > 200 || text.isEmpty() || text.startsWith(u'.'))
                continue;
            const QString below = folder + "/names/" + text;
            EXPECT_TRUE(QDir().mkpath(below)) << text.toStdString();
            EXPECT_TRUE(QFile::copy(tone, below + "/" + text + ".wav")) << text.toStdString();
            ++count;
        }

        // The image: one second a track. A sheet's text cannot hold a
        // newline or a quote.
        QDir().mkpath(folder + "/album");
        QByteArray sheet = "PERFORMER \"../Album Artist\"\nTITLE \"../../Album\"\nFILE \"image.wav\" WAVE\n";
        int track = 0;
        for (const QString& text : texts) {
            if (text.contains(u'\n') || text.contains(u'"'))
                continue;
            ++track;
            sheet += QStringLiteral("  TRACK %1 AUDIO\n    TITLE \"%2\"\n    PERFORMER \"%2\"\n    INDEX 01 00:%3:00\n")
                         .arg(track, 2, 10, QChar('0'))
                         .arg(text)
                         .arg(track - 1, 2, 10, QChar('0'))
                         .toUtf8();
            ++count;
        }
        makeFixture("sox",
                    {"-n", "-r", "44100", "-c", "2", "-b", "16", folder + "/album/image.wav", "synth",
                     QString::number(track), "sine", "440"});
        writeFile(folder + "/album/image.cue", sheet);
        return count;
    }

    // Every MP3 below folder (hidden ones too), relative to it.
    static QStringList mp3sBelow(const QString& folder)
    {
        QStringList files;
        QDirIterator it(folder, {"*.mp3"}, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(folder).relativeFilePath(it.next());
        return files;
    }
};

struct NamingSetting {
    const char* name;
    QStringList args;
    bool besideSource;
};

const QString kScheme = QStringLiteral("--naming");

const NamingSetting kNamingSettings[] = {
    {"the_sources_own_name", {}, false},
    {"folders_kept", {"--keep-structure"}, false},
    {"beside_the_source", {"--beside-source"}, true},
    {"a_title_scheme", {kScheme, "{trackTitle}"}, false},
    {"a_scheme_of_folders_from_tags",
     {kScheme, "{albumArtist}/{albumTitle}/{discNumber-}{trackNumber} - {trackArtist} - {trackTitle}"},
     false},
    {"a_scheme_of_the_genre_composer_and_source_name", {kScheme, "{genre}/{composer}/{sourceFilename}"}, false},
    {"a_scheme_beside_the_source", {"--beside-source", kScheme, "{albumTitle}/{trackTitle}"}, true},
    {"a_scheme_with_folders_kept", {"--keep-structure", kScheme, "{trackArtist}/{trackTitle}"}, false},
    {"names_safe_for_Windows", {"--set", "createWindowsSafeFilenames=1", kScheme, "{albumArtist}/{trackTitle}"}, false},
    {"names_safe_for_network_shares_dots_as_the_replacement",
     {"--set", "createWindowsSafeFilenames=1", "--set", "createSMBSafeFilenames=1", "--set",
      "replaceInvalidCharactersWith=..", kScheme, "{albumTitle}/{trackTitle}"},
     false},
};

// Each setting is a test of its own, so that they run side by side.
class EveryNamingSetting : public OutputNames, public ::testing::WithParamInterface<NamingSetting> { };

TEST_P(EveryNamingSetting, EveryNameFromOutsideStaysInsideItsFolder)
{
    const NamingSetting& setting = GetParam();
    const QString sources = m_root + "/in/sources";
    const QString output = m_root + "/out";
    QDir().mkpath(output);
    const int count = makeSources(sources);
    // Beside the sources an output's levels start below its source's folder.
    QStringList sourceFolders{QString()};
    for (QDirIterator it(sources, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
        sourceFolders << QDir(sources).relativeFilePath(it.next()) + "/";

    QStringList args = setting.args;
    if (!setting.besideSource)
        args << "--output" << output;
    args << "-b"
         << "64"
         << "--" << sources;
    const CommandResult result = cli(args);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_FALSE(result.err.contains("failed: ")) << result.err.toStdString();

    // Every output is below its folder: the output folder, or beside the
    // sources the sources' own tree; none anywhere else.
    const QString home = setting.besideSource ? sources : output;
    const QStringList inside = mp3sBelow(home);
    EXPECT_EQ(inside.size(), count) << inside.join('\n').toStdString() << "\n" << result.err.toStdString();
    EXPECT_EQ(mp3sBelow(m_root).size(), count) << mp3sBelow(m_root).join('\n').toStdString();
    for (const QString& path : inside) {
        SCOPED_TRACE(path.toStdString());
        qsizetype own = 0;
        if (setting.besideSource)
            for (const QString& folder : sourceFolders)
                if (path.startsWith(folder))
                    own = std::max(own, folder.size());
        for (const QString& level : path.mid(own).split(u'/')) {
            EXPECT_FALSE(level.isEmpty());
            EXPECT_FALSE(level.startsWith(u'.'));
            EXPECT_LE(level.toUtf8().size(), 255);
            for (const QChar c : level)
                EXPECT_GE(c.unicode(), 0x20);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(OutputNames, EveryNamingSetting, ::testing::ValuesIn(kNamingSettings),
                         [](const ::testing::TestParamInfo<NamingSetting>& info) {
                             return std::string(info.param.name);
                         });

// A tag update that renames its files by the scheme keeps them beside
// themselves, whatever their tags say, in the output folder or beside the
// sources.
TEST_F(OutputNames, RenamedTagUpdatesStayInsideTheirFolder)
{
    if (!haveTool("lame"))
        GTEST_SKIP() << "needs lame";
    const QString tone = m_root + "/tone.wav";
    makeFixture("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", tone, "synth", "0.2", "sine", "440"});
    for (const bool besideSource : {true, false}) {
        SCOPED_TRACE(besideSource ? "beside the source" : "in the output folder");
        const QString sources = m_root + (besideSource ? "/beside" : "/moved") + "/in";
        const QString output = m_root + (besideSource ? "/beside" : "/moved") + "/out";
        QDir().mkpath(sources);
        QDir().mkpath(output);
        const QStringList& texts = hostileTexts();
        for (qsizetype i = 0; i < texts.size(); ++i)
            ASSERT_EQ(makeFixture("lame",
                                  {"--quiet", "--tt", texts.at(i), "--ta", texts.at(i), "--tl", texts.at(i), tone,
                                   QStringLiteral("%1/%2.mp3").arg(sources).arg(i)})
                          .exitCode,
                      0);
        QStringList args{"--update-tags", "--set", "renameAfterUpdatingMetadata=1", "--naming",
                         "{trackArtist}/{albumTitle}/{trackTitle}"};
        args << (besideSource ? QStringList{"--beside-source"} : QStringList{"--output", output});
        const CommandResult result = cli(args + QStringList{sources});
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        const QString home = besideSource ? sources : output;
        const QStringList inside = mp3sBelow(home);
        EXPECT_EQ(inside.size(), texts.size()) << inside.join('\n').toStdString() << "\n" << result.err.toStdString();
        EXPECT_EQ(mp3sBelow(m_root + (besideSource ? "/beside" : "/moved")).size(), texts.size());
        for (const QString& path : inside)
            for (const QString& level : path.split(u'/'))
                EXPECT_FALSE(level.isEmpty() || level.startsWith(u'.')) << path.toStdString();
    }
}

} // namespace
