#include <QApplication>
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

// One QApplication for every test of the process, offscreen unless the environment says
// otherwise, and settings in a folder of this process.
int main(int argc, char** argv)
{
    korvald::test::useTemporaryConfigHome();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
