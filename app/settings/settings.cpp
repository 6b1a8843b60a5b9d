/*
 * Moves the main window's settings between a store key and two places: the SettingsTarget, and the
 * EVOdir and XPLdir of the shared selection. regRead asks valueExists() before each read, so an
 * absent value leaves its target alone, and it applies each value as soon as it is read. regWrite
 * takes the current state back out under the same names. Both finish with close(), which on the
 * writing side is where a store that holds writes back saves them.
 */
#include "app/settings/settings.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "app/settings/little_endian.h"
#include "engine/io/paths.h"
#include "engine/stream/host.h"
#include "jobs/selection.h"

namespace korvald {

namespace {

// These names are the stored format. regRead and regWrite share them, so a renamed one would make
// the values already saved under it look missing.
constexpr const char* kWindowState = "WindowState";
constexpr const char* kTop = "Top";
constexpr const char* kLeft = "Left";
constexpr const char* kWidth = "Width";
constexpr const char* kHeight = "Height";
constexpr const char* kTreeWidth = "TreeWidth";
constexpr const char* kAudioExt = "AudioExt";
constexpr const char* kVideoExt = "VideoExt";
constexpr const char* kWorkdir = "Workdir";
constexpr const char* kEVOdir = "EVOdir";
constexpr const char* kXPLdir = "XPLdir";
constexpr const char* kContinue = "Continue";
constexpr const char* kFastCheck = "FastCheck";
constexpr const char* kDelayNames = "DelayNames";
constexpr const char* kWriteChapters = "WriteChapters";
constexpr const char* kCodecExt = "CodecExt";
constexpr const char* kLpcmWav = "LpcmWav";
constexpr const char* kMakeMkv = "MakeMkv";
constexpr const char* kSubPgs = "SubPgs";
constexpr const char* kInstall = "Install";

// 86,400,000, used in regWrite to round a count of days to a whole millisecond.
constexpr double kMillisecondsPerDay = 86400.0 * 1000.0;

// Geometry is stored as 32-bit words and read back signed.
std::int32_t readSigned(const SettingsKey& key, const char* name)
{
    // The cast keeps the bit pattern, so a stored 0xFFFFFFF6 comes back as -10, which Top and Left
    // need.
    return static_cast<std::int32_t>(key.readInteger(name));
}

void writeSigned(SettingsKey& key, const char* name, std::int32_t value)
{
    key.writeInteger(name, static_cast<std::uint32_t>(value));
}

// Picks the state by case instead of casting, so a stored number outside the enum, such as 7,
// gives Normal and not an invalid WindowState.
WindowState toWindowState(std::uint32_t stored)
{
    switch (stored) {
    case 1: return WindowState::Minimised;
    case 2: return WindowState::Maximised;
    default: return WindowState::Normal;
    }
}

// A date-time as 8 bytes: the little-endian IEEE-754 double of days since 1899-12-30.
std::vector<std::uint8_t> dateTimeBytes(double days)
{
    // The bits are taken unchanged, with no numeric conversion: 1.5 is 0x3FF8000000000000, so its
    // last two stored bytes are F8 3F.
    const std::string bytes = littleEndianBytes(std::bit_cast<std::uint64_t>(days), 8);
    return {bytes.begin(), bytes.end()};
}

} // namespace

std::vector<std::string> regRead(SettingsStore& store, SettingsTarget& target, Selection& shared)
{
    std::vector<std::string> notes;
    // Opened without creating, so a load leaves no empty key behind; with no key the target keeps
    // what it has and there are no notes.
    std::unique_ptr<SettingsKey> key = store.openKey(kKorvaldKey, false);
    if (!key)
        return notes;

    // Each geometry value is applied on its own, so a load stopped by a bad value keeps the
    // ones before it.
    auto applyFrame = [&](const char* name, int FrameGeometry::*field, int minimum) {
        if (!key->valueExists(name))
            return;
        // The target takes only whole frames, so the current one is fetched, one member is
        // replaced and the result is set again. Each call therefore has to see the members set by
        // the calls before it.
        FrameGeometry frame = target.normalFrame();
        // A stored width of 200 becomes 370. For Top and Left the minimum is the lowest int, so
        // max() changes nothing and negative positions survive.
        frame.*field = std::max(readSigned(*key, name), minimum);
        target.setNormalFrame(frame);
    };
    applyFrame(kWidth, &FrameGeometry::width, kMinimumFrameWidth);
    applyFrame(kHeight, &FrameGeometry::height, kMinimumFrameHeight);
    applyFrame(kTop, &FrameGeometry::top, std::numeric_limits<int>::min());
    applyFrame(kLeft, &FrameGeometry::left, std::numeric_limits<int>::min());

    // After place and size, so that a window started maximised restores to the stored frame.
    if (key->valueExists(kWindowState))
        target.setWindowState(toWindowState(key->readInteger(kWindowState)));
    if (key->valueExists(kTreeWidth))
        target.setTreeWidth(std::max(readSigned(*key, kTreeWidth), 0));

    // An extension that is a path (edited into the file by hand) is not taken: the field keeps
    // its text, and the note says so.
    auto applyExtension = [&](const char* name, std::string (SettingsTarget::*get)() const,
                              void (SettingsTarget::*set)(const std::string&)) {
        if (!key->valueExists(name))
            return;
        const std::string value = key->readString(name);
        // An empty fault means the name is accepted. Otherwise the getter is called for the note,
        // which so quotes the text that stays in the field.
        if (const std::string fault = extensionNameFault(value); !fault.empty()) {
            notes.push_back("The stored " + std::string(name) + " \"" + value +
                            "\" is not a file extension (" + fault + "); \"" + (target.*get)() +
                            "\" is used");
            return;
        }
        (target.*set)(value);
    };
    applyExtension(kAudioExt, &SettingsTarget::audioExt, &SettingsTarget::setAudioExt);
    applyExtension(kVideoExt, &SettingsTarget::videoExt, &SettingsTarget::setVideoExt);
    if (key->valueExists(kWorkdir))
        target.setWorkdir(key->readString(kWorkdir));
    if (key->valueExists(kEVOdir))
        shared.EVOdir = key->readString(kEVOdir);
    if (key->valueExists(kXPLdir))
        shared.XPLdir = key->readString(kXPLdir);
    // The check boxes: a value that is not 0 checks the box.
    auto applyBox = [&](const char* name, void (SettingsTarget::*set)(bool)) {
        // The value is tested against 0 and not against 1, so a stored 2 also checks the box.
        if (key->valueExists(name))
            (target.*set)(key->readInteger(name) != 0);
    };
    applyBox(kContinue, &SettingsTarget::setContinueChecked);
    applyBox(kFastCheck, &SettingsTarget::setFastCheckChecked);
    applyBox(kDelayNames, &SettingsTarget::setDelayNamesChecked);
    applyBox(kWriteChapters, &SettingsTarget::setWriteChaptersChecked);
    applyBox(kCodecExt, &SettingsTarget::setCodecExtChecked);
    applyBox(kLpcmWav, &SettingsTarget::setLpcmWavChecked);
    applyBox(kMakeMkv, &SettingsTarget::setMakeMkvChecked);
    applyBox(kSubPgs, &SettingsTarget::setSubPgsChecked);

    // A read that throws skips this line and the unique_ptr frees the key; nothing was written, so
    // nothing is lost.
    key->close();
    return notes;
}

void regWrite(SettingsStore& store, const SettingsTarget& target, const Selection& shared,
              Clock& clock)
{
    // Here the key is created if missing, so a first save works.
    std::unique_ptr<SettingsKey> key = store.openKey(kKorvaldKey, true);
    if (!key)
        return;

    // Read once, so that the stored state and the choice below whether to store the frame agree.
    const WindowState state = target.windowState();
    key->writeInteger(kWindowState, static_cast<std::uint32_t>(state));
    // A minimised window still saves its frame, because normalFrame() then gives the one that
    // restoring returns to. If the first save happens while maximised, no frame values exist yet
    // and the next load leaves the frame as it is.
    if (state != WindowState::Maximised) {
        const FrameGeometry frame = target.normalFrame();
        writeSigned(*key, kTop, frame.top);
        writeSigned(*key, kLeft, frame.left);
        writeSigned(*key, kWidth, frame.width);
        writeSigned(*key, kHeight, frame.height);
    }
    writeSigned(*key, kTreeWidth, target.treeWidth());
    key->writeString(kAudioExt, target.audioExt());
    key->writeString(kVideoExt, target.videoExt());
    key->writeString(kWorkdir, target.workdir());
    key->writeString(kEVOdir, shared.EVOdir);
    key->writeString(kXPLdir, shared.XPLdir);
    auto writeBox = [&](const char* name, bool checked) {
        key->writeInteger(name, checked ? 1 : 0);
    };
    writeBox(kContinue, target.continueChecked());
    writeBox(kFastCheck, target.fastCheckChecked());
    writeBox(kDelayNames, target.delayNamesChecked());
    writeBox(kWriteChapters, target.writeChaptersChecked());
    writeBox(kCodecExt, target.codecExtChecked());
    writeBox(kLpcmWav, target.lpcmWavChecked());
    writeBox(kMakeMkv, target.makeMkvChecked());
    writeBox(kSubPgs, target.subPgsChecked());
    // The check keeps the time of the first save: once the value exists, later saves pass it by.
    if (!key->valueExists(kInstall)) {
        // Scales days to milliseconds, rounds and scales back. A surplus of 0.0000000001 day is
        // 0.00864 ms and rounds away.
        const double now = std::round(clock.now() * kMillisecondsPerDay) / kMillisecondsPerDay;
        key->writeBytes(kInstall, dateTimeBytes(now));
    }

    // Has to follow the last write: a store may keep all writes until close(), and a key dropped
    // before it would lose them.
    key->close();
}

} // namespace korvald
