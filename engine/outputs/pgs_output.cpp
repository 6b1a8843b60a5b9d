#include "engine/outputs/pgs_output.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "engine/outputs/clock_text.h"

namespace korvald {

namespace {

constexpr std::int64_t kPtsModulus = std::int64_t{1} << 33;

// a - b for two 33-bit PTS values, modulo 2^33 to the nearest: within (-2^32, 2^32].
std::int64_t ptsDifference(std::uint64_t a, std::uint64_t b)
{
    auto difference =
        static_cast<std::int64_t>((a - b) & static_cast<std::uint64_t>(kPtsModulus - 1));
    if (difference > kPtsModulus / 2) {
        difference -= kPtsModulus;
    }
    return difference;
}

std::size_t partIndex(FeaturePart part)
{
    return part == FeaturePart::One ? 0 : 1;
}

void putBe32(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

} // namespace

std::int64_t PgsPartTiming::map(std::uint64_t time) const
{
    return std::max<std::int64_t>(0, ptsDifference(time, reference)) + base;
}

PgsWriter::PgsWriter(OutputFile file, SpuAssembler& stream, PgsConversionOptions options)
    : file_(std::move(file)), stream_(stream), options_(options)
{}

void PgsWriter::startPart2()
{
    // A unit still open belongs to part One: its time came from part One's clock.
    part2From_ = std::min(part2From_, stream_.unitsStarted());
}

void PgsWriter::setTiming(FeaturePart part, PgsPartTiming timing)
{
    timing_[partIndex(part)] = timing;
}

void PgsWriter::setFrameRate(std::uint8_t code)
{
    frameRate_ = code;
}

void PgsWriter::unit(const SpuUnit& spu)
{
    const FeaturePart part = spu.ordinal >= part2From_ ? FeaturePart::Two : FeaturePart::One;
    if (spu.scrambled) {
        // Scrambled bytes decode to noise, or to nothing; the unit still took the screen over.
        noteOnce(Note::Encrypted, stream_.streamName() + ": encrypted unit at " +
                                      clockText(spu.pts, kPtsTicksPerSecond) + " not converted");
        ++leftOut_;
        settleTail(Moment{spu.pts, part}, false);
        return;
    }
    const SpuConversion conversion =
        convertSpu(spu.bytes, spu.pts, tables_ ? &*tables_ : nullptr, options_);
    if (conversion.finalTables) {
        tables_ = conversion.finalTables;
    }
    noteConversion(conversion, spu.pts);
    settleTail(Moment{conversion.start, part}, conversion.epoch.has_value());
    if (!conversion.epoch) {
        ++leftOut_;
        return;
    }
    writeEpoch(*conversion.epoch, part);
    ++converted_;
}

void PgsWriter::noteOnce(Note kind, const std::string& text)
{
    bool& noted = noted_[static_cast<std::size_t>(kind)];
    if (!noted) {
        noted = true;
        stream_.note(text);
    }
}

void PgsWriter::noteConversion(const SpuConversion& conversion, std::uint64_t pts)
{
    const std::string unitAt = stream_.streamName() + ": unit at " + clockText(pts, kPtsTicksPerSecond);
    if (conversion.skippedCommand) {
        char command[8];
        std::snprintf(command, sizeof command, "0x%02X", *conversion.skippedCommand);
        noteOnce(Note::SkippedCommand, unitAt + " uses command " + command +
                                           "; the rest of its control sequence is skipped");
    }
    switch (conversion.leftOut) {
    case SpuLeftOut::None: break;
    case SpuLeftOut::TwoBit:
        noteOnce(Note::TwoBit, stream_.streamName() + ": 2-bit unit at " +
                                   clockText(pts, kPtsTicksPerSecond) + " not converted (no palette)");
        break;
    case SpuLeftOut::Empty:
        noteOnce(Note::Empty, stream_.streamName() + ": empty unit at " +
                                  clockText(pts, kPtsTicksPerSecond) +
                                  " not converted (nothing visible)");
        break;
    case SpuLeftOut::TooLarge:
        noteOnce(Note::TooLarge, unitAt + " not converted (larger than the 1920x1080 frame)");
        break;
    case SpuLeftOut::TooManyColours:
        noteOnce(Note::Undecodable,
                 unitAt + " not converted (all 256 pixel values visible, none left for "
                          "transparency)");
        break;
    case SpuLeftOut::Undecodable:
        noteOnce(Note::Undecodable, unitAt + " not converted (cannot be decoded: " +
                                        faultText(conversion.fault) + ")");
        break;
    }
    if (conversion.tablesInherited) {
        noteOnce(Note::Inherited,
                 unitAt + " sets no colours or contrasts; the previous unit's are used");
    }
    if (conversion.pictureChanged) {
        noteOnce(Note::PictureChanged,
                 unitAt + " moves its picture while shown; the first picture is kept");
    }
}

void PgsWriter::settleTail(std::optional<Moment> next, bool nextConverted)
{
    if (!tail_) {
        return;
    }
    const Tail tail = std::move(*tail_);
    tail_.reset();
    // Within a part raw times compare; across the join only the final timing can, at close.
    const bool samePart = next && next->part == tail.start.part;
    const std::optional<Moment> notAfter = next && !samePart ? next : std::nullopt;
    auto beforeNext = [&](std::uint64_t time) {
        return !samePart || ptsDifference(time, next->time) < 0;
    };
    std::uint8_t version = 0;
    for (const PgsPaletteUpdate& update : tail.updates) {
        if (!beforeNext(update.time)) {
            break;
        }
        writeUpdate(tail, update, ++version, notAfter);
    }
    if (tail.stop && beforeNext(*tail.stop)) {
        writeClear(tail, Moment{*tail.stop, tail.start.part}, notAfter);
    } else if (next && !nextConverted) {
        // No epoch start comes to replace the picture, but the original hides it here.
        writeClear(tail, *next, std::nullopt);
    }
}

void PgsWriter::writeEpoch(const PgsEpoch& epoch, FeaturePart part)
{
    std::vector<std::uint8_t> set;
    appendComposition(set, 0,
                      PgsComposition{frameRate_, composition_++, kPgsEpochStart, false,
                                     epoch.forced, &epoch.object});
    appendWindow(set, 0, epoch.object);
    appendPalette(set, 0, 0, epoch.palette);
    appendObject(set, 0, epoch.object.width, epoch.object.height,
                 pgsRle(epoch.pixels, epoch.object.width, epoch.object.height));
    appendEnd(set, 0);
    const Moment start{epoch.start, part};
    writeSet(set, start, std::nullopt);
    tail_ = Tail{start, epoch.object, epoch.forced, epoch.updates, epoch.stop};
}

void PgsWriter::writeUpdate(const Tail& tail, const PgsPaletteUpdate& update, std::uint8_t version,
                            std::optional<Moment> notAfter)
{
    std::vector<std::uint8_t> set;
    appendComposition(
        set, 0,
        PgsComposition{frameRate_, composition_++, kPgsNormal, true, tail.forced, &tail.object});
    appendPalette(set, 0, version, update.palette);
    appendEnd(set, 0);
    writeSet(set, Moment{update.time, tail.start.part}, notAfter);
}

void PgsWriter::writeClear(const Tail& tail, Moment at, std::optional<Moment> notAfter)
{
    std::vector<std::uint8_t> set;
    appendComposition(set, 0, PgsComposition{frameRate_, composition_++, kPgsNormal});
    appendWindow(set, 0, tail.object);
    appendEnd(set, 0);
    writeSet(set, at, notAfter);
}

void PgsWriter::writeSet(std::vector<std::uint8_t>& set, Moment at, std::optional<Moment> notAfter)
{
    WrittenSegment record;
    record.at = at;
    record.notAfter = notAfter;
    record.pts = outputPts(at, notAfter);
    record.frameRate = frameRate_;
    for (std::size_t segment = 0; segment + kPgsHeaderSize <= set.size();) {
        putBe32(&set[segment + kPgsPtsOffset], record.pts);
        record.offset = written_ + static_cast<std::int64_t>(segment);
        // The set starts with its PCS.
        record.composition = segment == 0;
        keep(record);
        segment += kPgsHeaderSize +
                   (set[segment + kPgsSizeOffset] << 8 | set[segment + kPgsSizeOffset + 1]);
    }
    file_.write(set.data(), set.size());
    written_ += static_cast<std::int64_t>(set.size());
}

namespace {

void putLe64(std::uint8_t* at, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint64_t getLe64(const std::uint8_t* at)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | at[i];
    }
    return value;
}

} // namespace

// Record layout, little-endian: offset (8), raw time (8), bound time (8), written PTS (4),
// frame rate (1), flags (1: bit 0 part Two, bit 1 a bound, bit 2 the bound in part Two, bit 3 a
// PCS), then padding.
void PgsWriter::keep(const WrittenSegment& segment)
{
    std::uint8_t record[kSegmentRecordSize] = {};
    putLe64(record, static_cast<std::uint64_t>(segment.offset));
    putLe64(record + 8, segment.at.time);
    putLe64(record + 16, segment.notAfter ? segment.notAfter->time : 0);
    for (int i = 0; i < 4; ++i) {
        record[24 + i] = static_cast<std::uint8_t>(segment.pts >> (8 * i));
    }
    record[28] = segment.frameRate;
    record[29] = static_cast<std::uint8_t>(
        (segment.at.part == FeaturePart::Two ? 1 : 0) | (segment.notAfter ? 2 : 0) |
        (segment.notAfter && segment.notAfter->part == FeaturePart::Two ? 4 : 0) |
        (segment.composition ? 8 : 0));
    held_.insert(held_.end(), record, record + kSegmentRecordSize);
    if (held_.size() >= kHeldRecordBytes) {
        if (!spill_) {
            spillFolder_ = std::make_unique<TemporaryFolder>();
            spill_.emplace(spillFolder_->file("pgs-segments"));
        }
        spill_->write(held_.data(), held_.size());
        held_.clear();
    }
}

void PgsWriter::retime(std::span<const std::uint8_t> records)
{
    for (std::size_t at = 0; at + kSegmentRecordSize <= records.size(); at += kSegmentRecordSize) {
        const std::uint8_t* record = records.data() + at;
        const std::uint8_t flags = record[29];
        const std::int64_t offset = static_cast<std::int64_t>(getLe64(record));
        const Moment time{getLe64(record + 8), flags & 1 ? FeaturePart::Two : FeaturePart::One};
        std::optional<Moment> notAfter;
        if (flags & 2) {
            notAfter =
                Moment{getLe64(record + 16), flags & 4 ? FeaturePart::Two : FeaturePart::One};
        }
        std::uint32_t written = 0;
        for (int i = 3; i >= 0; --i) {
            written = written << 8 | record[24 + i];
        }
        const std::uint32_t pts = outputPts(time, notAfter);
        if (pts != written) {
            std::uint8_t field[4];
            putBe32(field, pts);
            file_.writeAt(offset + static_cast<std::int64_t>(kPgsPtsOffset), field, sizeof field);
        }
        if ((flags & 8) && frameRate_ != record[28]) {
            file_.writeAt(offset + static_cast<std::int64_t>(kPgsFrameRateOffset), &frameRate_, 1);
        }
    }
}

std::int64_t PgsWriter::outputTime(Moment at) const
{
    const std::optional<PgsPartTiming>& timing = timing_[partIndex(at.part)];
    if (!timing) {
        return static_cast<std::int64_t>(at.time & static_cast<std::uint64_t>(kPtsModulus - 1));
    }
    return timing->map(at.time);
}

// The PGS PTS field holds the low 32 bits.
std::uint32_t PgsWriter::outputPts(Moment at, std::optional<Moment> notAfter) const
{
    std::int64_t time = outputTime(at);
    if (notAfter) {
        time = std::min(time, outputTime(*notAfter));
    }
    return static_cast<std::uint32_t>(std::max<std::int64_t>(0, time));
}

void PgsWriter::patchTimes()
{
    if (spill_) {
        spill_->close();
        SourceFile spilled(spill_->path());
        std::vector<std::uint8_t> block(kHeldRecordBytes / kSegmentRecordSize * kSegmentRecordSize);
        while (spilled.position() < spilled.size()) {
            // Whole records only: the file holds whole flushes of them.
            const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(
                static_cast<std::int64_t>(block.size()), spilled.size() - spilled.position()));
            std::size_t got = 0;
            while (got < want) {
                got += spilled.read(block.data() + got, want - got);
            }
            retime(std::span<const std::uint8_t>(block.data(), got));
        }
    }
    retime(held_);
}

void PgsWriter::close()
{
    settleTail(std::nullopt, false);
    patchTimes();
    file_.close();
}

std::string PgsWriter::counts() const
{
    return std::to_string(converted_) + " units converted to PGS, " + std::to_string(leftOut_) +
           " left out";
}

} // namespace korvald
