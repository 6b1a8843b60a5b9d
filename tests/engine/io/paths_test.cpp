#include <string>

#include <gtest/gtest.h>

#include "engine/io/paths.h"

namespace korvald {
namespace {

struct SplitRow {
    const char* name;
    std::string path;
    std::string folder;
    std::string file;
};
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

struct EvoRow {
    const char* name;
    std::string evoPath;     // as chosen
    std::string base;        // EVObase from the file-name part
    std::string playlistDir; // the ADV_OBJ folder beside, or empty
    bool firstPart;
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
    const std::string name = fileNamePart(row.evoPath);
    EXPECT_EQ(evoBaseName(name), row.base);
    EXPECT_EQ(playlistFolderFor(folderPart(row.evoPath)), row.playlistDir);
    EXPECT_EQ(isFirstPart(name), row.firstPart);
    EXPECT_EQ(secondPartPath(row.evoPath), row.secondPart);
}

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
    EXPECT_EQ(dropExtension(GetParam().path), GetParam().extension);
}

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

struct OutputRow {
    const char* name;
    std::string workdir;
    std::string label;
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
    EXPECT_EQ(outputFileName(outputPrefix(row.workdir, "FEATURE_1"), row.label, "mpa"),
              row.fileName);
}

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

TEST(OutputName, ExtensionGivenWithItsDotGetsOneDot)
{
    EXPECT_EQ(outputFileName("/out/FEATURE_1", "MPEG-2.stream.0", ".m2v"),
              "/out/FEATURE_1.MPEG-2.stream.0.m2v");
}

} // namespace
} // namespace korvald
