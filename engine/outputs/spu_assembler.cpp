#include "engine/outputs/spu_assembler.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "engine/details/bit_reader.h"
#include "engine/outputs/clock_text.h"

namespace korvald {

using details::readBe16;
using details::readBe32;

SpuAssembler::SpuAssembler(std::uint8_t substreamId, UnitSink sink)
    : substreamId_(substreamId), sink_(std::move(sink))
{}

std::string SpuAssembler::streamName() const
{
    char name[24];
    std::snprintf(name, sizeof name, "Subpicture 0x%02X", substreamId_);
    return name;
}

void SpuAssembler::packet(std::optional<std::uint64_t> pts, bool scrambled)
{
    if (collecting_) {
        // A muxer may repeat the unit's PTS on its following packets; only another time starts
        // another unit.
        if (pts && *pts != pts_) {
            dropIncomplete();
            startUnit(*pts);
        }
        scrambled_ = scrambled_ || scrambled;
        return;
    }
    if (pts) {
        startUnit(*pts);
        scrambled_ = scrambled;
        return;
    }
    // The packets after a unit with an impossible size belong to it; they are no orphans.
    if (skip_ != Skip::Discard) {
        ++orphanPackets_;
        skip_ = Skip::Orphan;
    }
}

void SpuAssembler::startUnit(std::uint64_t pts)
{
    collecting_ = true;
    scrambled_ = false;
    skip_ = Skip::Nothing;
    ++started_;
    pts_ = pts;
    size_ = 0;
    unit_.clear();
}

void SpuAssembler::payload(const std::uint8_t* data, std::size_t size)
{
    while (collecting_ && size > 0) {
        std::size_t want;
        if (size_ == 0) {
            // Only as far as the size field: the first word, and for the HD form four more.
            want = (unit_.size() < 2 ? 2 : 6) - unit_.size();
        } else {
            want = size_ - unit_.size();
        }
        const std::size_t take = std::min(want, size);
        unit_.insert(unit_.end(), data, data + take);
        data += take;
        size -= take;
        if (size_ == 0) {
            if (!readSize()) {
                return;
            }
        } else if (unit_.size() == size_) {
            complete();
        }
    }
    if (skip_ == Skip::Surplus) {
        surplusBytes_ += size;
    }
}

bool SpuAssembler::readSize()
{
    if (unit_.size() < 2) {
        return true;
    }
    const std::uint32_t word = readBe16(unit_.data());
    std::uint32_t size = word;
    std::size_t smallest = kSpuDvdHeaderSize;
    if (word == 0) {
        if (unit_.size() < 6) {
            return true;
        }
        size = readBe32(unit_.data() + 2);
        smallest = kSpuHdHeaderSize;
    }
    if (size < smallest || size > kMaxSpuSize) {
        noteDropped(Dropped::ImpossibleSize, streamName() + ": unit at " +
                                                 clockText(pts_, kPtsTicksPerSecond) +
                                                 " has an impossible size (" +
                                                 std::to_string(size) + " bytes) and is dropped");
        ++dropped_;
        collecting_ = false;
        skip_ = Skip::Discard;
        return false;
    }
    size_ = size;
    return true;
}

void SpuAssembler::dropIncomplete()
{
    std::string got = std::to_string(unit_.size());
    got += size_ == 0 ? " bytes, size not yet read" : " of " + std::to_string(size_) + " bytes";
    noteDropped(Dropped::Incomplete, streamName() + ": incomplete unit at " +
                                         clockText(pts_, kPtsTicksPerSecond) + " dropped (" + got + ")");
    ++dropped_;
    collecting_ = false;
}

void SpuAssembler::noteDropped(Dropped kind, std::string line)
{
    if (droppedOfKind_[static_cast<std::size_t>(kind)]++ == 0) {
        notes_.push_back(std::move(line));
    }
}

void SpuAssembler::complete()
{
    sink_(SpuUnit{pts_, started_ - 1, unit_, scrambled_});
    ++written_;
    collecting_ = false;
    skip_ = Skip::Surplus;
}

void SpuAssembler::finish()
{
    endOfStream();
    summarise(
        {std::to_string(written_) + " units written, " + std::to_string(dropped_) + " dropped"});
}

void SpuAssembler::endOfStream()
{
    if (collecting_) {
        dropIncomplete();
    }
    skip_ = Skip::Nothing;
}

void SpuAssembler::summarise(const std::vector<std::string>& counts)
{
    for (const std::string& count : counts) {
        notes_.push_back(streamName() + ": " + count);
    }
    static const char* const kMore[] = {" more incomplete units dropped",
                                        " more units of an impossible size dropped"};
    static_assert(std::size(kMore) == static_cast<std::size_t>(Dropped::Count));
    for (std::size_t kind = 0; kind < std::size(kMore); ++kind) {
        if (droppedOfKind_[kind] > 1) {
            notes_.push_back(streamName() + ": " + std::to_string(droppedOfKind_[kind] - 1) +
                             kMore[kind]);
        }
    }
    if (orphanPackets_ > 0) {
        notes_.push_back(streamName() + ": " + std::to_string(orphanPackets_) +
                         " packets without a PTS outside a unit skipped");
    }
    if (surplusBytes_ > 0) {
        notes_.push_back(streamName() + ": " + std::to_string(surplusBytes_) +
                         " bytes after the end of a unit dropped");
    }
}

std::vector<std::string> SpuAssembler::takeNotes()
{
    return std::exchange(notes_, {});
}

} // namespace korvald
