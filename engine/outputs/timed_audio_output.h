#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/io/files.h"
#include "engine/outputs/stream_output.h"
#include "engine/stream/frame_clock.h"

namespace korvald {

class PtsTracker;

// An audio stream written with each of its frames' times on the title clock: a v2 timestamp
// file for mkvmerge beside the stream, one line per frame mkvmerge makes a block of, written as
// the frames leave.
//
// A frame's time: the first frame that begins in a packet with a PTS takes that PTS; every other
// frame follows the one before by its length. A PTS more than half a frame away from where the
// frames before put it is noted as a discontinuity, and taken.
//
// At a join (the title clock's next part) the next part's frames keep their times and its start
// is never cut: whole frames are dropped from the end of the earlier part while they overlap the
// next part's first frame, the rest is a gap, and a note says what was done. To drop frames
// already received, the last second of frames is held back (bytes and times) and written out as
// newer frames arrive, so memory stays bounded by that second, not by the stream's length.
class TimedAudioOutput : public StreamOutput {
public:
    // `inner` writes the stream's bytes, `timestamps` the v2 file. `video` is the pass's video
    // PTS tracker, whose smallest value so far starts each part's clock. `track` ("audio track
    // 1 (DD+)" as the join lines name it: number and codec) and `label` name the stream in notes.
    TimedAudioOutput(std::unique_ptr<StreamOutput> inner, FrameCodec codec, OutputFile timestamps,
                     TitleClock& clock, const PtsTracker& video, int track, std::string codecName,
                     std::string label);
    ~TimedAudioOutput() override;

    void packet(const PacketStart& start) override;
    void payload(const std::uint8_t* data, std::size_t count) override;
    void flush() override;
    // Writes out every frame still held, then closes both files.
    void close() override;
    std::vector<std::string> takeNotes() override;

    // Every frame is kept, also where parts overlap (the disc's bytes as they are): the join
    // line says what overlaps, and the file is "v4", whose times need not be sorted.
    void keepEveryFrame(bool keep) { keepEveryFrame_ = keep; }

    // Frames written to the timestamp file so far.
    std::int64_t framesWritten() const { return written_; }

private:
    struct Held {
        int part = 0;
        std::int64_t offset = 0;           // in the stream's bytes
        std::optional<std::int64_t> evo2;  // on its part's EVO clock, doubled ticks
        std::int64_t length2 = 0;
    };

    void takeFrames();
    void noteStart();
    // The part's clock starts at the smallest video PTS seen in it so far.
    void learnVideoStart();
    void tryJoin();
    // Writes out frames while more than the held span is held (all of them when `all`).
    void release(bool all);
    // Appends the frame's timestamp line to `lines`.
    void writeFrame(const Held& frame, std::string& lines);
    // Writes the held bytes before stream offset `end`, and `lines` to the timestamp file.
    void writeBytes(std::int64_t end, const std::string& lines);
    // Forgets the held bytes before stream offset `end`: dropped frames.
    void skipBytes(std::int64_t end);

    std::unique_ptr<StreamOutput> inner_;
    FrameFinder finder_;
    OutputFile timestamps_;
    TitleClock& clock_;
    const PtsTracker& video_;
    const int track_;
    const std::string codecName_;
    const std::string label_;

    std::vector<StreamFrame> found_;
    std::deque<Held> frames_;
    std::vector<std::uint8_t> bytes_; // the stream's bytes from bytesStart_ on, not yet written
    std::int64_t bytesStart_ = 0;
    std::optional<std::uint64_t> pendingPts_;
    std::int64_t packetOffset_ = 0;
    std::optional<std::int64_t> running2_; // where the next frame starts, current part's clock
    int part_ = -1;
    // The index in frames_ of the current part's first frame while its join is undecided.
    std::optional<std::size_t> joinAt_;
    bool startNoted_ = false;
    std::optional<std::int64_t> lastLine2_;
    std::int64_t written_ = 0;
    bool headerWritten_ = false;
    bool keepEveryFrame_ = false;
    std::vector<std::string> notes_;
};

} // namespace korvald
