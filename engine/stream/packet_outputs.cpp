/*
 * Decides per packet where LPCM and subpicture payload goes. packet() looks up or requests the
 * writer and records the answer in audio_ or subpicture_; payload() only reads that record for
 * each run, so packet() has to come before a packet's first run. The writers themselves live in
 * the shared state_, where both steps find them.
 */
#include "engine/stream/packet_outputs.h"

#include "engine/outputs/lpcm.h"
#include "engine/stream/host.h"
#include "engine/stream/pass.h"

namespace korvald {

void PacketOutputs::packet(const PacketInfo& info)
{
    const std::int32_t number = info.subNumber;
    if (info.kind == StreamKind::Private && number >= 0 && number < kAudioOutputs) {
        // Reset first, or a slot would keep the target of its previous packet.
        audio_[number] = Target::Raw;
        if (info.substreamId >= kLpcmSubstreamFirst && info.substreamId <= kLpcmSubstreamLast) {
            lpcmPacket(number, info);
        }
    } else if (info.kind == StreamKind::Subpicture && number >= 0 && number < kSubEntries) {
        subpicturePacket(number, info);
    }
}

void PacketOutputs::lpcmPacket(int slot, const PacketInfo& info)
{
    const int entry = audioEntry(slot);
    WavOutput* wav = state_.WavOut[slot].get();
    if (wav != nullptr) {
        if (!entries_.checked(entry)) {
            // Drop and not Raw: once a slot has a WAV, its packets must not fall through to the
            // raw outputs.
            audio_[slot] = Target::Drop;
            return;
        }
        wav->packet(info.lpcmHeader.data());
        logNotes(*wav);
        audio_[slot] = Target::Wav;
        return;
    }
    // A slot already written raw stays raw; so does one this job does not write as WAV.
    if (state_.AudioOut[slot] || outputs_ == nullptr || info.payloadSize <= 0 ||
        !entries_.checked(entry)) {
        return;
    }
    // payload() fetches the writer from state_.WavOut, so wavFor must store there what it returns.
    // A null leaves the slot Raw.
    wav = outputs_->wavFor(entry, info);
    if (wav != nullptr) {
        logNotes(*wav);
        audio_[slot] = Target::Wav;
    }
}

void PacketOutputs::subpicturePacket(int number, const PacketInfo& info)
{
    // Stays false on every early return below, so the packet's payload is swallowed.
    subpicture_[number] = false;
    const int entry = subEntry(number);
    if (!entries_.checked(entry)) {
        return;
    }
    SupOutput* sup = state_.SupOut[number].get();
    // Requested only for a checked entry and a packet with payload, so no SUP is asked for without
    // data to write.
    if (sup == nullptr && outputs_ != nullptr && info.payloadSize > 0) {
        sup = outputs_->supFor(entry);
    }
    if (sup == nullptr) {
        return;
    }
    sup->packet(info.pts);
    logNotes(*sup);
    subpicture_[number] = true;
}

bool PacketOutputs::payload(const std::uint8_t* data, std::size_t count, StreamKind kind,
                            std::int32_t subNumber)
{
    if (kind == StreamKind::Subpicture) {
        if (subNumber >= 0 && subNumber < kSubEntries && subpicture_[subNumber]) {
            SupOutput& sup = *state_.SupOut[subNumber];
            sup.payload(data, count);
            logNotes(sup);
        }
        // Subpictures 16..31 have no entry and are written nowhere.
        return true;
    }
    if (kind != StreamKind::Private || subNumber < 0 || subNumber >= kAudioOutputs) {
        return false;
    }
    switch (audio_[subNumber]) {
    case Target::Raw: return false;
    case Target::Wav: state_.WavOut[subNumber]->payload(data, count); return true;
    case Target::Drop: return true;
    }
    return false;
}

template <typename Output>
void PacketOutputs::logNotes(Output& output)
{
    for (const std::string& note : output.takeNotes()) {
        reporter_.log(note);
    }
}

} // namespace korvald
