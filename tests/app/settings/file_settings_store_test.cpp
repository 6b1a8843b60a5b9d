/*
 * Checks the store that keeps the window's settings in a REGEDIT4 text file, from the choice of
 * its folder up to whole loads and saves. The first tests work on a single key: they open it,
 * write values, close it and compare the file's text, in that order, because nothing reaches the
 * disk before the close. The later ones send a FakeWindow through `regRead` and `regWrite` and
 * look at three things: the window's state, the files left in the folder and the text in
 * `diagnostics`. That stream gathers all messages of a test, so it is emptied between a load and
 * the save after it. Throughout, a file that cannot be used is set aside as `.bad` and not lost.
 */
#include "app/settings/file_settings_store.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "engine/io/errors.h"
#include "jobs/selection.h"
#include "settings_test_support.h"

namespace korvald {
namespace {

using test::configFolder;
using test::FakeWindow;
using test::FixedClock;
using test::readText;
using test::settingsFile;
using test::snapshot;
using test::writeFile;

// The arguments stand for environment variables: a null pointer is an unset variable, "" one that
// is set but empty.
struct FolderCase {
    const char* name;
    const char* xdgConfigHome;
    const char* home;
    const char* folder;
};

class UserConfigFolder : public testing::TestWithParam<FolderCase> {};

TEST_P(UserConfigFolder, ComesFromXdgConfigHomeOrHome)
{
    EXPECT_EQ(userConfigFolder(GetParam().xdgConfigHome, GetParam().home), GetParam().folder);
}

// An absolute XDG folder wins, even without a home. If it is unset, empty or relative, the home
// folder with `.config` is used, and a slash at its end is not doubled: "/home/u/" gives
// "/home/u/.config". With no absolute path from either, the result is empty.
INSTANTIATE_TEST_SUITE_P(
    Rows, UserConfigFolder,
    testing::Values(FolderCase{"XdgSet", "/x/cfg", "/home/u", "/x/cfg"},
                    FolderCase{"XdgUnset", nullptr, "/home/u", "/home/u/.config"},
                    FolderCase{"XdgEmpty", "", "/home/u", "/home/u/.config"},
                    FolderCase{"XdgRelativeIsIgnored", "cfg", "/home/u/", "/home/u/.config"},
                    FolderCase{"HomeIsRoot", nullptr, "/", "/.config"},
                    FolderCase{"XdgWithoutHome", "/x/cfg", nullptr, "/x/cfg"},
                    FolderCase{"Neither", nullptr, nullptr, ""},
                    FolderCase{"RelativeHome", nullptr, "home", ""}),
    [](const testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

TEST(FileSettingsStore, PlacesTheKeyBelowTheConfigFolder)
{
    std::ostringstream diagnostics;
    FileSettingsStore store("/x/cfg", diagnostics);
    // The parts between `\Software` and the last one become folders, and the last one names the
    // file.
    EXPECT_EQ(store.fileFor(kKorvaldKey), "/x/cfg/Brindlewick/Korvald.reg");
    EXPECT_EQ(store.fileFor("\\Software\\Other"), "/x/cfg/Other.reg");
    // An empty path means the key has no file. That holds for keys outside `\Software` and for
    // parts such as `..` or `a/b`, which would lead out of the config folder or add a level to the
    // path.
    EXPECT_EQ(store.fileFor("\\System\\Korvald"), "");
    EXPECT_EQ(store.fileFor("\\Software\\..\\Korvald"), "");
    EXPECT_EQ(store.fileFor("\\Software\\a/b"), "");
    // Without a config folder there is no file either, instead of a path that starts at the root.
    EXPECT_EQ(FileSettingsStore("", diagnostics).fileFor(kKorvaldKey), "");
}

TEST(FileSettingsStore, CurrentUserStoreFollowsXdgConfigHome)
{
    const auto owner = currentUserStore();
    // The factory hands out the general store type, and `fileFor` belongs to the file store, hence
    // the cast and the check for null.
    const auto* store = dynamic_cast<const FileSettingsStore*>(owner.get());
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->fileFor(kKorvaldKey), settingsFile());
}

class FileSettingsKeyTest : public test::SettingsFolderTest {
protected:
    // Declared before `store`, which is built with it; members are initialised in the order they
    // are declared.
    std::ostringstream diagnostics;
    FileSettingsStore store{configFolder(), diagnostics};
};

TEST_F(FileSettingsKeyTest, MissingFileOpensOnlyToCreate)
{
    // The second argument says whether a missing key may be created. Without it the answer is null
    // and not an error.
    EXPECT_EQ(store.openKey(kKorvaldKey, false), nullptr);
    auto key = store.openKey(kKorvaldKey, true);
    ASSERT_NE(key, nullptr);
    EXPECT_FALSE(key->valueExists("Width"));
    // Closing a new key writes the file even when no value was set: the header and the key's empty
    // section.
    key->close();
    EXPECT_EQ(readText(settingsFile()),
              "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brindlewick\\Korvald]\n\n");
    EXPECT_EQ(diagnostics.str(), "");
}

TEST_F(FileSettingsKeyTest, NothingIsSavedBeforeClose)
{
    {
        // The key is destroyed at the end of the block without a close, which drops the value
        // instead of saving it.
        auto key = store.openKey(kKorvaldKey, true);
        key->writeInteger("Width", 500);
    }
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
}

TEST_F(FileSettingsKeyTest, ValuesOfEachKindReadBackAndKeepTheirPlace)
{
    // `hex(7)` is a kind this test neither reads nor writes; it has to come through the save
    // unchanged.
    writeFile(settingsFile(), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brindlewick\\Korvald]\n"
                              "\"Kept\"=hex(7):61,00,00\n\"Width\"=dword:00000001\n");
    auto key = store.openKey(kKorvaldKey, true);
    // Names match whatever their case: `width` replaces the value of `Width` in its old place and
    // keeps the file's spelling. The number is -10 as 32 bits, so high values must not be cut or
    // rejected.
    key->writeInteger("width", 0xFFFFFFF6);
    key->writeString("Workdir", "/out/");
    key->writeBytes("Install", {1, 2, 0, 255});
    key->close();

    // Old values keep their order, and new ones follow in the order they were written.
    EXPECT_EQ(readText(settingsFile()),
              "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brindlewick\\Korvald]\n"
              "\"Kept\"=hex(7):61,00,00\n\"Width\"=dword:fffffff6\n\"Workdir\"=\"/out/\"\n"
              "\"Install\"=hex:01,02,00,ff\n\n");
    auto again = store.openKey(kKorvaldKey, false);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->readInteger("WIDTH"), 0xFFFFFFF6u);
    EXPECT_EQ(again->readString("Workdir"), "/out/");
    EXPECT_EQ(again->readBytes("Install"), (std::vector<std::uint8_t>{1, 2, 0, 255}));
}

TEST_F(FileSettingsKeyTest, ExpandableStringIsReadAsStored)
{
    writeFile(settingsFile(), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brindlewick\\Korvald]\n"
                              "\"Workdir\"=hex(2):25,48,4f,4d,45,25,2f,6f,00\n");
    auto key = store.openKey(kKorvaldKey, false);
    ASSERT_NE(key, nullptr);
    // The zero at the end is dropped, and `%HOME%` stays as it is: a stored variable is not
    // replaced by its value.
    EXPECT_EQ(key->readString("Workdir"), "%HOME%/o");
}

// `line` is a stored value named V, and `read` asks for it as a kind it does not have.
struct KindCase {
    const char* name;
    const char* line;
    std::function<void(const SettingsKey&)> read;
};

class WrongKind : public FileSettingsKeyTest, public testing::WithParamInterface<KindCase> {};

TEST_P(WrongKind, IsReportedWithTheValueName)
{
    writeFile(settingsFile(),
              std::string("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brindlewick\\Korvald]\n") +
                  GetParam().line + "\n");
    // Opening succeeds although the value has the wrong kind; the mismatch shows at the read.
    auto key = store.openKey(kKorvaldKey, false);
    ASSERT_NE(key, nullptr);
    try {
        GetParam().read(*key);
        // FAIL returns from the test and throws nothing, so the handler below cannot take it for
        // the expected error.
        FAIL() << "read";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "Invalid data type for 'V'");
    }
}

// The stored kind decides, not the bytes: four binary bytes would fill an integer and are still
// refused. `hex(4)` is the integer kind, but two bytes are too few for it.
INSTANTIATE_TEST_SUITE_P(Rows, WrongKind,
                         testing::Values(KindCase{"StringAsInteger", "\"V\"=\"1\"",
                                                  [](const SettingsKey& k) { k.readInteger("V"); }},
                                         KindCase{"BinaryAsInteger", "\"V\"=hex:01,00,00,00",
                                                  [](const SettingsKey& k) { k.readInteger("V"); }},
                                         KindCase{"ShortDwordAsInteger", "\"V\"=hex(4):01,00",
                                                  [](const SettingsKey& k) { k.readInteger("V"); }},
                                         KindCase{"IntegerAsString", "\"V\"=dword:00000001",
                                                  [](const SettingsKey& k) { k.readString("V"); }},
                                         KindCase{"BinaryAsString", "\"V\"=hex:61,00",
                                                  [](const SettingsKey& k) { k.readString("V"); }},
                                         KindCase{"StringAsBytes", "\"V\"=\"a\"",
                                                  [](const SettingsKey& k) { k.readBytes("V"); }}),
                         [](const testing::TestParamInfo<KindCase>& info) {
                             return info.param.name;
                         });

// `line` is the whole line the file should hold for `text`, with its quotes and escapes.
struct TextCase {
    const char* name;
    std::string text;
    std::string line;
};

class StoredText : public FileSettingsKeyTest, public testing::WithParamInterface<TextCase> {};

TEST_P(StoredText, IsReadableInTheFileAndReadsBackByteForByte)
{
    auto key = store.openKey(kKorvaldKey, true);
    key->writeString("Workdir", GetParam().text);
    key->close();

    const std::string file = readText(settingsFile());
    // The newlines on both sides make this a match of the full line, so extra text before or after
    // it would fail.
    EXPECT_NE(file.find("\n" + GetParam().line + "\n"), std::string::npos) << file;
    auto again = store.openKey(kKorvaldKey, false);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->readString("Workdir"), GetParam().text);
}

// Text goes in quotes, with a backslash before each quote and backslash. Control characters would
// break the line format, so such text is stored as `hex(1)` with a zero at the end: "a\nb" becomes
// 61,0a,62,00. The byte E9 alone is not valid UTF-8 and is still kept as it is.
INSTANTIATE_TEST_SUITE_P(
    Rows, StoredText,
    testing::Values(TextCase{"Empty", "", R"("Workdir"="")"},
                    TextCase{"Quotes", "say \"hi\"", R"("Workdir"="say \"hi\"")"},
                    TextCase{"Backslashes", "C:\\out\\", R"("Workdir"="C:\\out\\")"},
                    TextCase{"QuoteAfterBackslash", "\\\"", R"("Workdir"="\\\"")"},
                    TextCase{"Utf8",
                             "/media/Gr\xc3\xb6\xc3\x9f"
                             "e/\xe2\x82\xac",
                             "\"Workdir\"=\"/media/Gr\xc3\xb6\xc3\x9f"
                             "e/\xe2\x82\xac\""},
                    TextCase{"Latin1Byte", "caf\xe9", "\"Workdir\"=\"caf\xe9\""},
                    TextCase{"Newline", "a\nb", "\"Workdir\"=hex(1):61,0a,62,00"},
                    TextCase{"CarriageReturnAtEnd", "a\r", "\"Workdir\"=hex(1):61,0d,00"},
                    TextCase{"Escape", "\x1b[0m", "\"Workdir\"=hex(1):1b,5b,30,6d,00"}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// Limits the size of any file this process writes, so that a save's write fails as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // Writing past the limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored, the write fails with an error the store can report.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        // Lowers the soft limit alone. The hard limit stays, so the destructor can raise the soft
        // one again without special rights.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the steps in reverse: the limit is lifted before the signal can end the process
    // again.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

// The width 0x200 is 512, which is what the tests expect after a load.
const std::string kGoodFile =
    "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brindlewick\\Korvald]\n\"Width\"=dword:00000200\n\n";
const std::string kCorruptFile = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brindlewick\\Korvald]\n"
                                 "\"Width\"=dword:zz\n\n";

struct SaveFailureCase {
    const char* name;
    // Lays out the folder before the save; returns the size limit for files during it (0: none).
    std::function<rlim_t(const std::string& folder)> arrange;
    // Part of the message that tells this failure from the others.
    const char* reason;
};

class FailedSave : public FileSettingsKeyTest,
                   public testing::WithParamInterface<SaveFailureCase> {};

// A failed save does not throw: it leaves the folder as it was and reports one line. `arrange` has
// to run before the first snapshot, so that its own files count as the state to keep.
TEST_P(FailedSave, ChangesNoFileAndSaysWhyOnOneLine)
{
    const std::string folder = configFolder() + "/Brindlewick";
    const rlim_t limit = GetParam().arrange(folder);
    const auto before = snapshot(configFolder());
    FakeWindow window;
    // Makes the saved text longer than 4096 bytes, well over the limit of 1024 in the `WriteFails`
    // row.
    window.work = std::string(4096, 'w');
    Selection shared;
    FixedClock clock(46006.5);

    if (limit != 0) {
        // The limit holds for the whole process, so it is kept to the save itself and is gone
        // before the test reads or reports anything.
        FileSizeLimit guard(limit);
        regWrite(store, window, shared, clock);
    } else {
        regWrite(store, window, shared, clock);
    }

    // Besides changed contents, this catches a temporary file left behind by the failed save.
    EXPECT_EQ(snapshot(configFolder()), before);
    const std::string report = diagnostics.str();
    EXPECT_TRUE(report.starts_with("korvald: settings not saved to \"" + settingsFile() + "\": "))
        << report;
    EXPECT_NE(report.find(GetParam().reason), std::string::npos) << report;
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FailedSave,
    testing::Values(SaveFailureCase{"FolderIsAFile",
                                    [](const std::string& folder) {
                                        // A plain file takes the name of the folder the store
                                        // needs, so the folder cannot be made.
                                        writeFile(folder, "not a folder");
                                        return rlim_t{0};
                                    },
                                    "cannot create folder"},
                    SaveFailureCase{"WriteFails",
                                    [](const std::string& folder) {
                                        // The good file already there has to survive a write that
                                        // breaks off, so the new text must not be written straight
                                        // over it.
                                        writeFile(folder + "/Korvald.reg", kGoodFile);
                                        return rlim_t{1024};
                                    },
                                    "File too large"},
                    SaveFailureCase{"UnreadableFileCannotBeKept",
                                    [](const std::string& folder) {
                                        writeFile(folder + "/Korvald.reg", kCorruptFile);
                                        // A folder with something in it holds the `.bad` name, so
                                        // the corrupt file cannot be moved there. The save then
                                        // gives up rather than overwrite the one copy.
                                        writeFile(folder + "/Korvald.reg.bad/inside",
                                                  "a folder in the way");
                                        return rlim_t{0};
                                    },
                                    "cannot replace \""},
                    SaveFailureCase{"FileIsAFolder",
                                    [](const std::string& folder) {
                                        // The settings file's own name is a folder: it can be
                                        // opened but not read, and that is a different case from a
                                        // missing file.
                                        writeFile(folder + "/Korvald.reg/inside",
                                                  "a folder in the way");
                                        return rlim_t{0};
                                    },
                                    "cannot read it: Is a directory"}),
    [](const testing::TestParamInfo<SaveFailureCase>& info) { return info.param.name; });

TEST_F(FileSettingsKeyTest, UnparsableFileLoadsNothingAndIsKeptAsBadAtTheNextSave)
{
    writeFile(settingsFile(), kCorruptFile);
    FakeWindow window;
    Selection shared;
    // An unparsable file makes the load report and return; it does not throw, and nothing is
    // applied to the window.
    regRead(store, window, shared);
    EXPECT_TRUE(window.applied.empty());
    EXPECT_EQ(diagnostics.str(), "korvald: settings file \"" + settingsFile() +
                                     "\" cannot be read (line 4: dword \"zz\" is not hexadecimal); "
                                     "nothing is loaded, and the next save keeps it as \"" +
                                     settingsFile() + ".bad\"\n");
    // Loading alone leaves the file where it is; moving it aside is left to the save.
    EXPECT_EQ(readText(settingsFile()), kCorruptFile);

    // Empties the stream, so the next comparison sees the save's message alone.
    diagnostics.str("");
    window.frame.width = 640;
    FixedClock clock(46006.5);
    regWrite(store, window, shared, clock);

    EXPECT_EQ(readText(settingsFile() + ".bad"), kCorruptFile);
    EXPECT_EQ(diagnostics.str(), "korvald: settings file \"" + settingsFile() +
                                     "\" could not be read; it is kept as \"" + settingsFile() +
                                     ".bad\"\n");
    FakeWindow next;
    regRead(store, next, shared);
    EXPECT_EQ(next.frame.width, 640);
    // The new file and the `.bad` copy, with nothing temporary beside them.
    EXPECT_EQ(snapshot(configFolder() + "/Brindlewick").size(), 2u);
}

// A settings file of 46 MB kept the window frozen for minutes: a file over 1 MiB is not loaded,
// and is kept as .bad at the next save as an unparsable one is.
TEST_F(FileSettingsKeyTest, FileOverOneMebibyteLoadsNothingAndIsKeptAsBadAtTheNextSave)
{
    // A valid width of 0x280, which is 640, comes first, so a load that stopped partway instead of
    // refusing the whole file would show up.
    std::string file = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brindlewick\\Korvald]\n"
                       "\"Width\"=dword:00000280\n";
    // Adds whole, well-formed lines until the size passes 1 MiB, so that the size is the one
    // reason to refuse the file.
    for (int i = 0; file.size() <= 1024 * 1024; ++i)
        file += "\"Value" + std::to_string(i) + "\"=\"some text the window never wrote\"\n";
    writeFile(settingsFile(), file);
    FakeWindow window;
    Selection shared;
    regRead(store, window, shared);
    EXPECT_TRUE(window.applied.empty());
    EXPECT_EQ(diagnostics.str(), "korvald: settings file \"" + settingsFile() +
                                     "\" is over 1 MiB; nothing is loaded, and the next save "
                                     "keeps it as \"" +
                                     settingsFile() + ".bad\"\n");

    diagnostics.str("");
    FixedClock clock(46006.5);
    regWrite(store, window, shared, clock);
    EXPECT_EQ(readText(settingsFile() + ".bad"), file);
    EXPECT_EQ(diagnostics.str(), "korvald: settings file \"" + settingsFile() +
                                     "\" is over 1 MiB; it is kept as \"" + settingsFile() +
                                     ".bad\"\n");
    FakeWindow next;
    regRead(store, next, shared);
    // The save wrote the window's own width. Had the 640 of the large file slipped in, it would
    // come back here.
    EXPECT_EQ(next.frame.width, FakeWindow::kDesignFrame.width);
    EXPECT_EQ(snapshot(configFolder() + "/Brindlewick").size(), 2u);
}

// A file of exactly 1 MiB is still one the window may have: it loads.
TEST_F(FileSettingsKeyTest, FileOfOneMebibyteLoads)
{
    std::string file = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brindlewick\\Korvald]\n"
                       "\"Width\"=dword:00000280\n\"Pad\"=\"";
    const std::string end = "\"\n";
    // Fills up to the exact limit: 1048576 less the text so far and the 2 bytes that close the
    // value. The limit itself is still allowed; one byte more is not.
    file += std::string(1024 * 1024 - file.size() - end.size(), 'x') + end;
    ASSERT_EQ(file.size(), 1024u * 1024u);
    writeFile(settingsFile(), file);
    FakeWindow window;
    Selection shared;
    regRead(store, window, shared);
    // 0x280 is 640.
    EXPECT_EQ(window.frame.width, 640);
    EXPECT_EQ(diagnostics.str(), "");
}

// The load stopped at Height, so the window kept its own TreeWidth and AudioExt: the save that
// followed dropped the file's values and kept no copy.
TEST_F(FileSettingsKeyTest, WrongKindStopsTheLoadAndTheNextSaveKeepsTheFileAsBad)
{
    // `Height` is a string where a number is expected, with one good value before it and two after
    // it.
    const std::string file = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brindlewick\\Korvald]\n"
                             "\"Width\"=dword:00000200\n\"Height\"=\"tall\"\n"
                             "\"TreeWidth\"=dword:000000c8\n\"AudioExt\"=\"ac3\"\n\n";
    writeFile(settingsFile(), file);
    FakeWindow window;
    Selection shared;
    // Unlike an unparsable file, a wrong kind makes the load throw, after it has written its
    // message to `diagnostics`.
    EXPECT_THROW(regRead(store, window, shared), Error);
    // `Width` comes before the bad value and was applied: 0x200 is 512. `AudioExt` comes after it,
    // so the window keeps its own "mpa" and not the file's "ac3".
    EXPECT_EQ(window.frame.width, 512);
    EXPECT_EQ(window.audio, "mpa");
    EXPECT_EQ(diagnostics.str(), "korvald: settings file \"" + settingsFile() +
                                     "\" has a value of the wrong kind ('Height'); the values "
                                     "after it are not loaded, and the next save keeps it as \"" +
                                     settingsFile() + ".bad\"\n");

    diagnostics.str("");
    FixedClock clock(46006.5);
    // Saves a window that holds half of the file's values, which is why the old file has to be
    // kept as a whole.
    regWrite(store, window, shared, clock);
    EXPECT_EQ(readText(settingsFile() + ".bad"), file);
    EXPECT_EQ(diagnostics.str(), "korvald: settings file \"" + settingsFile() +
                                     "\" had a value of the wrong kind; it is kept as \"" +
                                     settingsFile() + ".bad\"\n");

    // Kept once: a later save replaces only the settings file.
    diagnostics.str("");
    window.audio = "eac3";
    regWrite(store, window, shared, clock);
    // Still the first file. Had the second save set its predecessor aside too, the good file from
    // the save before would have replaced the user's values here.
    EXPECT_EQ(readText(settingsFile() + ".bad"), file);
    EXPECT_EQ(diagnostics.str(), "");
    FakeWindow next;
    regRead(store, next, shared);
    EXPECT_EQ(next.audio, "eac3");
}

TEST_F(FileSettingsKeyTest, FileStartingWithAByteOrderMarkLoads)
{
    // The three bytes are the UTF-8 byte order mark that some editors put first; it has to be
    // skipped for the header to match.
    writeFile(settingsFile(), "\xEF\xBB\xBF" + kGoodFile);
    FakeWindow window;
    Selection shared;
    regRead(store, window, shared);
    EXPECT_EQ(window.frame.width, 512);
    EXPECT_EQ(diagnostics.str(), "");
}

// The settings file as a symbolic link: to a file elsewhere, by an absolute or a relative
// path, or through a second link.
struct LinkCase {
    const char* name;
    // Makes Korvald.reg a link in `folder`; returns the file it leads to in the end.
    std::function<std::string(const std::string& folder)> link;
};

void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsLink : public FileSettingsKeyTest, public testing::WithParamInterface<LinkCase> {};

// Replacing a file by renaming a new one over it would put a plain file in the place of the link.
// The save has to follow the link to its end and replace the target there.
TEST_P(SettingsLink, IsSavedThroughAndStaysALink)
{
    // Clears what an earlier row may have left; `create_symlink` throws when the name is taken.
    std::filesystem::remove_all(configFolder() + "/dotfiles");
    const std::string folder = configFolder() + "/Brindlewick";
    std::filesystem::create_directories(folder);
    const std::string target = GetParam().link(folder);
    // The link is made first and points at nothing until this creates its target.
    writeFile(target, kGoodFile);

    FakeWindow window;
    Selection shared;
    regRead(store, window, shared);
    EXPECT_EQ(window.frame.width, 512);
    window.frame.width = 640;
    FixedClock clock(46006.5);
    regWrite(store, window, shared, clock);

    EXPECT_TRUE(std::filesystem::is_symlink(settingsFile()));
    // The new width of 640, 0x280, has to arrive in the target, not just be readable through some
    // file at the link's name.
    EXPECT_NE(readText(target).find("\"Width\"=dword:00000280"), std::string::npos);
    EXPECT_EQ(diagnostics.str(), "");
    // A save through a link could leave its temporary file beside the link or beside the target.
    for (const auto& [name, bytes] : snapshot(configFolder())) {
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SettingsLink,
    testing::Values(LinkCase{"Absolute",
                             [](const std::string& folder) {
                                 const std::string target =
                                     configFolder() + "/dotfiles/korvald.reg";
                                 std::filesystem::create_directories(configFolder() + "/dotfiles");
                                 std::filesystem::create_symlink(target, folder + "/Korvald.reg");
                                 return target;
                             }},
                    LinkCase{"Relative",
                             [](const std::string& folder) {
                                 std::filesystem::create_directories(configFolder() + "/dotfiles");
                                 // A relative target counts from the folder that holds the link,
                                 // not from the working directory of the process.
                                 std::filesystem::create_symlink("../dotfiles/korvald.reg",
                                                                 folder + "/Korvald.reg");
                                 return configFolder() + "/dotfiles/korvald.reg";
                             }},
                    LinkCase{"LinkToALink",
                             [](const std::string& folder) {
                                 std::filesystem::create_directories(configFolder() + "/dotfiles");
                                 // Two steps: `Korvald.reg` leads to `current.reg` by an absolute
                                 // path, and that one to `korvald.reg` by a relative one.
                                 std::filesystem::create_symlink(
                                     "korvald.reg", configFolder() + "/dotfiles/current.reg");
                                 std::filesystem::create_symlink(configFolder() +
                                                                     "/dotfiles/current.reg",
                                                                 folder + "/Korvald.reg");
                                 return configFolder() + "/dotfiles/korvald.reg";
                             }}),
    [](const testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

TEST_F(FileSettingsKeyTest, UnparsableFileBehindALinkIsKeptBesideItsTarget)
{
    std::filesystem::remove_all(configFolder() + "/dotfiles");
    const std::string target = configFolder() + "/dotfiles/korvald.reg";
    writeFile(target, kCorruptFile);
    std::filesystem::create_directories(configFolder() + "/Brindlewick");
    std::filesystem::create_symlink(target, settingsFile());
    FakeWindow window;
    Selection shared;
    FixedClock clock(46006.5);
    // No load comes before this save, so the save has to find out by itself that the old file is
    // unreadable.
    regWrite(store, window, shared, clock);
    EXPECT_TRUE(std::filesystem::is_symlink(settingsFile()));
    // The copy goes beside the real file and not beside the link, in the folder where the user
    // keeps it.
    EXPECT_EQ(readText(target + ".bad"), kCorruptFile);
    // 0x172 is 370, the width an untouched FakeWindow saves.
    EXPECT_NE(readText(target).find("\"Width\"=dword:00000172"), std::string::npos);
}

TEST_F(FileSettingsKeyTest, SuccessfulSaveLeavesNoTemporaryFile)
{
    writeFile(settingsFile(), kGoodFile);
    FakeWindow window;
    Selection shared;
    FixedClock clock(46006.5);
    // Saves twice: first over a file that was there before, then over the store's own, so that
    // leftovers of either save would be counted below.
    regWrite(store, window, shared, clock);
    regWrite(store, window, shared, clock);

    const auto files = snapshot(configFolder() + "/Brindlewick");
    // One file also means that no `.bad` copy is made when the old file was readable.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.begin()->first, "Korvald.reg");
    EXPECT_EQ(diagnostics.str(), "");
}

} // namespace
} // namespace korvald
