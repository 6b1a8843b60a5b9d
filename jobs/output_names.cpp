#include "jobs/output_names.h"

#include "engine/io/paths.h"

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

FittedName fittedOutputName(const std::string& prefix, const std::string& label,
                            const std::string& suffix, const std::string& extension)
{
    const auto partNameBytes = [&](const std::string& cut) {
        return fileNamePart(outputFileName(prefix, cut + suffix, extension)).size() +
               std::char_traits<char>::length(kPartSuffix);
    };
    FittedName fitted{outputFileName(prefix, label + suffix, extension), false};
    if (partNameBytes(label) <= kMaxFileNameBytes || partNameBytes({}) > kMaxFileNameBytes) {
        return fitted;
    }
    // Cut one character at a time: dots that meet the suffix's or the extension's may merge, so
    // the length is measured again after each cut.
    std::string cut = label;
    do {
        std::size_t end = cut.size() - 1;
        while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80) {
            --end;
        }
        cut.resize(end);
    } while (partNameBytes(cut) > kMaxFileNameBytes);
    return {outputFileName(prefix, cut + suffix, extension), true};
}

} // namespace korvald
