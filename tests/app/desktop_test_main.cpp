#include <QApplication>
#include <cstdio>
#include <gtest/gtest.h>

// The tests of the window on a real desktop: an X display with a window manager, which
// tests/app/with_desktop provides. They refuse to run offscreen, where nothing frames a window.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb") ||
        qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME")) {
        std::fprintf(stderr, "run these tests through tests/app/with_desktop\n");
        return 1;
    }
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
