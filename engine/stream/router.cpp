/*
 * Sends each parsed packet to the catalogue's samples and, in a writing pass, to the output of its
 * entry. packet() has to come before the route() calls for its payload, because it picks the
 * target they share through current_. Outputs are looked up lazily and remembered in open_, which
 * flush() later walks.
 */
#include "engine/stream/router.h"

#include "engine/outputs/stream_output.h"

namespace korvald {

int entryOfPacket(StreamKind kind, std::int32_t subNumber)
{
    switch (kind) {
    case StreamKind::Video: return videoEntry(0);
    case StreamKind::Private:
        return subNumber >= 0 && subNumber < kAudioEntries ? audioEntry(subNumber) : -1;
    case StreamKind::Subpicture:
        return subNumber >= 0 && subNumber < kSubEntries ? subEntry(subNumber) : -1;
    default: return -1;
    }
}

OutputRouter::OutputRouter(Catalogue& catalogue, StreamEntries& entries, Reporter& reporter,
                           OutputSource* outputs, bool writes)
    : catalogue_(catalogue), entries_(entries), reporter_(reporter), outputs_(outputs),
      writes_(writes)
{}

void OutputRouter::packet(const PacketInfo& info)
{
    catalogue_.Samples.packet(info);
    // Cleared before the early returns, so the payload of a skipped packet cannot reach the
    // previous packet's output.
    current_ = nullptr;
    if (!writes_) {
        return;
    }
    const int entry = entryOfPacket(info.kind, info.subNumber);
    if (entry < 0 || !entries_.checked(entry)) {
        return;
    }
    StreamOutput* output = open_[entry];
    // Once found, the pointer stays in open_ even while the entry is unchecked, so checking it
    // again continues with the same output.
    if (output == nullptr && outputs_ != nullptr && info.payloadSize > 0) {
        output = outputs_->outputFor(entry, info);
        open_[entry] = output;
    }
    if (output == nullptr) {
        return;
    }
    output->packet(PacketStart{info.pts, info.substreamId, info.lpcmHeader, info.scrambled});
    logNotes(*output);
    current_ = output;
}

void OutputRouter::route(const std::uint8_t* data, std::size_t count, StreamKind kind,
                         std::int32_t subNumber)
{
    catalogue_.Samples.add(data, count, kind, subNumber);
    // Sampling above happens regardless; only writing depends on a target.
    if (current_ != nullptr) {
        current_->payload(data, count);
        logNotes(*current_);
    }
}

void OutputRouter::flush()
{
    for (StreamOutput* output : open_) {
        if (output != nullptr) {
            output->flush();
        }
    }
}

void OutputRouter::logNotes(StreamOutput& output)
{
    for (const std::string& note : output.takeNotes()) {
        reporter_.log(note);
    }
}

} // namespace korvald
