#include <cstdint>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "engine/io/files.h"
#include "tests/support/stream_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/udf_image.h"

// An EVO over 4 GiB inside a disc image: positions and sizes past 32 bits, through libudfread.

namespace korvald {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kFeatureSize = 4831838208; // 4.5 GiB
constexpr std::int64_t kFourGiB = std::int64_t{1} << 32;

// A pack header's start code, then bytes that tell one place from another.
test::Bytes marker(std::uint8_t tag)
{
    return test::Bytes{0x00, 0x00, 0x01, 0xBA, tag, static_cast<std::uint8_t>(~tag), tag, 0x5A};
}

void writeAt(const std::string& path, std::int64_t offset, const test::Bytes& bytes)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(offset);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good()) << path;
}

TEST(UdfBigImage, EvoOverFourGiBReadsWholeWithItsBytesInPlace)
{
    std::string why;
    if (!test::haveUdfTools(why)) {
        GTEST_SKIP() << why;
    }
    test::TempDir dir;
    fs::create_directories(dir.path() / "disc/HVDVD_TS");
    const std::string evo = dir.sparse("disc/HVDVD_TS/FEATURE_1.EVO", kFeatureSize);
    // Marks at the start, on both sides of 4 GiB and at the very end.
    const std::pair<std::int64_t, std::uint8_t> marks[] = {
        {0, 1}, {kFourGiB - 4, 2}, {kFourGiB + 2048, 3}, {kFeatureSize - 8, 4}};
    for (const auto& [offset, tag] : marks) {
        writeAt(evo, offset, marker(tag));
    }
    const std::string image = dir.file("disc.img");
    ASSERT_TRUE(test::makeUdfImage(image, dir.file("disc"), {"HVDVD_TS"}, why)) << why;
    fs::remove(evo);

    SourceFile source(image + ":/HVDVD_TS/FEATURE_1.EVO");
    ASSERT_EQ(source.size(), kFeatureSize);
    std::size_t next = 0;
    std::int64_t nonZero = 0;
    while (source.position() < source.size()) {
        const std::int64_t at = source.position();
        const auto block = source.nextBlock(64 * 1024);
        ASSERT_FALSE(block.empty()) << at;
        for (std::size_t i = 0; i < block.size(); ++i) {
            if (block[i] == 0) {
                continue;
            }
            ++nonZero;
            // Each byte that is not 0 is one of a mark's, in its place.
            const std::int64_t offset = at + static_cast<std::int64_t>(i);
            while (next < std::size(marks) && offset >= marks[next].first + 8) {
                ++next;
            }
            ASSERT_LT(next, std::size(marks)) << offset;
            ASSERT_GE(offset, marks[next].first) << offset;
            EXPECT_EQ(block[i], marker(marks[next].second)[static_cast<std::size_t>(
                                    offset - marks[next].first)])
                << offset;
        }
    }
    EXPECT_EQ(source.position(), kFeatureSize);
    // Each mark has six bytes that are not 0: 01 BA, the tag, its complement, the tag, 5A.
    EXPECT_EQ(nonZero, 4 * 6);
}

} // namespace
} // namespace korvald
