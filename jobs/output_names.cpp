#include "jobs/output_names.h"

namespace korvald {

std::string codecExtension(DetailCodec codec)
{
    switch (codec) {
    case DetailCodec::Mpeg2Video: return "m2v";
    case DetailCodec::H264Video: return "h264";
    case DetailCodec::Vc1Video: return "vc1";
    case DetailCodec::Ac3: return "ac3";
    case DetailCodec::Eac3: return "eac3";
    case DetailCodec::Dts: return "dts";
    case DetailCodec::DtsHdHra:
    case DetailCodec::DtsHdMa:
    case DetailCodec::DtsHdOther: return "dtshd";
    case DetailCodec::TrueHd: return "thd";
    case DetailCodec::Mlp: return "mlp";
    case DetailCodec::Lpcm: return "pcm";
    case DetailCodec::Subpicture: return kSupExtension;
    case DetailCodec::Unknown: break;
    }
    return {};
}

std::string outputExtension(OutputForm form, DetailCodec codec, bool byCodec,
                            const std::string& fieldExtension)
{
    switch (form) {
    case OutputForm::Wav: return kWavExtension;
    case OutputForm::Sup: return kSupExtension;
    case OutputForm::Raw: break;
    }
    const std::string own = byCodec ? codecExtension(codec) : std::string();
    return own.empty() ? fieldExtension : own;
}

} // namespace korvald
