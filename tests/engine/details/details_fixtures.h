#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/details/stream_details.h"

namespace korvald {

// Prints the whole result, fields included, when an expectation on it fails.
void PrintTo(const StreamDetails& details, std::ostream* os);

} // namespace korvald

namespace korvald::test {

using Bytes = std::vector<std::uint8_t>;

// A file of tests/engine/data/details: real streams cut to a few frames.
Bytes detailsFixture(const std::string& name);

// `header` followed by zeros up to `size` bytes: a frame whose body does not matter.
Bytes padded(std::initializer_list<std::uint8_t> header, std::size_t size);

void append(Bytes& to, const Bytes& from);

// The DTS core frames of dts_51.dts, 2012 bytes each.
constexpr std::size_t kCoreBytes = 2012;
std::vector<Bytes> coreFrames();

// Hand-built DTS-HD extension substream headers (CRC included) that MediaInfo decodes field by
// field: "MA" announces XLL in a 428-byte substream, "HRA" XBR in a 427-byte one; both 24 bit,
// 48 kHz, 8 channels with the speaker mask 0x004F (7.1).
extern const Bytes kMaHeader;
extern const Bytes kHraHeader;

// An extension substream of `total` bytes: the header, then the component's sync word and zeros.
Bytes extensionSubstream(const Bytes& header, std::uint32_t componentSync, std::size_t total);

// Each core frame of coreFrames() followed by `extension`.
Bytes withExtension(const Bytes& extension);

using Describe = std::function<StreamDetails(const std::uint8_t*, std::size_t)>;

// Describes cuts of `bytes` at every length up to 6 KiB, then every 61st, each cut in a buffer of
// exactly its size (so a read past it shows under AddressSanitizer): a cut may decode less than
// the whole, never something else. Only the measured counts (frames, a variable bit rate) may
// differ.
void expectEveryCutAgrees(const Describe& describe, const Bytes& bytes);

const DetailField* findField(const StreamDetails& details, const std::string& name);
std::optional<std::int64_t> intField(const StreamDetails& details, const std::string& name);
std::optional<std::string> textField(const StreamDetails& details, const std::string& name);

} // namespace korvald::test
