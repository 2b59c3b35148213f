// Entry point of the widget tests: as TestMain.cpp, with a QApplication.
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <QApplication>

int main(int argc, char** argv)
{
    brisola::test::isolateUserFolders();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
