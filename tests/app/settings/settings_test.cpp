/*
 * Runs regWrite and regRead against a real settings file, with a window held in memory on the
 * other side. A test prepares the window's fields or the stored values, runs a save or a load,
 * then checks the file's text, the window's fields or the order of calls. The Settings fixture
 * holds the store, window, shared folders and clock that go into those two functions, and the
 * parameterised suites derive from it or from its base. All tests use one file path, so they rely
 * on the base fixture clearing the folder before each of them.
 */
#include "app/settings/settings.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings/file_settings_store.h"
#include "engine/io/errors.h"
#include "jobs/selection.h"
#include "settings_test_support.h"

namespace korvald {

// GoogleTest finds this overload through the namespace of its argument, so it has to sit beside
// FrameGeometry and outside the unnamed namespace below. A failed comparison then prints a frame
// as {left 120, top 80, 800 x 600} instead of raw bytes.
void PrintTo(const FrameGeometry& frame, std::ostream* os)
{
    *os << "{left " << frame.left << ", top " << frame.top << ", " << frame.width << " x "
        << frame.height << "}";
}

namespace {

using test::FakeWindow;
using test::FixedClock;
using test::readText;
using test::settingsFile;
using test::writeFile;

// 2025-12-15 12:00:00.000 local time.
constexpr double kFirstClose = 46006.5;
// The double 46006.5 as its eight bytes, lowest first: 0x40e676d000000000. The whole part counts
// days and .5 is noon. The number has an exact binary form, so the file's text can be compared
// without a tolerance.
const std::string kFirstCloseBytes = "00,00,00,00,d0,76,e6,40";

// Writes to the settings key directly, so a test can store what a save of the window would not,
// such as a Continue of 5 or a number under a text's name. The ASSERT returns from this helper
// only: the failure is recorded, but the calling test runs on.
void storeValues(const std::function<void(SettingsKey&)>& write)
{
    FileSettingsStore store;
    auto key = store.openKey(kKorvaldKey, true);
    ASSERT_NE(key, nullptr);
    write(*key);
    key->close();
}

// Reads through a store of its own, so the answer comes from what was saved and not from anything
// the fixture's store may hold. The key is opened without being created, so call this only after a
// save or storeValues has made one.
std::uint32_t storedInteger(const char* name)
{
    FileSettingsStore store;
    auto key = store.openKey(kKorvaldKey, false);
    return key->readInteger(name);
}

// GoogleTest builds a new fixture object for each test, so window, shared and clock start afresh.
// The file on disk is cleared by the base class.
class Settings : public test::SettingsFolderTest {
protected:
    FileSettingsStore store;
    FakeWindow window;
    Selection shared;
    FixedClock clock{kFirstClose};

    void closeWindow() { regWrite(store, window, shared, clock); }

    // A fresh start: a window at its design values and fresh shared state, then the load.
    void restart()
    {
        // Replacing the whole window also empties its applied list, so afterwards the list holds
        // only the setter calls of the load that follows.
        window = FakeWindow{};
        shared.EVOdir.clear();
        shared.XPLdir.clear();
        // When regRead throws, the error passes through here and window and shared keep what was
        // applied up to then. WrongKindStopsTheLoad depends on that.
        regRead(store, window, shared);
    }
};

TEST_F(Settings, FirstRunKeepsTheDesignValuesAndTheFirstCloseWritesAllEighteen)
{
    regRead(store, window, shared);
    // An empty list shows that no setter was called at all, which comparing fields could not: a
    // load that set every field to its design value would look the same.
    EXPECT_TRUE(window.applied.empty());
    EXPECT_EQ(shared.EVOdir, "");
    EXPECT_EQ(shared.XPLdir, "");

    closeWindow();
    // Compares the complete text, so value order, blank lines and number format are all fixed
    // here. Integers are eight lower-case hex digits: the width 370 is 00000172, the height 380 is
    // 0000017c and the tree width 96 is 00000060. Adding or moving a stored value means changing
    // this text, loadOrder() and kWriteOrder together.
    EXPECT_EQ(readText(settingsFile()), "REGEDIT4\n"
                                        "\n"
                                        "[HKEY_CURRENT_USER\\Software\\Brindlewick\\Korvald]\n"
                                        "\"WindowState\"=dword:00000000\n"
                                        "\"Top\"=dword:00000000\n"
                                        "\"Left\"=dword:00000000\n"
                                        "\"Width\"=dword:00000172\n"
                                        "\"Height\"=dword:0000017c\n"
                                        "\"TreeWidth\"=dword:00000060\n"
                                        "\"AudioExt\"=\"mpa\"\n"
                                        "\"VideoExt\"=\"mpv\"\n"
                                        "\"Workdir\"=\"\"\n"
                                        "\"EVOdir\"=\"\"\n"
                                        "\"XPLdir\"=\"\"\n"
                                        "\"Continue\"=dword:00000001\n"
                                        "\"FastCheck\"=dword:00000001\n"
                                        "\"DelayNames\"=dword:00000000\n"
                                        "\"WriteChapters\"=dword:00000001\n"
                                        "\"CodecExt\"=dword:00000000\n"
                                        "\"LpcmWav\"=dword:00000000\n"
                                        "\"MakeMkv\"=dword:00000000\n"
                                        "\"SubPgs\"=dword:00000001\n"
                                        "\"Install\"=hex:" +
                                            kFirstCloseBytes +
                                            "\n"
                                            "\n");
}

// The window as it stands at the close, plus the two shared folders, which are not part of the
// window. The name becomes part of the test's name, so it must be unique and use only letters,
// digits and underscores.
struct RoundTripCase {
    const char* name;
    FakeWindow window;
    std::string evoDir;
    std::string xplDir;
};

// The Options page's later boxes, their design values by default.
struct LaterBoxes {
    // The rows fill these by position, so the order of the members matters. A row of four values
    // such as {true, true, false, false} stops at lpcmWav and leaves makeMkv false and subPgs
    // true.
    bool delayNames = false;
    bool writeChapters = true;
    bool codecExt = false;
    bool lpcmWav = false;
    bool makeMkv = false;
    bool subPgs = true;
};

// Sets the fields directly instead of calling the setters, so the applied list of the returned
// window stays empty. The frame's numbers are given as left, top, width, height.
FakeWindow windowWith(FrameGeometry frame, WindowState state, int tree, std::string audio,
                      std::string video, std::string work, bool continueBox, bool fastCheckBox,
                      LaterBoxes boxes = {})
{
    FakeWindow window;
    window.frame = frame;
    window.state = state;
    window.tree = tree;
    window.audio = std::move(audio);
    window.video = std::move(video);
    window.work = std::move(work);
    window.continueBox = continueBox;
    window.fastCheckBox = fastCheckBox;
    window.delayNamesBox = boxes.delayNames;
    window.writeChaptersBox = boxes.writeChapters;
    window.codecExtBox = boxes.codecExt;
    window.lpcmWavBox = boxes.lpcmWav;
    window.makeMkvBox = boxes.makeMkv;
    window.subPgsBox = boxes.subPgs;
    return window;
}

class RoundTrip : public Settings, public testing::WithParamInterface<RoundTripCase> {};

// Saves the row's window, replaces it with one at its design values, and loads. A field can match
// the row again only through the file, or because the row left it at its design value.
TEST_P(RoundTrip, NextStartShowsWhatTheCloseSaved)
{
    window = GetParam().window;
    shared.EVOdir = GetParam().evoDir;
    shared.XPLdir = GetParam().xplDir;
    closeWindow();

    restart();
    const FakeWindow& saved = GetParam().window;
    EXPECT_EQ(window.frame, saved.frame);
    EXPECT_EQ(window.state, saved.state);
    EXPECT_EQ(window.tree, saved.tree);
    EXPECT_EQ(window.audio, saved.audio);
    EXPECT_EQ(window.video, saved.video);
    EXPECT_EQ(window.work, saved.work);
    EXPECT_EQ(window.continueBox, saved.continueBox);
    EXPECT_EQ(window.fastCheckBox, saved.fastCheckBox);
    EXPECT_EQ(window.delayNamesBox, saved.delayNamesBox);
    EXPECT_EQ(window.writeChaptersBox, saved.writeChaptersBox);
    EXPECT_EQ(window.codecExtBox, saved.codecExtBox);
    EXPECT_EQ(window.lpcmWavBox, saved.lpcmWavBox);
    EXPECT_EQ(window.makeMkvBox, saved.makeMkvBox);
    EXPECT_EQ(window.subPgsBox, saved.subPgsBox);
    EXPECT_EQ(shared.EVOdir, GetParam().evoDir);
    EXPECT_EQ(shared.XPLdir, GetParam().xplDir);
}

// The first row moves everything but the window state off its design value, so a value missed by
// the save or the load shows up. In the last row EVOdir mixes UTF-8 with a lone 0xe9 byte that is
// not valid UTF-8, so texts must come back byte for byte. Its literal is split because a hex
// escape takes in every hex digit after it, and the letter e is one. The newline in XPLdir must
// not end the value's line in the file.
INSTANTIATE_TEST_SUITE_P(
    Rows, RoundTrip,
    testing::Values(
        RoundTripCase{"EveryValueChanged",
                      windowWith({120, 80, 800, 600}, WindowState::Normal, 150, "ac3", "vc1",
                                 "/srv/out", false, false, {true, false, true, true, true, false}),
                      "/media/disc/HVDVD_TS/", "/media/disc/ADV_OBJ/"},
        RoundTripCase{"CollapsedTreeAndEmptyTexts",
                      windowWith({0, 0, 370, 380}, WindowState::Normal, 0, "", "", "", true, false),
                      "", ""},
        RoundTripCase{"MonitorLeftOfAndAbovePrimary",
                      windowWith({-1600, -900, 1024, 768}, WindowState::Normal, 96, "mpa", "mpv",
                                 "", true, true, {true, true, false, false}),
                      "", ""},
        RoundTripCase{"MinimisedWithItsNormalFrame",
                      windowWith({40, 30, 500, 420}, WindowState::Minimised, 96, "mpa", "mpv", "",
                                 false, true, {false, false, true, false}),
                      "", ""},
        // An extension never holds a backslash (it would be a path on Windows): the folder's
        // backslashes and quotes take the escapes through the file.
        RoundTripCase{"AwkwardTexts",
                      windowWith({0, 0, 370, 380}, WindowState::Normal, 96, "m\"a", "\"v",
                                 "C:\\out \"1\"\\", true, true, {false, true, false, true}),
                      "/media/Gr\xc3\xb6\xc3\x9f"
                      "e\xe9/",
                      "/tab\there/\nnewline/"}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

// A monitor left of or above the primary one gives negative positions, which are stored as 32-bit
// two's complement: -1080 becomes fffffbc8 and -10 becomes fffffff6.
TEST_F(Settings, GeometryIsStoredAsSignedWords)
{
    window.frame = {-10, -1080, 500, 400};
    closeWindow();
    const std::string file = readText(settingsFile());
    EXPECT_NE(file.find("\"Top\"=dword:fffffbc8\n\"Left\"=dword:fffffff6\n"), std::string::npos)
        << file;
}

// FakeWindow reports its frame field whatever its state, so the second close offers 1920 x 1080 to
// regWrite. The save has to leave the four stored frame values alone while still updating
// WindowState to 2.
TEST_F(Settings, MaximisedCloseKeepsTheEarlierFrame)
{
    window.frame = {100, 50, 640, 480};
    closeWindow();
    window.state = WindowState::Maximised;
    window.frame = {0, 0, 1920, 1080};
    closeWindow();

    EXPECT_EQ(storedInteger("WindowState"), 2u);
    restart();
    EXPECT_EQ(window.state, WindowState::Maximised);
    EXPECT_EQ(window.frame, (FrameGeometry{100, 50, 640, 480}));
    // Place and size first, so that restoring returns to the stored frame.
    EXPECT_EQ(std::vector<std::string>(window.applied.begin(), window.applied.begin() + 5),
              (std::vector<std::string>{"frame", "frame", "frame", "frame", "state"}));
}

// With no earlier close there is no frame to keep. The 1920 x 1080 of the maximised window must
// still not come back, so the next start shows the design frame under the maximised state.
TEST_F(Settings, MaximisedFirstCloseLeavesTheDesignFrame)
{
    window.state = WindowState::Maximised;
    window.frame = {0, 0, 1920, 1080};
    closeWindow();

    restart();
    EXPECT_EQ(window.state, WindowState::Maximised);
    EXPECT_EQ(window.frame, FakeWindow::kDesignFrame);
}

struct StateCase {
    const char* name;
    // The raw number in the file. It is wider than the enum so that a row can hold a number with
    // no matching state, such as 7.
    std::uint32_t stored;
    WindowState state;
};

class StoredWindowState : public Settings, public testing::WithParamInterface<StateCase> {};

// WindowState is written before Width here, yet the frame must be applied first: the order comes
// from the load and not from the order of writing.
TEST_P(StoredWindowState, IsAppliedAfterTheFrame)
{
    storeValues([](SettingsKey& key) {
        key.writeInteger("WindowState", GetParam().stored);
        key.writeInteger("Width", 600);
    });
    restart();
    EXPECT_EQ(window.state, GetParam().state);
    // The exact list also shows that values absent from the key cause no setter calls. For the
    // rows that expect Normal, which a fresh window already has, the "state" entry is the proof
    // that the number was read and applied.
    EXPECT_EQ(window.applied, (std::vector<std::string>{"frame", "state"}));
}

INSTANTIATE_TEST_SUITE_P(Rows, StoredWindowState,
                         testing::Values(StateCase{"Normal", 0, WindowState::Normal},
                                         StateCase{"Minimised", 1, WindowState::Minimised},
                                         StateCase{"Maximised", 2, WindowState::Maximised},
                                         StateCase{"UnknownIsNormal", 7, WindowState::Normal}),
                         [](const testing::TestParamInfo<StateCase>& info) {
                             return info.param.name;
                         });

// Width and height are signed so that rows can hold negative sizes. The applied pair is what the
// window must have after the load.
struct SizeCase {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    int appliedWidth;
    int appliedHeight;
};

class StoredSize : public Settings, public testing::WithParamInterface<SizeCase> {};

// The cast stores -5 as 0xFFFFFFFB. The load must read it back as signed before comparing it with
// the minimum; read as unsigned it would be a huge width and pass.
TEST_P(StoredSize, IsRaisedToTheMinimum)
{
    storeValues([](SettingsKey& key) {
        key.writeInteger("Width", static_cast<std::uint32_t>(GetParam().width));
        key.writeInteger("Height", static_cast<std::uint32_t>(GetParam().height));
    });
    restart();
    EXPECT_EQ(window.frame.width, GetParam().appliedWidth);
    EXPECT_EQ(window.frame.height, GetParam().appliedHeight);
}

// The two sides are bounded separately, width at 370 and height at 380. The rows at 369 x 379 and
// 370 x 380 stand on either side of the limit and both end at 370 x 380, while 1000 x 800 passes
// unchanged.
INSTANTIATE_TEST_SUITE_P(Rows, StoredSize,
                         testing::Values(SizeCase{"Tiny", 100, 100, 370, 380},
                                         SizeCase{"JustBelow", 369, 379, 370, 380},
                                         SizeCase{"AtMinimum", 370, 380, 370, 380},
                                         SizeCase{"Negative", -5, -1, 370, 380},
                                         SizeCase{"Large", 1000, 800, 1000, 800}),
                         [](const testing::TestParamInfo<SizeCase>& info) {
                             return info.param.name;
                         });

// 0xFFFFFFFF is -1 as a signed word. The load brings it up to 0, the same width that a collapsed
// tree stores.
TEST_F(Settings, NegativeTreeWidthCollapsesTheTree)
{
    storeValues([](SettingsKey& key) { key.writeInteger("TreeWidth", 0xFFFFFFFF); });
    restart();
    EXPECT_EQ(window.tree, 0);
}

// The second close comes 3.25 days later, at 46009.75, and must leave the first time in place.
// Only when the line is missing from the file does a save write Install again.
TEST_F(Settings, InstallKeepsTheFirstSaveAndIsWrittenAnewWhenDeleted)
{
    closeWindow();
    clock.days = kFirstClose + 3.25;
    closeWindow();
    std::string file = readText(settingsFile());
    const std::string firstInstall = "\"Install\"=hex:" + kFirstCloseBytes + "\n";
    // This has to be an ASSERT: erasing at npos below would throw std::out_of_range.
    ASSERT_NE(file.find(firstInstall), std::string::npos) << file;

    file.erase(file.find(firstInstall), firstInstall.size());
    writeFile(settingsFile(), file);
    // 2025-12-15 13:49:30.123, plus 0.4 ms that the stored value leaves out.
    clock.days = 46006.0 + (13 * 3600 + 49 * 60 + 30.123 + 0.0004) / 86400.0;
    closeWindow();
    EXPECT_NE(readText(settingsFile()).find("\"Install\"=hex:3b,eb,f1,6e,d2,76,e6,40\n"),
              std::string::npos)
        << readText(settingsFile());
}

TEST_F(Settings, ContinueFiveChecksTheBoxAndIsSavedAsOne)
{
    storeValues([](SettingsKey& key) { key.writeInteger("Continue", 5); });
    // The design value is true, so the box is cleared first to make the load's effect visible. For
    // the same reason this calls regRead directly: restart() would check the box again.
    window.continueBox = false;
    regRead(store, window, shared);
    EXPECT_TRUE(window.continueBox);

    closeWindow();
    EXPECT_EQ(storedInteger("Continue"), 1u);
}

// An empty text in the file is a value and not a missing one. The restarted window begins with
// "mpa", so the empty result can come only from the load.
TEST_F(Settings, EmptyAudioExtStaysEmpty)
{
    window.audio = "";
    closeWindow();
    restart();
    EXPECT_EQ(window.audio, "");
}

// A VideoExt of "x/victim" edited into the file made every video stream a path out of the
// output folder: a stored extension that is a path is not applied, and the notes say so.
struct StoredPathExtension {
    const char* name;
    const char* value;
    // The reason as it appears in brackets in the note, matched word for word.
    const char* fault;
};

class StoredExtensionThatIsAPath : public test::SettingsFolderTest,
                                   public testing::WithParamInterface<StoredPathExtension> {};

// Both extensions hold the same bad value, so two notes are expected, audio first. For the Slash
// row the first reads: The stored AudioExt "x/victim" is not a file extension (it holds '/');
// "mpa" is used.
TEST_P(StoredExtensionThatIsAPath, LeavesTheFieldAtItsDefaultWithANote)
{
    const StoredPathExtension& row = GetParam();
    storeValues([&](SettingsKey& key) {
        key.writeString("AudioExt", row.value);
        key.writeString("VideoExt", row.value);
        // Zero differs from the checked design value, so a cleared box shows that the load went on
        // past both refused extensions.
        key.writeInteger("Continue", 0);
    });
    FileSettingsStore store;
    FakeWindow window;
    Selection shared;
    const std::vector<std::string> notes = regRead(store, window, shared);
    EXPECT_EQ(window.audio, "mpa");
    EXPECT_EQ(window.video, "mpv");
    // The values after them still load.
    EXPECT_FALSE(window.continueBox);
    const std::string stored =
        std::string("\"") + row.value + "\" is not a file extension (" + row.fault + "); ";
    EXPECT_EQ(notes,
              (std::vector<std::string>{"The stored AudioExt " + stored + "\"mpa\" is used",
                                        "The stored VideoExt " + stored + "\"mpv\" is used"}));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StoredExtensionThatIsAPath,
    testing::Values(StoredPathExtension{"Slash", "x/victim", "it holds '/'"},
                    StoredPathExtension{"Backslash", "x\\victim", "it holds '\\'"},
                    StoredPathExtension{"DotDot", "..", "it holds \"..\""},
                    StoredPathExtension{"DotDotInside", "a..b", "it holds \"..\""}),
    [](const testing::TestParamInfo<StoredPathExtension>& info) { return info.param.name; });

// A single dot inside a name is accepted, as in "m.2v"; among dots it is the pair ".." that is
// refused.
TEST_F(Settings, StoredExtensionsThatAreNamesAreAppliedWithoutANote)
{
    storeValues([](SettingsKey& key) {
        key.writeString("AudioExt", "ac3");
        key.writeString("VideoExt", "m.2v");
    });
    EXPECT_TRUE(regRead(store, window, shared).empty());
    EXPECT_EQ(window.audio, "ac3");
    EXPECT_EQ(window.video, "m.2v");
}

// Each value of the load, in load order, with a stored value that differs from the design and
// a way to tell whether it reached the window.
struct LoadedValue {
    const char* name;
    // Says which member holds the stored value: number when true, text when false. It also tells
    // WrongKindStopsTheLoad which kind is the wrong one.
    bool integer;
    std::uint32_t number;
    // Null for integer values, so code that writes it as a string has to check first.
    const char* text;
    std::function<bool(const FakeWindow&, const Selection&)> applied;
};

// The sequence matters: WrongKindStopsTheLoad expects everything above the bad entry to be applied
// and nothing from it onwards. Each stored value must differ from the design value, or its check
// would pass without a load. Top and Left are negative words: 0xFFFFFFEC is -20 and 0xFFFFFFE2 is
// -30. The list is built on the first call and lives until the program ends, so references into it
// stay valid.
const std::vector<LoadedValue>& loadOrder()
{
    static const std::vector<LoadedValue> values{
        {"Width", true, 500, nullptr,
         [](const FakeWindow& w, const Selection&) { return w.frame.width == 500; }},
        {"Height", true, 600, nullptr,
         [](const FakeWindow& w, const Selection&) { return w.frame.height == 600; }},
        {"Top", true, 0xFFFFFFEC, nullptr,
         [](const FakeWindow& w, const Selection&) { return w.frame.top == -20; }},
        {"Left", true, 0xFFFFFFE2, nullptr,
         [](const FakeWindow& w, const Selection&) { return w.frame.left == -30; }},
        {"WindowState", true, 2, nullptr,
         [](const FakeWindow& w, const Selection&) { return w.state == WindowState::Maximised; }},
        {"TreeWidth", true, 150, nullptr,
         [](const FakeWindow& w, const Selection&) { return w.tree == 150; }},
        {"AudioExt", false, 0, "ac3",
         [](const FakeWindow& w, const Selection&) { return w.audio == "ac3"; }},
        {"VideoExt", false, 0, "vc1",
         [](const FakeWindow& w, const Selection&) { return w.video == "vc1"; }},
        {"Workdir", false, 0, "/out",
         [](const FakeWindow& w, const Selection&) { return w.work == "/out"; }},
        {"EVOdir", false, 0, "/evo/",
         [](const FakeWindow&, const Selection& s) { return s.EVOdir == "/evo/"; }},
        {"XPLdir", false, 0, "/xpl/",
         [](const FakeWindow&, const Selection& s) { return s.XPLdir == "/xpl/"; }},
        {"Continue", true, 0, nullptr,
         [](const FakeWindow& w, const Selection&) { return !w.continueBox; }},
        {"FastCheck", true, 0, nullptr,
         [](const FakeWindow& w, const Selection&) { return !w.fastCheckBox; }},
        {"DelayNames", true, 1, nullptr,
         [](const FakeWindow& w, const Selection&) { return w.delayNamesBox; }},
        {"WriteChapters", true, 0, nullptr,
         [](const FakeWindow& w, const Selection&) { return !w.writeChaptersBox; }},
        {"CodecExt", true, 1, nullptr,
         [](const FakeWindow& w, const Selection&) { return w.codecExtBox; }},
        {"LpcmWav", true, 1, nullptr,
         [](const FakeWindow& w, const Selection&) { return w.lpcmWavBox; }},
        {"MakeMkv", true, 1, nullptr,
         [](const FakeWindow& w, const Selection&) { return w.makeMkvBox; }},
        {"SubPgs", true, 0, nullptr,
         [](const FakeWindow& w, const Selection&) { return !w.subPgsBox; }},
    };
    return values;
}

class WrongKindStopsTheLoad : public Settings, public testing::WithParamInterface<std::string> {};

// Stores all values with one of them in the wrong kind, expects the load to throw at that one, and
// then checks both what reached the window and what the next close does to the file.
TEST_P(WrongKindStopsTheLoad, AfterTheValuesBeforeIt)
{
    const std::string bad = GetParam();
    storeValues([&](SettingsKey& key) {
        for (const LoadedValue& value : loadOrder()) {
            // Each value stored with the other kind where it is the bad one.
            if ((value.name == bad) == value.integer)
                key.writeString(value.name, value.text ? value.text : "1");
            else
                key.writeInteger(value.name, value.number);
        }
    });

    try {
        restart();
        FAIL() << "loaded";
    } catch (const Error& error) {
        EXPECT_EQ(error.what(), "Invalid data type for '" + bad + "'");
    }
    bool before = true;
    for (const LoadedValue& value : loadOrder()) {
        // The flag drops before the comparison below, so the bad value itself is expected not to
        // have been applied. With Width bad, the first in the load, nothing may be applied.
        if (value.name == bad)
            before = false;
        EXPECT_EQ(value.applied(window, shared), before) << value.name;
    }
    // The save after the stopped load writes the window's values over the later ones: the file
    // as it was is kept beside it.
    const std::string stored = readText(settingsFile());
    // The text is taken before this close, because the close rewrites the settings file and only
    // the copy can still be compared with it.
    closeWindow();
    EXPECT_EQ(readText(settingsFile() + ".bad"), stored);
}

// These names repeat those of loadOrder(). A value added there needs a row here too, or its wrong
// kind goes untested.
INSTANTIATE_TEST_SUITE_P(
    Rows, WrongKindStopsTheLoad,
    testing::Values("Width", "Height", "Top", "Left", "WindowState", "TreeWidth", "AudioExt",
                    "VideoExt", "Workdir", "EVOdir", "XPLdir", "Continue", "FastCheck",
                    "DelayNames", "WriteChapters", "CodecExt", "LpcmWav", "MakeMkv", "SubPgs"),
    [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// The counterpart of the stopped loads: the same table with every kind right. It shows that each
// check in loadOrder() can succeed, so a false one in the other test means the value was not
// applied.
TEST_F(Settings, LoadWithEveryValueGoodAppliesThemAll)
{
    storeValues([](SettingsKey& key) {
        for (const LoadedValue& value : loadOrder()) {
            if (value.integer)
                key.writeInteger(value.name, value.number);
            else
                key.writeString(value.name, value.text);
        }
    });
    restart();
    for (const LoadedValue& value : loadOrder())
        EXPECT_TRUE(value.applied(window, shared)) << value.name;
}

// A file store that notes the name of every value written through it, in order.
class RecordingStore : public SettingsStore {
public:
    // Passes on a null key unwrapped, so callers see a missing key just as they would with the
    // file store.
    std::unique_ptr<SettingsKey> openKey(const std::string& keyPath, bool create) override
    {
        std::unique_ptr<SettingsKey> key = files_.openKey(keyPath, create);
        if (!key)
            return nullptr;
        return std::make_unique<Key>(std::move(key), writes);
    }

    // Grows over all keys opened from this store and is not reset by opening one, so a test clears
    // it between two saves.
    std::vector<std::string> writes;

private:
    // Forwards every call to the real key and notes the names of writes only. Because valueExists
    // answers from the file, regWrite decides about Install as it would without the recorder.
    class Key : public SettingsKey {
    public:
        Key(std::unique_ptr<SettingsKey> inner, std::vector<std::string>& writes)
            : inner_(std::move(inner)), writes_(writes)
        {}
        bool valueExists(const std::string& name) const override
        {
            return inner_->valueExists(name);
        }
        std::uint32_t readInteger(const std::string& name) const override
        {
            return inner_->readInteger(name);
        }
        std::string readString(const std::string& name) const override
        {
            return inner_->readString(name);
        }
        std::vector<std::uint8_t> readBytes(const std::string& name) const override
        {
            return inner_->readBytes(name);
        }
        void writeInteger(const std::string& name, std::uint32_t value) override
        {
            writes_.push_back(name);
            inner_->writeInteger(name, value);
        }
        void writeString(const std::string& name, const std::string& value) override
        {
            writes_.push_back(name);
            inner_->writeString(name, value);
        }
        void writeBytes(const std::string& name, const std::vector<std::uint8_t>& value) override
        {
            writes_.push_back(name);
            inner_->writeBytes(name, value);
        }
        void close() override { inner_->close(); }

    private:
        std::unique_ptr<SettingsKey> inner_;
        // Refers to the list in the store that opened the key, so the store must outlive its keys.
        std::vector<std::string>& writes_;
    };

    FileSettingsStore files_;
};

// What a save before the later boxes existed left: every value up to FastCheck, and Install.
void storeOlderFile()
{
    // Apart from WindowState, the window's values differ from the design, so a load of this file
    // is visible in each. The Install bytes are those of kFirstClose.
    storeValues([](SettingsKey& key) {
        key.writeInteger("WindowState", 0);
        key.writeInteger("Top", 10);
        key.writeInteger("Left", 20);
        key.writeInteger("Width", 500);
        key.writeInteger("Height", 400);
        key.writeInteger("TreeWidth", 120);
        key.writeString("AudioExt", "ac3");
        key.writeString("VideoExt", "vc1");
        key.writeString("Workdir", "/out");
        key.writeString("EVOdir", "/evo/");
        key.writeString("XPLdir", "/xpl/");
        key.writeInteger("Continue", 0);
        key.writeInteger("FastCheck", 0);
        key.writeBytes("Install", {0, 0, 0, 0, 0xd0, 0x76, 0xe6, 0x40});
    });
}

// The order of saving, which is not that of loading: here WindowState comes first and the position
// precedes the size. Install is left out because a save adds it, at the end, only when the file
// has none.
const std::vector<std::string> kWriteOrder{
    "WindowState",   "Top",      "Left",    "Width",   "Height",   "TreeWidth", "AudioExt",
    "VideoExt",      "Workdir",  "EVOdir",  "XPLdir",  "Continue", "FastCheck", "DelayNames",
    "WriteChapters", "CodecExt", "LpcmWav", "MakeMkv", "SubPgs"};

TEST_F(Settings, SaveWritesTheLaterBoxesAfterFastCheckInTheirOrder)
{
    RecordingStore recording;
    window.delayNamesBox = true;
    window.codecExtBox = true;
    // The recorder writes to the same file path as the fixture's store, so storedInteger below can
    // read back what this save stored.
    regWrite(recording, window, shared, clock);
    std::vector<std::string> expected = kWriteOrder;
    expected.push_back("Install");
    EXPECT_EQ(recording.writes, expected);
    EXPECT_EQ(storedInteger("DelayNames"), 1u);
    EXPECT_EQ(storedInteger("WriteChapters"), 1u);
    EXPECT_EQ(storedInteger("CodecExt"), 1u);
    EXPECT_EQ(storedInteger("LpcmWav"), 0u);

    // Over a file that has Install, the same order without it.
    recording.writes.clear();
    window.writeChaptersBox = false;
    window.lpcmWavBox = true;
    regWrite(recording, window, shared, clock);
    EXPECT_EQ(recording.writes, kWriteOrder);
    EXPECT_EQ(storedInteger("WriteChapters"), 0u);
    EXPECT_EQ(storedInteger("LpcmWav"), 1u);
}

TEST_F(Settings, OlderFileLeavesTheLaterBoxesAtTheirDefaultsAndTheNextSaveAddsThem)
{
    storeOlderFile();
    window = FakeWindow{};
    regRead(store, window, shared);
    ASSERT_FALSE(window.applied.empty());
    // FastCheck is the last value in the older file, so an entry after it would mean that a
    // missing box had been set instead of left alone.
    EXPECT_EQ(window.applied.back(), "fastcheck");
    EXPECT_FALSE(window.fastCheckBox);
    EXPECT_FALSE(window.delayNamesBox);
    EXPECT_TRUE(window.writeChaptersBox);
    EXPECT_FALSE(window.codecExtBox);
    EXPECT_FALSE(window.lpcmWavBox);

    RecordingStore recording;
    regWrite(recording, window, shared, clock);
    // The older file already has Install, so this save writes every other value and leaves that
    // one out.
    EXPECT_EQ(recording.writes, kWriteOrder);
    EXPECT_EQ(storedInteger("DelayNames"), 0u);
    EXPECT_EQ(storedInteger("WriteChapters"), 1u);
    EXPECT_EQ(storedInteger("CodecExt"), 0u);
    EXPECT_EQ(storedInteger("LpcmWav"), 0u);
    restart();
    // Top 10 and Left 20 from the older file, given in the frame's order of left, then top. They
    // have now passed through a load, a save and a second load.
    EXPECT_EQ(window.frame, (FrameGeometry{20, 10, 500, 400}));
    EXPECT_TRUE(window.writeChaptersBox);
}

} // namespace
} // namespace korvald
