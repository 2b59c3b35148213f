// What brisola-cli loads when it starts: no graphical library (pictures are
// read with FFmpeg), and none of the libraries only some formats need (each
// is opened when its first file is decoded), so a run pays neither their
// loading nor their initialisers unless it uses them.
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

TEST(StartUp, NoGraphicalLibraryAndNoneThatOnlySomeFormatsNeed)
{
    if (!haveTool("ldd"))
        GTEST_SKIP() << "needs ldd";
    const auto loaded = run("ldd", {builtProgram("brisola-cli")});
    ASSERT_EQ(loaded.exitCode, 0);
    const QString libraries = QString::fromUtf8(loaded.out);
    EXPECT_TRUE(libraries.contains("libavformat")) << libraries.toStdString();
    for (const char* notAtStart : {"libmodplug", "libwavpack", "libmpcdec", "libebur128", "libcue", "libspeexdsp",
                                   "libQt6Gui", "libQt6DBus", "libQt6Widgets", "libGL", "libEGL"})
        EXPECT_FALSE(libraries.contains(notAtStart)) << notAtStart;
}

} // namespace
