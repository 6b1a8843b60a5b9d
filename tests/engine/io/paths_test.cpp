/*
 * Pins down how paths and file names are split, compared, derived and made fit for a system,
 * through tables of rows that GoogleTest turns into one test each. A row carries its input and the
 * expected results, and the TEST_P body for its fixture feeds the input to the path functions and
 * compares. Where POSIX and Windows read a path differently, the tables sit in the two branches of
 * an #ifdef, so a build checks just the rows of its own system. A change to such a rule therefore
 * needs both branches edited and a run on both systems. Rules that hold everywhere have one table
 * outside the #ifdef, and the tests share no state, so they can run in any order.
 */
#include <string>

#include <gtest/gtest.h>

#include "engine/io/paths.h"

namespace korvald {
namespace {

// In each row folder plus file gives path again: the split may neither drop nor add a character,
// and the separator stays with the folder.
struct SplitRow {
    // Becomes the last part of the test's name through the lambda of the instantiation, so it must
    // be unique within its table and hold only ASCII letters, digits and underscores.
    const char* name;
    std::string path;
    std::string folder;
    std::string file;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the row type. A failure then shows the row by its short name.
void PrintTo(const SplitRow& row, std::ostream* os)
{
    *os << row.name;
}

class PathParts : public ::testing::TestWithParam<SplitRow> {};

TEST_P(PathParts, SplitAtTheLastSlash)
{
    EXPECT_EQ(folderPart(GetParam().path), GetParam().folder);
    EXPECT_EQ(fileNamePart(GetParam().path), GetParam().file);
}

#ifndef _WIN32
// Only '/' separates here. "a/b:c\d.EVO" is cut after its second character, leaving "b:c\d.EVO" as
// the file name, and a whole Windows path without a '/' is one file name with an empty folder.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathParts,
    ::testing::Values(SplitRow{"Absolute", "/media/x/HVDVD_TS/FEATURE_1.EVO", "/media/x/HVDVD_TS/",
                               "FEATURE_1.EVO"},
                      SplitRow{"BareName", "FEATURE_1.EVO", "", "FEATURE_1.EVO"},
                      SplitRow{"Root", "/FEATURE_1.EVO", "/", "FEATURE_1.EVO"},
                      SplitRow{"TrailingSlash", "/media/x/", "/media/x/", ""},
                      SplitRow{"Empty", "", "", ""},
                      SplitRow{"BackslashAndColonAreOrdinary", "D:\\Movie\\HVDVD_TS\\FEATURE_1.EVO",
                               "", "D:\\Movie\\HVDVD_TS\\FEATURE_1.EVO"},
                      SplitRow{"MixedSeparators", "a/b:c\\d.EVO", "a/", "b:c\\d.EVO"}),
    [](const auto& info) { return std::string(info.param.name); });
#else
// Here '/', '\' and the drive's ':' all end a folder, and the last of them decides: "a/b:c\d.EVO"
// is cut after the backslash, not after the slash or colon. "D:FEATURE_1.EVO" keeps "D:" as its
// folder, since a backslash added there would turn a drive-relative path into one from the root.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathParts,
    ::testing::Values(
        SplitRow{"DriveAndBackslashes", "D:\\Movie\\HVDVD_TS\\FEATURE_1.EVO",
                 "D:\\Movie\\HVDVD_TS\\", "FEATURE_1.EVO"},
        SplitRow{"ForwardSlashes", "D:/Movie/FEATURE_1.EVO", "D:/Movie/", "FEATURE_1.EVO"},
        SplitRow{"DriveRelative", "D:FEATURE_1.EVO", "D:", "FEATURE_1.EVO"},
        SplitRow{"Share", "\\\\server\\disc\\FEATURE_1.EVO", "\\\\server\\disc\\", "FEATURE_1.EVO"},
        SplitRow{"BareName", "FEATURE_1.EVO", "", "FEATURE_1.EVO"},
        SplitRow{"TrailingBackslash", "C:\\out\\", "C:\\out\\", ""}, SplitRow{"Empty", "", "", ""},
        SplitRow{"MixedSeparators", "a/b:c\\d.EVO", "a/b:c\\", "d.EVO"}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

struct EvoRow {
    const char* name;
    // The input of all four checks; the fields below are expected results.
    std::string evoPath;     // as chosen
    std::string base;        // EVObase from the file-name part
    std::string playlistDir; // the ADV_OBJ folder beside, or empty
    // True when the name ends in "_1.EVO", matched exactly on POSIX and in any case on Windows.
    bool firstPart;
    // Expected even when firstPart is false, so a caller can't take a non-empty result as a sign
    // that the path was a first part.
    std::string secondPart;
};
void PrintTo(const EvoRow& row, std::ostream* os)
{
    *os << row.name;
}

class EvoPath : public ::testing::TestWithParam<EvoRow> {};

TEST_P(EvoPath, DerivesBaseNamePlaylistFolderAndSecondPart)
{
    const EvoRow& row = GetParam();
    // The base name and the first-part check get the file name alone, while the second part is
    // derived from the whole path. That difference shows in names too short for the cut.
    const std::string name = fileNamePart(row.evoPath);
    // The last four characters go, whatever they are: "FEATURE_1.EVO" gives "FEATURE_1", but
    // "MOVIE.MPEG" gives "MOVIE." with its dot. A name of four characters or fewer leaves an empty
    // base.
    EXPECT_EQ(evoBaseName(name), row.base);
    // The folder is passed with its closing separator, as folderPart returns it. An empty result
    // means that the folder does not end in the disc folder's name.
    EXPECT_EQ(playlistFolderFor(folderPart(row.evoPath)), row.playlistDir);
    EXPECT_EQ(isFirstPart(name), row.firstPart);
    // The last five characters of the path are replaced by "2.EVO", so "/m/FEATURE_3.EVO" also
    // gives "/m/FEATURE_2.EVO".
    EXPECT_EQ(secondPartPath(row.evoPath), row.secondPart);
}

#ifndef _WIN32
// The five-character cut does not stop at the folder: "/m/.EVO" loses "/.EVO" and becomes
// "/m2.EVO", and "/m/AB" is used up whole, leaving "2.EVO". The playlist folder comes from
// swapping the tail "HVDVD_TS/" for "ADV_OBJ/" without asking what stands before it, which is why
// "/media/NOTHVDVD_TS/" gives "/media/NOTADV_OBJ/". Case counts: "hvdvd_ts" derives nothing and
// ".evo" makes no first part.
INSTANTIATE_TEST_SUITE_P(
    Paths, EvoPath,
    ::testing::Values(
        EvoRow{"DiscLayout", "/media/disc/HVDVD_TS/FEATURE_1.EVO", "FEATURE_1",
               "/media/disc/ADV_OBJ/", true, "/media/disc/HVDVD_TS/FEATURE_2.EVO"},
        EvoRow{"LowerCaseFolderDerivesNothing", "/media/disc/hvdvd_ts/FEATURE_1.EVO", "FEATURE_1",
               "", true, "/media/disc/hvdvd_ts/FEATURE_2.EVO"},
        EvoRow{"FolderMerelyEndingSo", "/media/NOTHVDVD_TS/FEATURE_1.EVO", "FEATURE_1",
               "/media/NOTADV_OBJ/", true, "/media/NOTHVDVD_TS/FEATURE_2.EVO"},
        EvoRow{"DiscFolderAtTheStart", "HVDVD_TS/A_1.EVO", "A_1", "ADV_OBJ/", true,
               "HVDVD_TS/A_2.EVO"},
        EvoRow{"LowerCaseExtensionIsNoFirstPart", "/m/FEATURE_1.evo", "FEATURE_1", "", false,
               "/m/FEATURE_2.EVO"},
        EvoRow{"ThirdPart", "/m/FEATURE_3.EVO", "FEATURE_3", "", false, "/m/FEATURE_2.EVO"},
        EvoRow{"NoUnderscore", "/m/FEATURE1.EVO", "FEATURE1", "", false, "/m/FEATURE2.EVO"},
        EvoRow{"OnlyTheTail", "/m/_1.EVO", "_1", "", true, "/m/_2.EVO"},
        EvoRow{"FourCharactersLeaveNoBase", "/m/.EVO", "", "", false, "/m2.EVO"},
        EvoRow{"ShortName", "/m/AB", "", "", false, "2.EVO"},
        EvoRow{"OtherExtensionLosesItsLastFour", "/m/MOVIE.MPEG", "MOVIE.", "", false,
               "/m/MOVIE2.EVO"},
        EvoRow{"Utf8NameCountsCharacters", "/m/Été_1.EVO", "Été_1", "", true, "/m/Été_2.EVO"}),
    [](const auto& info) { return std::string(info.param.name); });
#else
// Case is ignored when matching, but the new text has a fixed spelling: "feature_1.evo" becomes
// "feature_2.EVO", and "hvdvd_ts" becomes "ADV_OBJ". The playlist folder ends in a backslash even
// after forward slashes, so "D:/disc/HVDVD_TS/" gives "D:/disc/ADV_OBJ\".
INSTANTIATE_TEST_SUITE_P(
    Paths, EvoPath,
    ::testing::Values(EvoRow{"DiscLayout", "D:\\disc\\HVDVD_TS\\FEATURE_1.EVO", "FEATURE_1",
                             "D:\\disc\\ADV_OBJ\\", true, "D:\\disc\\HVDVD_TS\\FEATURE_2.EVO"},
                      EvoRow{"ForwardSlashes", "D:/disc/HVDVD_TS/FEATURE_1.EVO", "FEATURE_1",
                             "D:/disc/ADV_OBJ\\", true, "D:/disc/HVDVD_TS/FEATURE_2.EVO"},
                      EvoRow{"AnyCase", "D:\\disc\\Hvdvd_Ts\\FEATURE_1.EVO", "FEATURE_1",
                             "D:\\disc\\ADV_OBJ\\", true, "D:\\disc\\Hvdvd_Ts\\FEATURE_2.EVO"},
                      EvoRow{"RootOfADrive", "E:\\HVDVD_TS\\A_1.EVO", "A_1", "E:\\ADV_OBJ\\", true,
                             "E:\\HVDVD_TS\\A_2.EVO"},
                      EvoRow{"DriveRelative", "E:HVDVD_TS\\A_1.EVO", "A_1", "E:ADV_OBJ\\", true,
                             "E:HVDVD_TS\\A_2.EVO"},
                      EvoRow{"LowerCaseNameIsAFirstPart", "d:\\disc\\hvdvd_ts\\feature_1.evo",
                             "feature_1", "d:\\disc\\ADV_OBJ\\", true,
                             "d:\\disc\\hvdvd_ts\\feature_2.EVO"},
                      EvoRow{"OtherFolder", "D:\\disc\\VIDEO_TS\\FEATURE_1.EVO", "FEATURE_1", "",
                             true, "D:\\disc\\VIDEO_TS\\FEATURE_2.EVO"},
                      EvoRow{"Utf8NameCountsCharacters", "C:\\m\\\u00C9t\u00E9_1.EVO",
                             "\u00C9t\u00E9_1", "", true, "C:\\m\\\u00C9t\u00E9_2.EVO"}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

// Names compared as the system compares them: POSIX byte for byte, Windows ignoring the case of
// ASCII letters.
struct NameRow {
    const char* name;
    std::string text;
    std::string fileName;
    std::size_t posixAt; // where findFileName finds it; npos for nowhere
    // Differs from posixAt only in rows where text and fileName differ in the case of ASCII
    // letters.
    std::size_t windowsAt;
};
void PrintTo(const NameRow& row, std::ostream* os)
{
    *os << row.name;
}

class FileNames : public ::testing::TestWithParam<NameRow> {};

TEST_P(FileNames, AreFoundAsThisSystemComparesNames)
{
    const NameRow& row = GetParam();
#ifdef _WIN32
    const std::size_t at = row.windowsAt;
#else
    const std::size_t at = row.posixAt;
#endif
    EXPECT_EQ(findFileName(row.text, row.fileName), at);
    // Two names are the same when one is found at the very start and nothing is left over.
    // "FEATURE_10" holds "FEATURE_1" at 0 but is one character longer, so it is found and still
    // not the same; the size check also keeps an empty name from equalling "FEATURE_1".
    EXPECT_EQ(sameFileName(row.text, row.fileName),
              at == 0 && row.text.size() == row.fileName.size());
    // The order of the arguments must not matter, although findFileName does treat its two
    // differently.
    EXPECT_EQ(sameFileName(row.fileName, row.text), sameFileName(row.text, row.fileName));
}

constexpr std::size_t kNowhere = std::string::npos;
INSTANTIATE_TEST_SUITE_P(
    Paths, FileNames,
    ::testing::Values(NameRow{"Same", "FEATURE_1", "FEATURE_1", 0, 0},
                      NameRow{"OtherCase", "feature_1", "FEATURE_1", kNowhere, 0},
                      NameRow{"InAClipSource", "src=\"file:///dvddisc/HVDVD_TS/FEATURE_1.MAP\"",
                              "feature_1", kNowhere, 30},
                      NameRow{"Longer", "FEATURE_10", "FEATURE_1", 0, 0},
                      NameRow{"Other", "FEATURE_2", "FEATURE_1", kNowhere, kNowhere},
                      NameRow{"NonAsciiKeepsItsCase", "\u00C9T\u00C9_1", "\u00E9t\u00E9_1",
                              kNowhere, kNowhere},
                      NameRow{"EmptyNameStandsAtTheStart", "FEATURE_1", "", 0, 0},
                      NameRow{"LongerThanTheText", "F", "FEATURE_1", kNowhere, kNowhere}),
    [](const auto& info) { return std::string(info.param.name); });

struct DropRow {
    const char* name;
    std::string path;
    std::string extension;
};
void PrintTo(const DropRow& row, std::ostream* os)
{
    *os << row.name;
}

class DropExtension : public ::testing::TestWithParam<DropRow> {};

TEST_P(DropExtension, IsTheUpperCasedTailFromTheLastDot)
{
    // The result keeps its dot, so a lone trailing dot gives "." while a name without one gives an
    // empty string.
    EXPECT_EQ(dropExtension(GetParam().path), GetParam().extension);
}

// The dot is looked for in the file name only: "/x.EVO/FEATURE" has none after its last slash and
// gives an empty string. Upper-casing touches ASCII letters alone, so ".évo" becomes ".éVO".
INSTANTIATE_TEST_SUITE_P(Paths, DropExtension,
                         ::testing::Values(DropRow{"Evo", "/media/disc/HVDVD_TS/FEATURE_1.EVO",
                                                   ".EVO"},
                                           DropRow{"LowerCaseEvo", "/x/feature_1.evo", ".EVO"},
                                           DropRow{"Playlist", "/x/ADV_OBJ/VPLST000.xpl", ".XPL"},
                                           DropRow{"LastDotCounts", "/x/a.EVO.bak", ".BAK"},
                                           DropRow{"DotInFolderOnly", "/x.EVO/FEATURE", ""},
                                           DropRow{"NoDot", "/x/FEATURE", ""},
                                           DropRow{"TrailingDot", "/x/FEATURE.", "."},
                                           DropRow{"OnlyAsciiLettersChange", "/x/a.évo", ".éVO"}),
                         [](const auto& info) { return std::string(info.param.name); });

#ifdef _WIN32
// Added to the common rows, not in place of them; a second table for the same fixture needs its
// own prefix, here Windows. In "D:.evo" the colon ends the folder, leaving ".evo" as the name.
INSTANTIATE_TEST_SUITE_P(Windows, DropExtension,
                         ::testing::Values(DropRow{"DotInABackslashFolder", "C:\\x.EVO\\FEATURE",
                                                   ""},
                                           DropRow{"DotAfterADrive", "D:.evo", ".EVO"}),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

struct OutputRow {
    const char* name;
    std::string workdir;
    std::string label;
    // The whole expected path, folder included.
    std::string fileName;
};
void PrintTo(const OutputRow& row, std::ostream* os)
{
    *os << row.name;
}

class OutputName : public ::testing::TestWithParam<OutputRow> {};

TEST_P(OutputName, IsPrefixLabelAndExtension)
{
    const OutputRow& row = GetParam();
    // The name is built in two steps: outputPrefix joins folder and base, then outputFileName adds
    // label and extension. Base and extension are the same for all rows, so only folder and label
    // vary.
    EXPECT_EQ(outputFileName(outputPrefix(row.workdir, "FEATURE_1"), row.label, "mpa"),
              row.fileName);
}

#ifndef _WIN32
// Runs of dots shrink to one where label and extension are joined: "Commentary." plus ".mpa" gives
// "Commentary.mpa", and an empty label leaves "FEATURE_1.mpa". This must not reach into the
// prefix, or the folder "../out.." would name another place. In a label '/', '\' and ':' become
// '_' on POSIX as well, while a backslash in the folder is kept.
INSTANTIATE_TEST_SUITE_P(
    Paths, OutputName,
    ::testing::Values(
        OutputRow{"NoFolderGivesRelativeNames", "", "DD+.stream.02", "FEATURE_1.DD+.stream.02.mpa"},
        OutputRow{"FolderGetsASlash", "/out", "DD+.stream.02", "/out/FEATURE_1.DD+.stream.02.mpa"},
        OutputRow{"FolderKeepsItsSlash", "/out/", "DD+.stream.02",
                  "/out/FEATURE_1.DD+.stream.02.mpa"},
        OutputRow{"RootFolder", "/", "DD.stream.00", "/FEATURE_1.DD.stream.00.mpa"},
        OutputRow{"BackslashFolderIsOneName", "D:\\out", "DD.stream.00",
                  "D:\\out/FEATURE_1.DD.stream.00.mpa"},
        OutputRow{"SeparatorsInTheLabelBecomeUnderscores", "/out",
                  "DD+.stream.0.Director/Commentary\\EN:US",
                  "/out/FEATURE_1.DD+.stream.0.Director_Commentary_EN_US.mpa"},
        OutputRow{"DotsAndSpacesStay", "/out", "No audio stream.07",
                  "/out/FEATURE_1.No audio stream.07.mpa"},
        OutputRow{"LabelEndingInADotLosesIt", "/out", "Commentary.",
                  "/out/FEATURE_1.Commentary.mpa"},
        OutputRow{"LabelStartingWithADot", "/out", ".hidden", "/out/FEATURE_1.hidden.mpa"},
        OutputRow{"DotsInsideTheLabelBecomeOne", "/out", "A...B", "/out/FEATURE_1.A.B.mpa"},
        OutputRow{"EmptyLabel", "/out", "", "/out/FEATURE_1.mpa"},
        OutputRow{"DotsOfTheFolderStay", "../out..", "A", "../out../FEATURE_1.A.mpa"}),
    [](const auto& info) { return std::string(info.param.name); });
#else
// A folder gets a backslash only if it doesn't already end in a separator. "D:" counts as ended,
// because "D:\FEATURE_1" would mean the drive's root instead of its current folder.
INSTANTIATE_TEST_SUITE_P(
    Paths, OutputName,
    ::testing::Values(
        OutputRow{"NoFolderGivesRelativeNames", "", "DD+.stream.02", "FEATURE_1.DD+.stream.02.mpa"},
        OutputRow{"FolderGetsABackslash", "C:\\out", "DD+.stream.02",
                  "C:\\out\\FEATURE_1.DD+.stream.02.mpa"},
        OutputRow{"FolderKeepsItsSlash", "C:/out/", "DD+.stream.02",
                  "C:/out/FEATURE_1.DD+.stream.02.mpa"},
        OutputRow{"DriveAlone", "D:", "DD.stream.00", "D:FEATURE_1.DD.stream.00.mpa"},
        OutputRow{"SeparatorsInTheLabelBecomeUnderscores", "C:\\out",
                  "DD+.stream.0.Director/Commentary\\EN:US",
                  "C:\\out\\FEATURE_1.DD+.stream.0.Director_Commentary_EN_US.mpa"},
        OutputRow{"LabelEndingInADotLosesIt", "C:\\out", "Commentary.",
                  "C:\\out\\FEATURE_1.Commentary.mpa"},
        OutputRow{"DotsOfTheFolderStay", "..\\out..", "A", "..\\out..\\FEATURE_1.A.mpa"}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

// An extension is a name on every system: what makes a path anywhere is refused everywhere.
struct ExtensionCase {
    const char* name;
    std::string extension;
    // The exact text of the complaint; empty when the extension is accepted.
    std::string fault;
};

class ExtensionName : public testing::TestWithParam<ExtensionCase> {};

TEST_P(ExtensionName, IsRefusedWhenItMakesAPath)
{
    EXPECT_EQ(extensionNameFault(GetParam().extension), GetParam().fault);
}

// One leading or inner dot is accepted, but two in a row are refused wherever they stand. The NUL
// row gives its length, 3, because a string made from the bare literal would end at the NUL and
// hold just "a".
INSTANTIATE_TEST_SUITE_P(
    Extensions, ExtensionName,
    testing::Values(ExtensionCase{"Plain", "mpa", ""}, ExtensionCase{"InnerDot", "pgs.sup", ""},
                    ExtensionCase{"LeadingDot", ".m2v", ""}, ExtensionCase{"Empty", "", ""},
                    ExtensionCase{"Slash", "x/victim", "it holds '/'"},
                    ExtensionCase{"Backslash", "x\\victim", "it holds '\\'"},
                    ExtensionCase{"Nul", std::string("a\0b", 3), "it holds a NUL byte"},
                    ExtensionCase{"TwoDots", "..", "it holds \"..\""},
                    ExtensionCase{"TwoDotsInside", "a..b", "it holds \"..\""}),
    [](const testing::TestParamInfo<ExtensionCase>& info) { return std::string(info.param.name); });

// A plain TEST may share this name with the fixture above, whose tests run under the prefix
// Paths/.
TEST(OutputName, ExtensionGivenWithItsDotGetsOneDot)
{
    EXPECT_EQ(outputFileName("/out/FEATURE_1", "MPEG-2.stream.0", ".m2v"),
              "/out/FEATURE_1.MPEG-2.stream.0.m2v");
}

struct SafeRow {
    const char* name;
    std::string given;
    std::string safe;
    // Why the name was changed, as text for a reader; empty in the rows where safe equals given.
    std::string change;
};
void PrintTo(const SafeRow& row, std::ostream* os)
{
    *os << row.name;
}

class WindowsSafeName : public ::testing::TestWithParam<SafeRow> {};

TEST_P(WindowsSafeName, ReplacesWhatWindowsRefusesAndSaysWhy)
{
    // The Windows rules are called directly, so they are tested on POSIX too.
    const SafeName safe = windowsSafeFileName(GetParam().given);
    EXPECT_EQ(safe.name, GetParam().safe);
    EXPECT_EQ(safe.change, GetParam().change);
#ifdef _WIN32
    const std::string onThisSystem = GetParam().safe;
#else
    // Elsewhere safeFileName must hand the name back untouched, even one holding '?' or ending in
    // a dot.
    const std::string onThisSystem = GetParam().given;
#endif
    EXPECT_EQ(safeFileName(GetParam().given).name, onThisSystem);
}

// Forbidden characters are replaced one for one, and the reason lists each once in order of
// appearance: '<' occurs twice in its row but is named once. A device name is judged by what
// stands before the first dot, spaces at its end ignored, and gets its underscore straight after
// the word: "Aux .mpa" becomes "Aux_ .mpa". In the last row "prn?. " turns '?' into one underscore
// and the final dot and space into two more, giving "prn___"; the two reasons are joined by "; ",
// and no device reason is added because "prn?" is no device name.
INSTANTIATE_TEST_SUITE_P(
    Names, WindowsSafeName,
    ::testing::Values(
        SafeRow{"PlainNameStays", "FEATURE_1.DD+.stream.02.mpa", "FEATURE_1.DD+.stream.02.mpa", ""},
        SafeRow{"Utf8Stays", "\u00C9t\u00E9.\u041A\u043E\u043C\u043C\u0435\u043D\u0442.mpa",
                "\u00C9t\u00E9.\u041A\u043E\u043C\u043C\u0435\u043D\u0442.mpa", ""},
        SafeRow{"QuotesAndQuestionMark", "FEATURE_1.Commentary \"Director\"?.mpa",
                "FEATURE_1.Commentary _Director__.mpa", "Windows allows no \" or ? in file names"},
        SafeRow{"EveryForbiddenCharacter", "a<b>c:d\"e/f\\g|h?i*j<.mpa", "a_b_c_d_e_f_g_h_i_j_.mpa",
                "Windows allows no <, >, :, \", /, \\, |, ? or * in file names"},
        SafeRow{"ControlCharacter", "a\tb\x1F.mpa", "a_b_.mpa",
                "Windows allows no control characters in file names"},
        SafeRow{"TrailingDotsAndSpaces", "FEATURE_1.Commentary. .", "FEATURE_1.Commentary___",
                "Windows drops dots and spaces at the end of a file name"},
        SafeRow{"DeviceName", "CON.DD.stream.00.mpa", "CON_.DD.stream.00.mpa",
                "CON is a device name on Windows"},
        SafeRow{"DeviceNameInAnyCase", "nul.txt", "nul_.txt", "nul is a device name on Windows"},
        SafeRow{"DeviceNameAlone", "LPT1", "LPT1_", "LPT1 is a device name on Windows"},
        SafeRow{"DeviceNameWithSpacesBeforeTheDot", "Aux .mpa", "Aux_ .mpa",
                "Aux is a device name on Windows"},
        SafeRow{"PortWithSuperscriptDigit", "COM\u00B9.mpa", "COM\u00B9_.mpa",
                "COM\u00B9 is a device name on Windows"},
        SafeRow{"LongerNameIsNoDevice", "CONSOLE.mpa", "CONSOLE.mpa", ""},
        SafeRow{"PortTenIsNoDevice", "COM10.mpa", "COM10.mpa", ""},
        SafeRow{"DeviceNameLaterInTheNameStays", "FEATURE_1.NUL.mpa", "FEATURE_1.NUL.mpa", ""},
        SafeRow{"EveryRuleAtOnce", "prn?. ", "prn___",
                "Windows allows no ? in file names; Windows drops dots and spaces at the end of a "
                "file name"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace korvald
