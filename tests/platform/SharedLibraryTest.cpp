// Libraries opened on first use: a missing library or function is told,
// with the dynamic linker's own words, instead of ending the program.
#include "platform/SharedLibrary.h"

#include <gtest/gtest.h>

namespace {

TEST(SharedLibrary, OpensAndResolvesOrSaysWhatIsMissing)
{
    SharedLibrary missing("libbrisola-not-installed.so.7");
    EXPECT_FALSE(missing.isLoaded());
    EXPECT_TRUE(missing.error().contains("libbrisola-not-installed.so.7")) << missing.error().toStdString();
    int (*function)(void) = nullptr;
    EXPECT_FALSE(missing.resolve(function, "anything"));

    // The C library is always there.
    SharedLibrary libc("libc.so.6");
    ASSERT_TRUE(libc.isLoaded()) << libc.error().toStdString();
    int (*getpid)(void) = nullptr;
    ASSERT_TRUE(libc.resolve(getpid, "getpid"));
    EXPECT_GT(getpid(), 0);
    EXPECT_TRUE(libc.error().isEmpty());
    EXPECT_FALSE(libc.resolve(getpid, "brisola_no_such_function"));
    EXPECT_EQ(getpid, nullptr);
    EXPECT_TRUE(libc.error().contains("brisola_no_such_function")) << libc.error().toStdString();
}

} // namespace
