// The window on a real desktop (Xvfb with openbox, from tests/app/with_desktop): what a window
// manager's frame does to the stored geometry across close and start.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

#include "app/main_window.h"
#include "app/settings/file_settings_store.h"
#include "app/settings/settings.h"
#include "app/stored_settings.h"
#include "engine/stream/catalogue.h"
#include "tests/support/temp_dir.h"

namespace korvald {

// Found by argument-dependent lookup, so it lives beside FrameGeometry.
void PrintTo(const FrameGeometry& frame, std::ostream* os)
{
    *os << frame.width << "x" << frame.height << " at " << frame.left << "," << frame.top;
}

namespace test {
namespace {

constexpr int kWaitMilliseconds = 5000;

// The stored frame, as the next start reads it.
FrameGeometry storedFrame(const std::filesystem::path& configFolder)
{
    std::ostringstream diagnostics;
    FileSettingsStore store(configFolder.string(), diagnostics);
    std::unique_ptr<SettingsKey> key = store.openKey(kKorvaldKey, false);
    if (!key) {
        ADD_FAILURE() << "nothing stored";
        return {};
    }
    auto value = [&](const char* name) { return static_cast<int>(key->readInteger(name)); };
    return {value("Left"), value("Top"), value("Width"), value("Height")};
}

FrameGeometry frameOf(const QWidget& window)
{
    const QRect frame = window.frameGeometry();
    return {frame.left(), frame.top(), frame.width(), frame.height()};
}

// One start of the program as main() makes it, on the desktop: shown at the top-left corner,
// the settings loaded, and the window manager's frame around it.
struct DesktopRun {
    explicit DesktopRun(const std::filesystem::path& configFolder)
        : settings(std::make_unique<FileSettingsStore>(configFolder.string(), diagnostics)),
          window(std::make_unique<TfMain>(state))
    {
        window->setSettings(&settings);
        window->move(0, 0);
        window->show();
        framed = QTest::qWaitForWindowExposed(window.get(), kWaitMilliseconds) &&
                 QTest::qWaitFor([this] { return window->settingsLoaded(); }, kWaitMilliseconds) &&
                 QTest::qWaitFor([this] { return window->frameGeometry() != window->geometry(); },
                                 kWaitMilliseconds);
    }

    // Waits until the window's frame is `frame`; false when it is not within the time limit.
    bool waitForFrame(const FrameGeometry& frame)
    {
        return QTest::qWaitFor([&] { return frameOf(*window) == frame; }, kWaitMilliseconds);
    }

    std::ostringstream diagnostics;
    SharedState state;
    app::StoredSettings settings;
    std::unique_ptr<TfMain> window;
    bool framed = false;
};

// Each close stores the frame and each start gives it back: over several cycles nothing creeps,
// neither the first run's design frame nor a frame the user moved and resized.
TEST(WindowOnDesktop, CloseAndStartKeepTheFrameExactly)
{
    TempDir config;
    FrameGeometry first;
    {
        DesktopRun run(config.path());
        ASSERT_TRUE(run.framed) << "the window manager never framed the window";
        // The design client inside the frame, at the top-left corner of the screen.
        EXPECT_EQ(run.window->size(), QSize(362, 346));
        ASSERT_TRUE(run.window->close());
        first = storedFrame(config.path());
        EXPECT_EQ(first.left, 0);
        EXPECT_EQ(first.top, 0);
    }
    // The design frame is smaller than the minimum; the first load raises it once.
    FrameGeometry expected;
    {
        DesktopRun run(config.path());
        ASSERT_TRUE(run.framed);
        expected = {0, 0, std::max(first.width, kMinimumFrameWidth),
                    std::max(first.height, kMinimumFrameHeight)};
        EXPECT_TRUE(run.waitForFrame(expected)) << ::testing::PrintToString(frameOf(*run.window));
        ASSERT_TRUE(run.window->close());
        EXPECT_EQ(storedFrame(config.path()), expected);
    }
    {
        DesktopRun run(config.path());
        ASSERT_TRUE(run.framed);
        ASSERT_TRUE(run.waitForFrame(expected));
        // Where the user leaves it.
        run.window->move(120, 90);
        run.window->resize(480, 400);
        const QRect client = run.window->geometry();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return run.window->frameGeometry().topLeft() == QPoint(120, 90); },
            kWaitMilliseconds));
        ASSERT_EQ(run.window->geometry().size(), client.size());
        expected = frameOf(*run.window);
        ASSERT_TRUE(run.window->close());
    }
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        EXPECT_EQ(storedFrame(config.path()), expected);
        DesktopRun run(config.path());
        ASSERT_TRUE(run.framed);
        EXPECT_TRUE(run.waitForFrame(expected)) << ::testing::PrintToString(frameOf(*run.window));
        ASSERT_TRUE(run.window->close());
    }
    EXPECT_EQ(storedFrame(config.path()), expected);
}

// A stored frame larger than the screen and far above it comes up on the screen, whole, with
// the window manager's frame inside the available area, and the close stores that frame.
TEST(WindowOnDesktop, StoredFrameOffTheScreenIsFitted)
{
    TempDir config;
    {
        std::ostringstream diagnostics;
        FileSettingsStore store(config.path().string(), diagnostics);
        std::unique_ptr<SettingsKey> key = store.openKey(kKorvaldKey, true);
        ASSERT_NE(key, nullptr);
        key->writeInteger("Top", 0x80000000u);
        key->writeInteger("Left", 0);
        key->writeInteger("Width", 0x7fffffffu);
        key->writeInteger("Height", 0x7fffffffu);
        key->close();
    }
    DesktopRun run(config.path());
    ASSERT_TRUE(run.framed);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const FrameGeometry expected{available.left(), available.top(), available.width(),
                                 available.height()};
    EXPECT_TRUE(run.waitForFrame(expected)) << ::testing::PrintToString(frameOf(*run.window));
    ASSERT_TRUE(run.window->close());
    EXPECT_EQ(storedFrame(config.path()), expected);
}

} // namespace
} // namespace test
} // namespace korvald
