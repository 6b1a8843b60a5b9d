#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/settings/settings_store.h"

namespace korvald {

struct Selection;
class Clock;

// The window's outer frame in screen pixels. Left and top may be negative: a monitor may lie
// left of or above the primary one.
struct FrameGeometry {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    bool operator==(const FrameGeometry&) const = default;
};

// Numbered as stored in the WindowState value.
enum class WindowState : std::uint32_t { Normal = 0, Minimised = 1, Maximised = 2 };

// The main window's smallest outer frame; a smaller stored size is raised to it.
constexpr int kMinimumFrameWidth = 370;
constexpr int kMinimumFrameHeight = 380;

// What the settings are loaded into and saved from: the main window's frame and state, the
// playlist tree's width and the Options page. The window implements it over its widgets.
class SettingsTarget {
public:
    virtual ~SettingsTarget() = default;

    // The normal frame: the outer frame while the window is in its normal state; while it is
    // minimised or maximised, the frame that restoring it returns to.
    virtual FrameGeometry normalFrame() const = 0;
    virtual void setNormalFrame(const FrameGeometry& frame) = 0;

    virtual WindowState windowState() const = 0;
    virtual void setWindowState(WindowState state) = 0;

    // Width of tvXPL, 0 when collapsed. Setting it moves splXPL and mXPL along; 0 leaves the
    // tree collapsed.
    virtual int treeWidth() const = 0;
    virtual void setTreeWidth(int width) = 0;

    // The texts of eAudioExt, eVideoExt and eWorkdir, as bytes.
    virtual std::string audioExt() const = 0;
    virtual void setAudioExt(const std::string& text) = 0;
    virtual std::string videoExt() const = 0;
    virtual void setVideoExt(const std::string& text) = 0;
    virtual std::string workdir() const = 0;
    virtual void setWorkdir(const std::string& text) = 0;

    // cbContinue and cbFastCheck.
    virtual bool continueChecked() const = 0;
    virtual void setContinueChecked(bool checked) = 0;
    virtual bool fastCheckChecked() const = 0;
    virtual void setFastCheckChecked(bool checked) = 0;

    // cbDelayNames, cbWriteChapters, cbCodecExt, cbLpcmWav, cbMakeMkv and cbSubPgs.
    virtual bool delayNamesChecked() const = 0;
    virtual void setDelayNamesChecked(bool checked) = 0;
    virtual bool writeChaptersChecked() const = 0;
    virtual void setWriteChaptersChecked(bool checked) = 0;
    virtual bool codecExtChecked() const = 0;
    virtual void setCodecExtChecked(bool checked) = 0;
    virtual bool lpcmWavChecked() const = 0;
    virtual void setLpcmWavChecked(bool checked) = 0;
    virtual bool makeMkvChecked() const = 0;
    virtual void setMakeMkvChecked(bool checked) = 0;
    virtual bool subPgsChecked() const = 0;
    virtual void setSubPgsChecked(bool checked) = 0;
};

// Loads the settings into `target` and EVOdir, XPLdir of `shared`, value by value in this
// order: Width, Height, Top, Left, WindowState, TreeWidth, AudioExt, VideoExt, Workdir, EVOdir,
// XPLdir, Continue, FastCheck, DelayNames, WriteChapters, CodecExt, LpcmWav, MakeMkv, SubPgs.
// A missing key or value leaves its target as it is (a file saved before a value existed gives
// that value's design default). A value of the wrong kind raises korvald::Error
// "Invalid data type for '<name>'": the values before it are applied, the ones after it are
// not. A stored AudioExt or VideoExt that extensionNameFault() finds fault with is not applied:
// the field keeps its text, and the returned notes (lines for the log) say so.
std::vector<std::string> regRead(SettingsStore& store, SettingsTarget& target, Selection& shared);

// Saves the settings: WindowState; Top, Left, Width, Height of the normal frame unless
// maximised (the stored frame then stays); TreeWidth, AudioExt, VideoExt, Workdir, EVOdir,
// XPLdir, Continue, FastCheck, DelayNames, WriteChapters, CodecExt, LpcmWav, MakeMkv, SubPgs;
// and Install, the time of the first save (clock.now() to the millisecond), only when no value of
// that name exists. A key that cannot be created saves nothing; the store reports why.
void regWrite(SettingsStore& store, const SettingsTarget& target, const Selection& shared,
              Clock& clock);

} // namespace korvald
