// The Debian package that `cpack -G DEB` makes from the build: named as the
// README's Installing section says, holding exactly the files that
// `cmake --install` puts in place, depending on the libraries the programs
// link (as dpkg-shlibdeps computed them) and those they open on first use,
// and without a lintian error.
#include "TestSupport.h"

#include "platform/FFmpegLibrary.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <future>

using namespace brisola::test;

namespace {

// Every file below a folder, relative to it.
QSet<QString> filesBelow(const QString& folder)
{
    QSet<QString> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(QDir(folder).relativeFilePath(it.next()));
    return files;
}

TEST(Package, HoldsTheInstalledFilesAndTheirLibraries)
{
    for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps", "fakeroot"})
        if (!haveTool(tool))
            GTEST_SKIP() << "needs " << tool;
    if (!QFileInfo::exists(builtProgram("brisola")) || !QFileInfo::exists(builtProgram("brisola-cli")))
        GTEST_SKIP() << "needs the built programs";

    const QString packages = makeTempDir();
    const auto made =
        run("cpack", {"-G", "DEB", "--config", QStringLiteral(BRISOLA_BINARY_DIR "/CPackConfig.cmake"), "-B", packages},
            600000);
    ASSERT_EQ(made.exitCode, 0) << made.out.toStdString() << made.err.toStdString();
    const QString name = QStringLiteral("brisola_" BRISOLA_VERSION "_amd64.deb");
    const QString deb = packages + "/" + name;
    ASSERT_TRUE(QFileInfo(deb).isFile()) << QDir(packages).entryList().join(", ").toStdString();
    // lintian takes seconds: it reads the package while the rest is checked.
    std::future<CommandResult> lintian;
    if (haveTool("lintian"))
        lintian = std::async(std::launch::async, [deb] {
            return run("lintian", {"--tag-display-limit", "0", deb}, 600000);
        });

    // The README's Installing section begins with this very file.
    const QString readme = QString::fromUtf8(readFile(QStringLiteral(BRISOLA_SOURCE_DIR "/README.md")));
    const QString installing = readme.mid(readme.indexOf("## Installing"), 400);
    EXPECT_TRUE(installing.contains("sudo apt install ./" + name)) << installing.toStdString();

    // The package's files are the installed ones, below /usr.
    const auto contents = run("dpkg-deb", {"--fsys-tarfile", deb});
    ASSERT_EQ(contents.exitCode, 0);
    const QString tarFile = packages + "/contents.tar";
    writeFile(tarFile, contents.out);
    const auto listed = run("tar", {"-tf", tarFile});
    QSet<QString> packaged;
    for (const QString& entry : QString::fromUtf8(listed.out).split('\n', Qt::SkipEmptyParts))
        if (!entry.endsWith('/'))
            packaged.insert(QString(entry).remove(QRegularExpression("^\\./usr/")));
    const QString prefix = makeTempDir();
    const auto installed = run("cmake", {"--install", QStringLiteral(BRISOLA_BINARY_DIR), "--prefix", prefix});
    ASSERT_EQ(installed.exitCode, 0) << installed.err.toStdString();
    EXPECT_EQ(packaged, filesBelow(prefix));
    EXPECT_TRUE(packaged.contains("bin/brisola-cli"));

    // Its dependencies: the libraries the programs link, with their versions,
    // and the Qt plug-ins no linker sees.
    const QString depends = QString::fromUtf8(run("dpkg-deb", {"-f", deb, "Depends"}).out).trimmed();
    for (const char* library : {"libc6 (>=", "libqt6widgets6 (>=", "libmp3lame0 (>=", "libtag1v5", "libavformat59 (>=",
                                "libflac12 (>=", "libcue2", "libebur128-1 (>=", "qt6-image-formats-plugins"})
        EXPECT_TRUE(depends.contains(QString::fromLatin1(library))) << library << " not in: " << depends.toStdString();
    // FFmpeg, opened on first use (FFmpegLibrary), by the package of each soname.
    for (const QString& soname : FFmpegLibrary::sonames()) {
        const QString package = QString(soname).replace(".so.", "") + " (>= ";
        EXPECT_TRUE(depends.contains(package)) << package.toStdString() << " not in: " << depends.toStdString();
    }
    EXPECT_EQ(QString::fromUtf8(run("dpkg-deb", {"-f", deb, "Package"}).out).trimmed(), "brisola");

    if (lintian.valid()) {
        const auto checked = lintian.get();
        const QString report = QString::fromUtf8(checked.out + checked.err);
        EXPECT_FALSE(report.contains(QRegularExpression("^E: ", QRegularExpression::MultilineOption)))
            << report.toStdString();
    }
}

} // namespace
