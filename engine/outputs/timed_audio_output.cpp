/*
 * Holds back the latest second or so of an audio stream, so that the end of one part can still be
 * cut once the next part's first frame is known, and writes a timestamp line for the frames that
 * leave. packet() follows the clock's part and keeps the PTS; payload() collects bytes and frames,
 * tries an open join, then lets older frames go through release(). Frame offsets and bytesStart_
 * count the same stream positions, which keeps bytes and frames in step. Names ending in 2 hold
 * doubled PTS ticks. close() must run, or the held frames are lost.
 */
#include "engine/outputs/timed_audio_output.h"

#include <algorithm>
#include <utility>

#include "engine/stream/timing.h"

namespace korvald {

namespace {

constexpr const char* kTimestampHeader = "# timestamp format v2\n";
constexpr const char* kUnsortedTimestampHeader = "# timestamp format v4\n";
// The frames held back at the end of a stream: a second, released in batches of another second
// so that the bytes move rarely.
constexpr std::int64_t kHeld2 = kDoubledTicksPerSecond;

// Rounds to the nearest doubled tick by adding half the divisor. With a 90 kHz PTS, 1536 samples
// at 48000 Hz give (1536 * 180000 * 2 + 48000) / 96000 = 5760 ticks, or 32 ms. Without a sample
// rate the length is 0.
std::int64_t frameLength2(const StreamFrame& frame)
{
    return frame.sampleRate > 0
               ? (frame.samples * kDoubledTicksPerSecond * 2 + frame.sampleRate) /
                     (2 * frame.sampleRate)
               : 0;
}

// a - b on the doubled clock, modulo 2^33 ticks to the nearest.
std::int64_t difference2(std::int64_t a, std::int64_t b)
{
    return titleTime2(ClipPlacement{0, 0}, a - b);
}

} // namespace

TimedAudioOutput::TimedAudioOutput(std::unique_ptr<StreamOutput> inner, FrameCodec codec,
                                   OutputFile timestamps, TitleClock& clock,
                                   const PtsTracker& video, int track, std::string codecName,
                                   std::string label)
    : inner_(std::move(inner)), finder_(codec), timestamps_(std::move(timestamps)), clock_(clock),
      video_(video), track_(track), codecName_(std::move(codecName)), label_(std::move(label))
{}

TimedAudioOutput::~TimedAudioOutput() = default;

void TimedAudioOutput::packet(const PacketStart& start)
{
    if (clock_.part() != part_) {
        // The index one past the held frames is where the new part's first frame will land. If
        // nothing is held there is no tail to cut, so no join is opened.
        if (part_ >= 0 && !frames_.empty()) {
            joinAt_ = frames_.size();
        }
        part_ = clock_.part();
        // Times of the earlier part mean nothing on the new part's clock, so its frames stay
        // untimed until a PTS arrives.
        running2_.reset();
    }
    // Replaces a PTS that no frame took. The offset is read before this packet's payload is fed,
    // so takeFrames() can tell a frame that begins here from one that began in an earlier packet.
    pendingPts_ = start.pts;
    packetOffset_ = finder_.position();
    learnVideoStart();
    noteStart();
    tryJoin();
    inner_->packet(start);
}

void TimedAudioOutput::payload(const std::uint8_t* data, std::size_t count)
{
    bytes_.insert(bytes_.end(), data, data + count);
    finder_.feed(data, count, found_);
    takeFrames();
    tryJoin();
    release(false);
}

void TimedAudioOutput::takeFrames()
{
    for (const StreamFrame& frame : found_) {
        Held held{std::max(part_, 0), frame.offset, std::nullopt, frameLength2(frame)};
        if (pendingPts_ && frame.offset >= packetOffset_) {
            const std::int64_t pts2 = 2 * static_cast<std::int64_t>(*pendingPts_);
            pendingPts_.reset();
            if (running2_) {
                const std::int64_t off = difference2(pts2, *running2_);
                // For a length of 5760, an offset of 2880 passes and 2881 is noted; the PTS is
                // taken either way.
                if (2 * std::abs(off) > held.length2) {
                    notes_.push_back(label_ + ": PTS discontinuity of " + msText(off) +
                                     " ms at PTS " + ptsText(pts2 / 2) +
                                     "; the frames from there on follow the PTS");
                }
            }
            held.evo2 = pts2;
            // Frames before the stream's first PTS end where this one begins.
            std::int64_t back = pts2;
            // Walks back from the newest held frame. With a PTS of 90000, doubled to 180000, two
            // untimed frames of 5760 get 174240 and 168480.
            for (auto it = frames_.rbegin(); it != frames_.rend() && it->part == held.part &&
                                             !it->evo2;
                 ++it) {
                back -= it->length2;
                it->evo2 = back;
            }
        } else if (running2_) {
            held.evo2 = *running2_;
        }
        if (held.evo2) {
            running2_ = *held.evo2 + held.length2;
        }
        frames_.push_back(held);
    }
    found_.clear();
    noteStart();
}

void TimedAudioOutput::noteStart()
{
    // The common shift holds from the first line any track writes: a track says where it
    // starts as soon as its first frame and its part's clock are known.
    if (startNoted_ || frames_.empty() || !frames_.front().evo2 ||
        !clock_.videoStartKnown(frames_.front().part)) {
        return;
    }
    startNoted_ = true;
    clock_.noteTrackStart(
        titleTime2(clock_.placement(frames_.front().part), *frames_.front().evo2));
}

void TimedAudioOutput::learnVideoStart()
{
    if (part_ >= 0 && !clock_.videoStartKnown(part_) && !video_.empty()) {
        clock_.setVideoStart(video_.first());
    }
}

void TimedAudioOutput::tryJoin()
{
    // The overlap can be measured once the new part's first frame has a time and the part's clock
    // is known. Until then release() keeps the earlier part's tail.
    if (!joinAt_ || *joinAt_ >= frames_.size() || !frames_[*joinAt_].evo2 ||
        !clock_.videoStartKnown(part_)) {
        return;
    }
    const std::size_t next = *joinAt_;
    joinAt_.reset();
    std::vector<std::int64_t> ends2;
    for (std::size_t i = 0; i < next; ++i) {
        const Held& frame = frames_[i];
        ends2.push_back(titleTime2(clock_.placement(frame.part),
                                   frame.evo2.value_or(0) + frame.length2));
    }
    const std::int64_t start2 = titleTime2(clock_.placement(part_), *frames_[next].evo2);
    JoinCut cut = joinCut(ends2, start2);
    if (keepEveryFrame_) {
        cut.dropped = 0;
        notes_.push_back(keptJoinLine(part_, track_, codecName_,
                                      ends2.empty() ? 0 : start2 - ends2.back()));
    } else {
        notes_.push_back(joinLine(part_, track_, codecName_, cut));
    }
    // The earlier part is complete: what it keeps is written now, the dropped frames never.
    const std::size_t kept = next - static_cast<std::size_t>(cut.dropped);
    // With next = 31 and 2 dropped, frames 0 to 28 get lines, the bytes before frame 29 are
    // written, and those from frame 29 up to frame 31 are skipped.
    std::string lines;
    for (std::size_t i = 0; i < kept; ++i) {
        writeFrame(frames_[i], lines);
    }
    const std::int64_t keptEnd = kept < next ? frames_[kept].offset : frames_[next].offset;
    writeBytes(keptEnd, lines);
    skipBytes(frames_[next].offset);
    frames_.erase(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(next));
}

void TimedAudioOutput::writeFrame(const Held& frame, std::string& lines)
{
    std::int64_t time2 = 0;
    // A frame without a time follows the last line by its own length, or gets 0 if there is no
    // line yet.
    if (frame.evo2) {
        time2 = titleTime2(clock_.placement(frame.part), *frame.evo2) + clock_.shift2();
    } else if (lastLine2_) {
        time2 = *lastLine2_ + frame.length2;
    }
    // mkvmerge wants the lines of a v2 file sorted, and none negative.
    time2 = std::max<std::int64_t>(time2, 0);
    // After a line at 100, a frame at 90 is written as 100 too; when every frame is kept it stays
    // 90.
    if (!keepEveryFrame_) {
        time2 = std::max(time2, lastLine2_.value_or(0));
    }
    lastLine2_ = time2;
    // The header is chosen with the first line, so keepEveryFrame() has to be set before then.
    if (!headerWritten_) {
        headerWritten_ = true;
        lines.insert(0, keepEveryFrame_ ? kUnsortedTimestampHeader : kTimestampHeader);
    }
    lines += timestampLine(time2);
    ++written_;
}

void TimedAudioOutput::writeBytes(std::int64_t end, const std::string& lines)
{
    // Subtracting bytesStart_ turns a stream offset into a position in bytes_. The clamp makes an
    // end already passed write nothing, and one past the buffer write what is held.
    const std::size_t count =
        static_cast<std::size_t>(std::clamp<std::int64_t>(end - bytesStart_, 0,
                                                          static_cast<std::int64_t>(bytes_.size())));
    if (count > 0) {
        inner_->payload(bytes_.data(), count);
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(count));
        bytesStart_ += static_cast<std::int64_t>(count);
    }
    if (!lines.empty()) {
        timestamps_.write(reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size());
    }
}

void TimedAudioOutput::skipBytes(std::int64_t end)
{
    const std::size_t count =
        static_cast<std::size_t>(std::clamp<std::int64_t>(end - bytesStart_, 0,
                                                          static_cast<std::int64_t>(bytes_.size())));
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(count));
    // Advances as for written bytes, so the offsets of the remaining frames still find their
    // bytes.
    bytesStart_ += static_cast<std::int64_t>(count);
}

void TimedAudioOutput::release(bool all)
{
    if (joinAt_ && !all) {
        return;
    }
    if (part_ >= 0 && !clock_.videoStartKnown(part_)) {
        // Audio without video: after a while the part's clock starts with its first frame.
        const bool long_ = frames_.size() > 1 && frames_.front().evo2 && frames_.back().evo2 &&
                           *frames_.back().evo2 - *frames_.front().evo2 > 2 * kHeld2;
        if (!(all || long_)) {
            return;
        }
        for (const Held& frame : frames_) {
            if (frame.part == part_ && frame.evo2) {
                clock_.setVideoStart(*frame.evo2 / 2);
                break;
            }
        }
        noteStart();
    }
    std::size_t count = 0;
    if (all) {
        count = frames_.size();
    } else {
        const Held& last = frames_.empty() ? Held{} : frames_.back();
        const auto heldFrom = [&](const Held& frame) {
            return frame.part != last.part || !frame.evo2 || !last.evo2
                       ? 2 * kHeld2 + 1
                       : *last.evo2 - *frame.evo2;
        };
        // Nothing leaves until the front is over two seconds behind the newest frame; then frames
        // leave until about one second remains. At 180000 ticks per second and 5760 per frame, the
        // 64th frame starts a batch (63 * 5760 = 362880 > 360000): 32 leave and 32 stay.
        if (frames_.empty() || heldFrom(frames_.front()) <= 2 * kHeld2 ||
            !frames_.front().evo2) {
            return;
        }
        while (count + 1 < frames_.size() && frames_[count].evo2 &&
               heldFrom(frames_[count]) > kHeld2) {
            ++count;
        }
    }
    if (count == 0 && !all) {
        return;
    }
    std::string lines;
    for (std::size_t i = 0; i < count; ++i) {
        writeFrame(frames_[i], lines);
    }
    // When the last frame leaves too, any bytes after it go along, without a line of their own.
    const std::int64_t end = count < frames_.size()
                                 ? frames_[count].offset
                                 : bytesStart_ + static_cast<std::int64_t>(bytes_.size());
    writeBytes(end, lines);
    frames_.erase(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(count));
}

void TimedAudioOutput::flush()
{
    inner_->flush();
    timestamps_.flush();
}

void TimedAudioOutput::close()
{
    // A join still waiting for video takes the new part's first frame as the clock's start, so the
    // cut is made before the tail is written.
    if (joinAt_ && *joinAt_ < frames_.size() && frames_[*joinAt_].evo2 &&
        !clock_.videoStartKnown(part_)) {
        clock_.setVideoStart(*frames_[*joinAt_].evo2 / 2);
    }
    tryJoin();
    // A join that cannot be decided, say because the new part brought no frame, is given up and
    // the held tail is written whole.
    joinAt_.reset();
    release(true);
    if (!headerWritten_) {
        headerWritten_ = true;
        const std::string header = keepEveryFrame_ ? kUnsortedTimestampHeader : kTimestampHeader;
        timestamps_.write(reinterpret_cast<const std::uint8_t*>(header.data()), header.size());
    }
    timestamps_.close();
    inner_->close();
}

std::vector<std::string> TimedAudioOutput::takeNotes()
{
    std::vector<std::string> notes = inner_->takeNotes();
    notes.insert(notes.end(), notes_.begin(), notes_.end());
    notes_.clear();
    return notes;
}

} // namespace korvald
