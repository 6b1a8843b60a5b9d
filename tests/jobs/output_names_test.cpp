// The extension each output takes: by its codec when asked, and always by its form for WAV and
// SUP files.
#include <gtest/gtest.h>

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
        ExtensionRow{"SupOfSubpicture", OutputForm::Sup, DetailCodec::Subpicture, "sup", "sup"}),
    [](const testing::TestParamInfo<ExtensionRow>& info) { return std::string(info.param.name); });

} // namespace
} // namespace korvald::test
