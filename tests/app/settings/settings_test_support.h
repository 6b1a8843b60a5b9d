#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings/settings.h"
#include "engine/stream/host.h"
#include "tests/support/temp_dir.h"

namespace korvald::test {

// The folder main() gave this process.
inline std::string configFolder()
{
    // An unset variable gives an empty string, because building a std::string from a null pointer
    // is undefined. SetUp then fails on the empty path.
    const char* folder = std::getenv("XDG_CONFIG_HOME");
    return folder == nullptr ? std::string() : std::string(folder);
}

inline std::string settingsFile()
{
    return configFolder() + "/Brindlewick/Korvald.reg";
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    // A test may write the file before any save has made its folder. The stream is a temporary, so
    // it is flushed and closed by the end of the next statement, and binary mode keeps line
    // endings as given.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every file below `folder`, by name, with its bytes ("<dir>" for a folder).
inline std::map<std::string, std::string> snapshot(const std::string& folder)
{
    // The map sorts by name, so two snapshots compare equal whatever order the directory is walked
    // in. A missing folder and an empty one both give an empty map.
    std::map<std::string, std::string> files;
    if (!std::filesystem::exists(folder))
        return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::string name = entry.path().lexically_relative(folder).string();
        files[name] = entry.is_directory() ? "<dir>" : readText(entry.path().string());
    }
    return files;
}

// Starts every test without a settings folder of the program.
class SettingsFolderTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Guards the remove_all below: were the variable still pointing at a user's real
        // configuration, the program's settings there would be deleted. A fatal failure leaves
        // SetUp before that line, and GoogleTest then skips the test body.
        ASSERT_TRUE(configFolder().starts_with(std::filesystem::temp_directory_path().string()))
            << "XDG_CONFIG_HOME is not this test's own folder";
        std::filesystem::remove_all(configFolder() + "/Brindlewick");
    }
};

// The main window in memory, at its design values, recording the order of what is applied.
struct FakeWindow : SettingsTarget {
    // Left, top, width, height. The size equals the smallest one that a load applies.
    static constexpr FrameGeometry kDesignFrame{0, 0, 370, 380};

    FrameGeometry frame = kDesignFrame;
    WindowState state = WindowState::Normal;
    int tree = 96;
    std::string audio = "mpa";
    std::string video = "mpv";
    std::string work;
    bool continueBox = true;
    bool fastCheckBox = true;
    bool delayNamesBox = false;
    bool writeChaptersBox = true;
    bool codecExtBox = false;
    bool lpcmWavBox = false;
    bool makeMkvBox = false;
    bool subPgsBox = true;
    // One entry for each setter call, repeats included. Assigning to a field adds nothing, so
    // tests can prepare a window without disturbing the log.
    std::vector<std::string> applied;

    // Returns the field even when the state is Maximised, so keeping a maximised frame out of the
    // file is left to the save.
    FrameGeometry normalFrame() const override { return frame; }
    void setNormalFrame(const FrameGeometry& f) override
    {
        frame = f;
        applied.push_back("frame");
    }
    WindowState windowState() const override { return state; }
    void setWindowState(WindowState s) override
    {
        state = s;
        applied.push_back("state");
    }
    int treeWidth() const override { return tree; }
    void setTreeWidth(int width) override
    {
        tree = width;
        applied.push_back("tree");
    }
    std::string audioExt() const override { return audio; }
    void setAudioExt(const std::string& text) override
    {
        audio = text;
        applied.push_back("audio");
    }
    std::string videoExt() const override { return video; }
    void setVideoExt(const std::string& text) override
    {
        video = text;
        applied.push_back("video");
    }
    std::string workdir() const override { return work; }
    void setWorkdir(const std::string& text) override
    {
        work = text;
        applied.push_back("workdir");
    }
    bool continueChecked() const override { return continueBox; }
    void setContinueChecked(bool checked) override
    {
        continueBox = checked;
        applied.push_back("continue");
    }
    bool fastCheckChecked() const override { return fastCheckBox; }
    void setFastCheckChecked(bool checked) override
    {
        fastCheckBox = checked;
        applied.push_back("fastcheck");
    }
    bool delayNamesChecked() const override { return delayNamesBox; }
    void setDelayNamesChecked(bool checked) override
    {
        delayNamesBox = checked;
        applied.push_back("delaynames");
    }
    bool writeChaptersChecked() const override { return writeChaptersBox; }
    void setWriteChaptersChecked(bool checked) override
    {
        writeChaptersBox = checked;
        applied.push_back("writechapters");
    }
    bool codecExtChecked() const override { return codecExtBox; }
    void setCodecExtChecked(bool checked) override
    {
        codecExtBox = checked;
        applied.push_back("codecext");
    }
    bool lpcmWavChecked() const override { return lpcmWavBox; }
    void setLpcmWavChecked(bool checked) override
    {
        lpcmWavBox = checked;
        applied.push_back("lpcmwav");
    }
    bool makeMkvChecked() const override { return makeMkvBox; }
    void setMakeMkvChecked(bool checked) override
    {
        makeMkvBox = checked;
        applied.push_back("makemkv");
    }
    bool subPgsChecked() const override { return subPgsBox; }
    void setSubPgsChecked(bool checked) override
    {
        subPgsBox = checked;
        applied.push_back("subpgs");
    }
};

// Time stands still until a test assigns days, which lets two saves happen at chosen moments.
// Formatting gives an empty string, so it suits only code that does not depend on the formatted
// time.
struct FixedClock : Clock {
    explicit FixedClock(double days) : days(days) {}
    double now() override { return days; }
    std::string formatLongTime(double) override { return {}; }
    double days;
};

} // namespace korvald::test
