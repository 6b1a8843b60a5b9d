// ffmpeg's DVD LPCM encoder writes program streams with LPCM in private stream 1; its decoder
// turns them into the reference WAV. Korvald's WAV of the same packets must hold the same format
// chunk and the same samples.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/outputs/wav_output.h"
#include "tests/support/byte_matchers.h"
#include "tests/support/little_endian.h"
#include "tests/support/stream_builder.h"
#include "tests/support/temp_dir.h"

namespace korvald::test {
namespace {

struct LpcmPacket {
    Bytes header; // the three LPCM header bytes
    Bytes samples;
};

constexpr std::uint8_t kPackStart = 0xBA;
constexpr std::uint8_t kProgramEnd = 0xB9;

// Walks a program stream pack by pack and keeps the LPCM packets of private stream 1: after the
// PES header data come the substream id (0xA0-0xA7), the number of frame headers, the first
// access unit pointer (2 bytes) and the three LPCM header bytes.
std::vector<LpcmPacket> lpcmPackets(const Bytes& ps)
{
    std::vector<LpcmPacket> packets;
    std::size_t at = 0;
    while (at + 6 <= ps.size()) {
        if (ps[at] != 0 || ps[at + 1] != 0 || ps[at + 2] != 1) {
            ADD_FAILURE() << "no start code at " << at;
            break;
        }
        const std::uint8_t id = ps[at + 3];
        if (id == kPackStart) {
            at += 14 + (ps[at + 13] & 7);
            continue;
        }
        if (id == kProgramEnd) {
            at += 4;
            continue;
        }
        const std::size_t end = at + 6 + (ps[at + 4] << 8 | ps[at + 5]);
        if (end > ps.size()) {
            ADD_FAILURE() << "packet at " << at << " runs past the end";
            break;
        }
        if (id == kPrivate1Id) {
            const std::size_t payload = at + 9 + ps[at + 8];
            if (payload + 7 <= end && (ps[payload] & 0xF8) == 0xA0) {
                packets.push_back({Bytes(ps.begin() + payload + 4, ps.begin() + payload + 7),
                                   Bytes(ps.begin() + payload + 7, ps.begin() + end)});
            }
        }
        at = end;
    }
    return packets;
}

// The body of the first RIFF chunk with this id.
Bytes chunk(const Bytes& wav, const char* id)
{
    std::size_t at = 12;
    while (at + 8 <= wav.size()) {
        const std::size_t size = wav[at + 4] | wav[at + 5] << 8 | wav[at + 6] << 16 |
                                 static_cast<std::size_t>(wav[at + 7]) << 24;
        const std::size_t body = at + 8;
        const std::size_t end = std::min(wav.size(), body + size);
        if (std::equal(id, id + 4, wav.begin() + static_cast<std::ptrdiff_t>(at))) {
            return Bytes(wav.begin() + body, wav.begin() + end);
        }
        at = body + size + (size & 1);
    }
    ADD_FAILURE() << "no " << id << " chunk";
    return {};
}

struct EncoderRow {
    const char* name;
    int channels;
    const char* layout;
    int rate;
    const char* sampleFormat; // s32 makes 24-bit LPCM, s16 16-bit
    const char* referenceCodec;
    std::uint8_t l1;
};
void PrintTo(const EncoderRow& row, std::ostream* os)
{
    *os << row.name;
}

class WavAgainstFfmpeg : public ::testing::TestWithParam<EncoderRow> {
protected:
    void SetUp() override
    {
        const EncoderRow& row = GetParam();
        // A different tone per channel, as doubles, so that every low byte carries signal and a
        // swapped channel shows.
        std::string tones;
        for (int channel = 0; channel < row.channels; ++channel) {
            tones += (channel ? "|" : "") + std::string("0.4*sin(2*PI*") +
                     std::to_string(220 + 110 * channel) + "*t)";
        }
        const std::string vob = dir_.file("in.vob");
        const std::string ffmpeg = "ffmpeg -hide_banner -loglevel error -y ";
        const std::string commands[] = {
            ffmpeg + "-f lavfi -i 'aevalsrc=" + tones + ":s=" + std::to_string(row.rate) +
                ":d=0.2:c=" + row.layout + "' -c:a pcm_dvd -sample_fmt " + row.sampleFormat +
                " -f vob '" + vob + "'",
            ffmpeg + "-i '" + vob + "' -c:a " + row.referenceCodec + " -bitexact -f wav '" +
                dir_.file("ref.wav") + "'",
        };
        for (const std::string& command : commands) {
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
        }
        packets_ = lpcmPackets(readFile(vob));
        reference_ = readFile(dir_.file("ref.wav"));
        ASSERT_GT(packets_.size(), 2u);
    }

    // Korvald's WAV of the packets, handed over `parts` times as the parts of one title.
    Bytes ourWav(int parts)
    {
        WavOutput wav(dir_.file("ours.wav"), 0xA0);
        for (int part = 0; part < parts; ++part) {
            for (const LpcmPacket& packet : packets_) {
                wav.packet(packet.header.data());
                // Two runs per packet, as a pack cut by the read buffer would give.
                const std::size_t half = packet.samples.size() / 2 + 1;
                wav.payload(packet.samples.data(), half);
                wav.payload(packet.samples.data() + half, packet.samples.size() - half);
            }
        }
        wav.close();
        EXPECT_THAT(wav.takeNotes(), ::testing::IsEmpty());
        return readFile(dir_.file("ours.wav"));
    }

    TempDir dir_;
    std::vector<LpcmPacket> packets_;
    Bytes reference_;
};

TEST_P(WavAgainstFfmpeg, SameFormatAndSamples)
{
    EXPECT_EQ(packets_.front().header[1], GetParam().l1);
    const Bytes ours = ourWav(1);
    EXPECT_THAT(chunk(ours, "fmt "), SameBytes(chunk(reference_, "fmt ")));
    EXPECT_THAT(chunk(ours, "data"), SameBytes(chunk(reference_, "data")));
    EXPECT_EQ(le32(ours, 4), ours.size() - 8);
}

TEST_P(WavAgainstFfmpeg, TwoPartsUnderOneHeader)
{
    const Bytes ours = ourWav(2);
    const Bytes data = chunk(reference_, "data");
    EXPECT_THAT(chunk(ours, "data"), SameBytes(data + data));
    EXPECT_EQ(le32(ours, 4), ours.size() - 8);
    EXPECT_EQ(ours.size(), wavHeaderSize(decodeLpcmHeader(packets_.front().header.data()).format) +
                               2 * data.size());
}

INSTANTIATE_TEST_SUITE_P(
    Wav, WavAgainstFfmpeg,
    ::testing::Values(EncoderRow{"Mono24", 1, "mono", 48000, "s32", "pcm_s24le", 0x80},
                      EncoderRow{"Stereo24At96k", 2, "stereo", 96000, "s32", "pcm_s24le", 0x91},
                      EncoderRow{"SixChannels24", 6, "5.1(side)", 48000, "s32", "pcm_s24le", 0x85},
                      EncoderRow{"EightChannels24", 8, "7.1", 48000, "s32", "pcm_s24le", 0x87},
                      EncoderRow{"Stereo16", 2, "stereo", 48000, "s16", "pcm_s16le", 0x01},
                      EncoderRow{"SixChannels16", 6, "5.1(side)", 48000, "s16", "pcm_s16le", 0x05}),
    [](const auto& info) { return std::string(info.param.name); });

// The second reading of 24-bit samples, three plain big-endian bytes each, against ffmpeg's
// own s24be to WAV conversion.
TEST(WavPlainBigEndian, SameSamplesAsFfmpeg)
{
    TempDir dir;
    const std::string raw = dir.file("in.s24be");
    const std::string ffmpeg = "ffmpeg -hide_banner -loglevel error -y ";
    const std::string commands[] = {
        ffmpeg +
            "-f lavfi -i 'aevalsrc=0.4*sin(2*PI*220*t)|0.3*sin(2*PI*330*t):s=48000:d=0.1' "
            "-c:a pcm_s24be -f s24be '" +
            raw + "'",
        ffmpeg + "-f s24be -ar 48000 -ac 2 -i '" + raw + "' -c:a pcm_s24le -bitexact -f wav '" +
            dir.file("ref.wav") + "'",
    };
    for (const std::string& command : commands) {
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    const Bytes samples = readFile(raw);
    ASSERT_EQ(samples.size(), 4800u * 6);

    WavOutputOptions options;
    options.layout = LpcmSampleLayout::PlainBigEndian;
    WavOutput wav(dir.file("ours.wav"), 0xA0, options);
    const std::uint8_t header[kLpcmHeaderSize] = {0x00, 0x81, 0x80}; // 24 bit, 48 kHz, stereo
    // Packets of 2011 bytes, so that most of them end inside a sample.
    for (std::size_t at = 0; at < samples.size(); at += 2011) {
        wav.packet(header);
        wav.payload(samples.data() + at, std::min<std::size_t>(2011, samples.size() - at));
    }
    wav.close();
    EXPECT_THAT(wav.takeNotes(), ::testing::IsEmpty());
    const Bytes ours = readFile(dir.file("ours.wav"));
    const Bytes reference = readFile(dir.file("ref.wav"));
    EXPECT_THAT(chunk(ours, "fmt "), SameBytes(chunk(reference, "fmt ")));
    EXPECT_THAT(chunk(ours, "data"), SameBytes(chunk(reference, "data")));
}

} // namespace
} // namespace korvald::test
