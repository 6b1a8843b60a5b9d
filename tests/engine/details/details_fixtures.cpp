/*
 * Builds the byte streams that the details tests describe, then looks up, compares and prints the
 * results. Streams are read from fixture files or assembled from header bytes and zeros. The typed
 * getters and the cut check both rest on findField, so they agree on which field a name means.
 */
#include "tests/engine/details/details_fixtures.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <stdexcept>
#include <variant>

namespace korvald {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StreamDetails.
void PrintTo(const StreamDetails& details, std::ostream* os)
{
    *os << (details.decoded ? "decoded" : "not decoded") << " \"" << details.text << "\"";
    for (const DetailField& field : details.fields) {
        *os << "\n  " << field.name << " = ";
        std::visit([os](const auto& value) { *os << value; }, field.value);
    }
    for (const std::string& warning : details.warnings) {
        *os << "\n  warning: " << warning;
    }
}

} // namespace korvald

namespace korvald::test {

Bytes detailsFixture(const std::string& name)
{
    const std::string path = std::string(KORVALD_DETAILS_DATA) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open fixture " + path);
    }
    // Stream-buffer iterators copy raw bytes; formatted extraction would skip those that look like
    // whitespace.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes padded(std::initializer_list<std::uint8_t> header, std::size_t size)
{
    Bytes bytes(header);
    bytes.resize(size, 0);
    return bytes;
}

void append(Bytes& to, const Bytes& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

std::vector<Bytes> coreFrames()
{
    const Bytes file = detailsFixture("dts_51.dts");
    std::vector<Bytes> frames;
    // A tail shorter than a frame is dropped: 5000 bytes would give frames at 0 and 2012 and leave
    // out the last 976. Adding on the left also keeps a short file from wrapping an unsigned
    // subtraction.
    for (std::size_t at = 0; at + kCoreBytes <= file.size(); at += kCoreBytes) {
        frames.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                            file.begin() + static_cast<std::ptrdiff_t>(at + kCoreBytes));
    }
    return frames;
}

const Bytes kMaHeader = {0x64, 0x58, 0x20, 0x25, 0x20, 0x03, 0x60, 0x35, 0x78, 0x00,
                         0x80, 0x80, 0x63, 0xc1, 0x60, 0x5f, 0x01, 0xef, 0x00, 0x4f,
                         0x00, 0x40, 0x00, 0x31, 0xe0, 0x00, 0x09, 0x4a};
const Bytes kHraHeader = {0x64, 0x58, 0x20, 0x25, 0x20, 0x03, 0x40, 0x35, 0x58,
                          0x00, 0x80, 0x80, 0x63, 0xc1, 0x40, 0x5f, 0x01, 0xef,
                          0x00, 0x4f, 0x00, 0x04, 0x00, 0xc7, 0x80, 0x8d, 0xc6};

Bytes extensionSubstream(const Bytes& header, std::uint32_t componentSync, std::size_t total)
{
    Bytes bytes = header;
    // High byte first: 0x01020304 becomes 01 02 03 04. `shift` must be signed, or the loop would
    // never end.
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(componentSync >> shift));
    }
    // A `total` below header plus four would cut into the sync word; kMaHeader at 428 gets 396
    // zeros.
    bytes.resize(total, 0);
    return bytes;
}

Bytes withExtension(const Bytes& extension)
{
    Bytes stream;
    for (const Bytes& core : coreFrames()) {
        append(stream, core);
        append(stream, extension);
    }
    return stream;
}

void expectEveryCutAgrees(const Describe& describe, const Bytes& bytes)
{
    const StreamDetails whole = describe(bytes.data(), bytes.size());
    ASSERT_TRUE(whole.decoded);
    // A missing mode compares unequal, so bit_rate then has to match exactly.
    const bool variable = textField(whole, "bit_rate_mode") == "variable";
    constexpr std::size_t kEveryLength = 6144;
    constexpr std::size_t kStride = 61;
    for (std::size_t size = 0; size <= bytes.size(); size += size < kEveryLength ? 1 : kStride) {
        const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        // The empty cut goes in as a null pointer with size 0, so `describe` must accept that.
        const StreamDetails details = describe(cut.empty() ? nullptr : cut.data(), cut.size());
        if (!details.decoded) {
            EXPECT_TRUE(details.fields.empty()) << "cut at " << size;
            continue;
        }
        EXPECT_EQ(details.codec, whole.codec) << "cut at " << size;
        // Walks the cut's fields, not the whole's: a field the cut lacks is allowed, one the whole
        // lacks is not.
        for (const DetailField& field : details.fields) {
            if (field.name == "frames" || (variable && field.name == "bit_rate")) {
                continue;
            }
            const DetailField* same = findField(whole, field.name);
            // Ends the entire check, because `same` is dereferenced next.
            ASSERT_NE(same, nullptr) << field.name << ", cut at " << size;
            EXPECT_EQ(field.value, same->value)
                << field.name << ", cut at " << size << ": " << ::testing::PrintToString(details);
        }
    }
}

// Returns the first match as a pointer into `details`, valid only while that object lives and its
// fields stay unchanged.
const DetailField* findField(const StreamDetails& details, const std::string& name)
{
    for (const DetailField& field : details.fields) {
        if (field.name == name) {
            return &field;
        }
    }
    return nullptr;
}

std::optional<std::int64_t> intField(const StreamDetails& details, const std::string& name)
{
    const DetailField* field = findField(details, name);
    // A field of another type counts as absent: a double is not converted.
    if (field == nullptr || !std::holds_alternative<std::int64_t>(field->value)) {
        return std::nullopt;
    }
    return std::get<std::int64_t>(field->value);
}

std::optional<std::string> textField(const StreamDetails& details, const std::string& name)
{
    const DetailField* field = findField(details, name);
    if (field == nullptr || !std::holds_alternative<std::string>(field->value)) {
        return std::nullopt;
    }
    return std::get<std::string>(field->value);
}

} // namespace korvald::test
