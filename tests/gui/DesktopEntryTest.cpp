/*
 * Checks the shipped desktop entry against a fixed list of file extensions. The launch command and
 * icon are read through QSettings, while the MIME types are cut out of the raw text of the same
 * file. Each extension is then looked up in the MIME database by a made-up file name, and one
 * listed type or alias among the matches is enough to cover it.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <QMimeDatabase>
#include <QSettings>

using namespace brisola::test;

namespace {

// The file manager offers Brisola for a file when the desktop entry lists the
// file's MIME type: every accepted extension that the MIME database knows
// must be covered.
TEST(DesktopEntryTest, ListsTheMimeTypesOfTheAcceptedExtensions)
{
    const QString entry = QString(BRISOLA_SOURCE_DIR) + "/resources/brisola.desktop";
    QSettings desktop(entry, QSettings::IniFormat);
    desktop.beginGroup("Desktop Entry");
    EXPECT_EQ(desktop.value("Exec").toString(), "brisola %F");
    EXPECT_EQ(desktop.value("Icon").toString(), "brisola");
    // Taken from the raw text because the INI reader ends an unquoted value at its first
    // semicolon. If the key is missing, the first section call gives an empty string, so the list
    // is empty and the assertion below stops the test.
    const QString line = QString::fromUtf8(readFile(entry)).section("MimeType=", 1).section('\n', 0, 0);
    const QStringList listed = line.split(';', Qt::SkipEmptyParts);
    ASSERT_FALSE(listed.isEmpty());

    const QStringList extensions = {
        "mp3", "flac", "ape", "mpc", "wv",      "ra",  "rm",   "rmf", "rmj",  "mpg",  "mpeg", "avi",  "mov", "wma",
        "wmv", "asf",  "ogg", "oga", "oggflac", "spx", "opus", "aif", "aiff", "aifc", "wav",  "wave", "m4a", "m4b",
        "m4r", "mp4",  "mp2", "aac", "aacp",    "sd2", "3ga",  "3gp", "3gpp", "3gs",  "3g2",  "caf",  "snd", "au",
        "amr", "sdir", "tta", "mod", "s3m",     "xm",  "it",   "669", "amf",  "ams",  "dbm",  "dmf",  "dsm", "far",
        "mdl", "med",  "mtm", "okt", "ptm",     "stm", "ult",  "umx", "mt2",  "psm",  "abc",  "dff",  "dsf"};
    const QMimeDatabase database;
    for (const QString& extension : extensions) {
        const QList<QMimeType> types = database.mimeTypesForFileName("track." + extension);
        if (types.isEmpty())
            continue; // unknown to the MIME database: nothing to list
        // One name may match several types, and an entry may list a type by an alias, so a single
        // hit of either kind counts.
        const bool covered = std::any_of(types.begin(), types.end(), [&](const QMimeType& type) {
            if (listed.contains(type.name()))
                return true;
            const QStringList aliases = type.aliases();
            return std::any_of(aliases.begin(), aliases.end(), [&](const QString& a) { return listed.contains(a); });
        });
        EXPECT_TRUE(covered) << extension.toStdString() << " -> " << types.first().name().toStdString();
    }
}

} // namespace
