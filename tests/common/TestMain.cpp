// Entry point of every test program: isolates the process's settings, data
// and home folders in a temporary folder, then runs the tests with a Qt
// application object alive on the main thread.
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

int main(int argc, char** argv)
{
    brisola::test::isolateUserFolders();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
