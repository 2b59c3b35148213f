// The quiet build of ./run and ./test (scripts/build): one line on a pipe
// while it builds and nothing at all for a tree that is built, the whole
// output of the build when it fails, with the build's exit status. Tried on
// a project of one source file of its own.
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

TEST(BuildScript, QuietUnlessTheBuildFails)
{
    for (const char* tool : {"cmake", "ninja", "c++", "bash"})
        if (!haveTool(tool))
            GTEST_SKIP() << "needs " << tool;
    const QString project = makeTempDir();
    writeFile(project + "/CMakeLists.txt",
              "cmake_minimum_required(VERSION 3.16)\nproject(tiny CXX)\n"
              "add_executable(tiny main.cpp)\n");
    writeFile(project + "/main.cpp", "int main() { return 0; }\n");
    const QString build = project + "/build";
    ASSERT_EQ(run("cmake", {"-S", project, "-B", build, "-G", "Ninja"}).exitCode, 0);
    const QString script = QStringLiteral(BRISOLA_SOURCE_DIR "/scripts/build");

    const auto first = run("bash", {script, build, "1"});
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(first.out, QByteArray());
    EXPECT_EQ(first.err, "building " + build.toUtf8() + "/ (its output: " + build.toUtf8() + "/build.log)\n");
    EXPECT_TRUE(QFileInfo(build + "/tiny").isFile());
    EXPECT_TRUE(readFile(build + "/build.log").contains("main.cpp"));

    const auto again = run("bash", {script, build, "1", "tiny"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out + again.err, QByteArray());

    writeFile(project + "/main.cpp", "int main() { return undeclared_name_here; }\n");
    const auto failed = run("bash", {script, build, "1"});
    EXPECT_NE(failed.exitCode, 0);
    EXPECT_TRUE(failed.err.contains("undeclared_name_here")) << failed.err.toStdString();
    EXPECT_TRUE(failed.err.contains("failed")) << failed.err.toStdString();
    EXPECT_EQ(failed.out, QByteArray());
}

} // namespace
