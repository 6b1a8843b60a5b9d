#include "jobs/output_names.h"

#include <algorithm>
#include <utility>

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
    case OutputForm::Pgs: return kPgsExtension;
    case OutputForm::Raw: break;
    }
    const std::string own = byCodec ? codecExtension(codec) : std::string();
    return own.empty() ? fieldExtension : own;
}

std::string extensionFault(const std::string& what, const std::string& extension,
                           const std::string& base)
{
    const std::string shown = what + " \"" + extension + "\"";
    if (const std::string fault = extensionNameFault(extension); !fault.empty()) {
        return shown + " is not a file extension: " + fault;
    }
    // The shortest name of a file with `extension`, and with the longest extension of the
    // program's own: when even that does not fit, the base name is too long, not the extension,
    // and the file system names the file that it refuses.
    const auto shortest = [&](std::size_t extensionBytes) {
        return base.size() + 1 + extensionBytes + std::char_traits<char>::length(kPartSuffix);
    };
    if (shortest(extension.size()) > kMaxFileNameBytes &&
        shortest(std::char_traits<char>::length(kPgsExtension)) <= kMaxFileNameBytes) {
        return shown + " is too long: the file names would be over " +
               std::to_string(kMaxFileNameBytes) + " bytes";
    }
    return {};
}

FittedName fittedOutputName(const std::string& prefix, const std::string& label,
                            const std::string& suffix, const std::string& extension)
{
    FittedNames fitted = fittedOutputNames(prefix, label, suffix, {extension});
    return {std::move(fitted.paths.front()), fitted.shortened};
}

FittedNames fittedOutputNames(const std::string& prefix, const std::string& label,
                              const std::string& suffix, const std::vector<std::string>& extensions)
{
    // The bytes of the longest .part name with `cut` as the label.
    const auto partNameBytes = [&](const std::string& cut) {
        std::size_t longest = 0;
        for (const std::string& extension : extensions) {
            longest = std::max(
                longest, fileNamePart(outputFileName(prefix, cut + suffix, extension)).size());
        }
        return longest + std::char_traits<char>::length(kPartSuffix);
    };
    const auto named = [&](const std::string& cut, bool shortened) {
        FittedNames fitted{{}, shortened};
        for (const std::string& extension : extensions) {
            fitted.paths.push_back(outputFileName(prefix, cut + suffix, extension));
        }
        return fitted;
    };
    if (partNameBytes(label) <= kMaxFileNameBytes || partNameBytes({}) > kMaxFileNameBytes) {
        return named(label, false);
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
    return named(cut, true);
}

} // namespace korvald
