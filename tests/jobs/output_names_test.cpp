// The extension each output takes: by its codec when asked, and always by its form for WAV, SUP
// and PGS files.
#include <gtest/gtest.h>

#include "engine/io/paths.h"
#include "jobs/output_names.h"

namespace korvald::test {
namespace {

struct ExtensionRow {
    const char* name;
    OutputForm form;
    DetailCodec codec;
    const char* byCodec;  // the extension with names by codec
    const char* byFields; // the extension without
};
void PrintTo(const ExtensionRow& row, std::ostream* os)
{
    *os << row.name;
}

class Extension : public testing::TestWithParam<ExtensionRow> {};

TEST_P(Extension, FollowsTheCodecOnlyWhenAsked)
{
    const ExtensionRow& row = GetParam();
    EXPECT_EQ(outputExtension(row.form, row.codec, true, "field"), row.byCodec);
    EXPECT_EQ(outputExtension(row.form, row.codec, false, "field"), row.byFields);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Extension,
    testing::Values(
        ExtensionRow{"Mpeg2", OutputForm::Raw, DetailCodec::Mpeg2Video, "m2v", "field"},
        ExtensionRow{"H264", OutputForm::Raw, DetailCodec::H264Video, "h264", "field"},
        ExtensionRow{"Vc1", OutputForm::Raw, DetailCodec::Vc1Video, "vc1", "field"},
        ExtensionRow{"Ac3", OutputForm::Raw, DetailCodec::Ac3, "ac3", "field"},
        ExtensionRow{"Eac3", OutputForm::Raw, DetailCodec::Eac3, "eac3", "field"},
        ExtensionRow{"DtsCore", OutputForm::Raw, DetailCodec::Dts, "dts", "field"},
        ExtensionRow{"DtsHdMa", OutputForm::Raw, DetailCodec::DtsHdMa, "dtshd", "field"},
        ExtensionRow{"DtsHdHra", OutputForm::Raw, DetailCodec::DtsHdHra, "dtshd", "field"},
        ExtensionRow{"DtsHdOther", OutputForm::Raw, DetailCodec::DtsHdOther, "dtshd", "field"},
        ExtensionRow{"TrueHd", OutputForm::Raw, DetailCodec::TrueHd, "thd", "field"},
        ExtensionRow{"Mlp", OutputForm::Raw, DetailCodec::Mlp, "mlp", "field"},
        ExtensionRow{"RawLpcm", OutputForm::Raw, DetailCodec::Lpcm, "pcm", "field"},
        ExtensionRow{"Unknown", OutputForm::Raw, DetailCodec::Unknown, "field", "field"},
        // A WAV and a SUP say what they are whatever the option and the codec.
        ExtensionRow{"Wav", OutputForm::Wav, DetailCodec::Lpcm, "wav", "wav"},
        ExtensionRow{"WavOfUnknown", OutputForm::Wav, DetailCodec::Unknown, "wav", "wav"},
        ExtensionRow{"Sup", OutputForm::Sup, DetailCodec::Unknown, "sup", "sup"},
        ExtensionRow{"SupOfSubpicture", OutputForm::Sup, DetailCodec::Subpicture, "sup", "sup"},
        ExtensionRow{"PgsOfSubpicture", OutputForm::Pgs, DetailCodec::Subpicture, "pgs.sup",
                     "pgs.sup"}),
    [](const testing::TestParamInfo<ExtensionRow>& info) { return std::string(info.param.name); });

// The name fitted so that "<file name>.part" takes at most 255 bytes: only the label is cut,
// from its end and at a UTF-8 character boundary, and the suffix stays whole.
struct FitRow {
    const char* name;
    std::string prefix;
    std::string label;
    std::string suffix;
    std::string extension;
    std::string fileName; // the file-name part of the result
    bool shortened;
};
void PrintTo(const FitRow& row, std::ostream* os)
{
    *os << row.name;
}

class FittedName : public testing::TestWithParam<FitRow> {};

TEST_P(FittedName, FitsWithPartAndCutsOnlyTheLabel)
{
    const FitRow& row = GetParam();
    const korvald::FittedName fitted =
        fittedOutputName(row.prefix, row.label, row.suffix, row.extension);
    EXPECT_EQ(fileNamePart(fitted.path), row.fileName);
    EXPECT_EQ(folderPart(fitted.path), folderPart(row.prefix));
    EXPECT_EQ(fitted.shortened, row.shortened);
    if (row.shortened) {
        EXPECT_LE(fileNamePart(fitted.path).size() + 5, kMaxFileNameBytes);
    }
}

// "FEATURE_1." and ".mpa" take 14 bytes and ".part" 5: a label of 236 bytes is the longest
// that fits, one of 237 gives a final name of 251 bytes whose .part has 256.
const std::string kLabel236 = "DD+.stream.0." + std::string(223, 'x');
const std::string kEuro = "\xE2\x82\xAC"; // three bytes, one character

INSTANTIATE_TEST_SUITE_P(
    Table, FittedName,
    testing::Values(
        FitRow{"ShortLabelStays", "/out/FEATURE_1", "DD.stream.00", "", "mpa",
               "FEATURE_1.DD.stream.00.mpa", false},
        FitRow{"LongestThatFits", "/out/FEATURE_1", kLabel236, "", "mpa",
               "FEATURE_1." + kLabel236 + ".mpa", false},
        FitRow{"OneByteTooLong", "/out/FEATURE_1", kLabel236 + "y", "", "mpa",
               "FEATURE_1." + kLabel236 + ".mpa", true},
        FitRow{"DescriptionOf240Bytes", "/out/FEATURE_1", "DD+.stream.0." + std::string(240, 'd'),
               "", "mpa", "FEATURE_1.DD+.stream.0." + std::string(223, 'd') + ".mpa", true},
        // A cut never splits a character: the euro sign goes whole, leaving 235 bytes.
        FitRow{"CutAtACharacterBoundary", "FEATURE_1", std::string(235, 'e') + kEuro + "tail", "",
               "mpa", "FEATURE_1." + std::string(235, 'e') + ".mpa", true},
        FitRow{"DelaySuffixStaysWhole", "/out/FEATURE_1", std::string(240, 'd'), " DELAY -17ms",
               "mpa", "FEATURE_1." + std::string(224, 'd') + " DELAY -17ms.mpa", true},
        FitRow{"EntryIdStaysWhole", "/out/FEATURE_1", std::string(240, 'a'), ".audio01", "mpa",
               "FEATURE_1." + std::string(228, 'a') + ".audio01.mpa", true},
        // Separators of the label become '_' byte for byte, and a cut that ends on a dot merges
        // it with the extension's.
        FitRow{"SeparatorsAndDots", "/out/FEATURE_1", "a/b:" + std::string(231, 'c') + ".de", "",
               "mpa", "FEATURE_1.a_b_" + std::string(231, 'c') + ".mpa", true},
        FitRow{"LongerExtensionCutsMore", "/out/FEATURE_1", kLabel236, "", "dtshd",
               "FEATURE_1." + kLabel236.substr(0, 234) + ".dtshd", true},
        // Nothing to cut can make it fit: the name is left whole for the file system to refuse.
        FitRow{"BaseNameAloneTooLong", "/out/" + std::string(250, 'F'), "DD.stream.00", "", "mpa",
               std::string(250, 'F') + ".DD.stream.00.mpa", false}),
    [](const testing::TestParamInfo<FitRow>& info) { return std::string(info.param.name); });

// The files of one stream share one label, cut as far as the longest name needs.
TEST(FittedNames, CutTheLabelAlikeForTheLongestExtension)
{
    const korvald::FittedNames fitted =
        fittedOutputNames("/out/FEATURE_1", std::string(240, 's'), "", {"sup", "pgs.sup"});
    // "FEATURE_1." and ".pgs.sup.part" leave 232 bytes.
    const std::string label(232, 's');
    EXPECT_EQ(fitted.paths, (std::vector<std::string>{"/out/FEATURE_1." + label + ".sup",
                                                      "/out/FEATURE_1." + label + ".pgs.sup"}));
    EXPECT_TRUE(fitted.shortened);

    const korvald::FittedNames whole =
        fittedOutputNames("/out/FEATURE_1", "Subtitle.English", ".sub01", {"sup", "pgs.sup"});
    EXPECT_EQ(whole.paths,
              (std::vector<std::string>{"/out/FEATURE_1.Subtitle.English.sub01.sup",
                                        "/out/FEATURE_1.Subtitle.English.sub01.pgs.sup"}));
    EXPECT_FALSE(whole.shortened);
}

} // namespace
} // namespace korvald::test
