/*
 * Turns parser states, packet notices, PTS trackers and the findings of a pass into text for tests
 * to print or compare. Each describe function writes into a local string stream and returns its
 * contents; the PrintTo overloads pass that text on to the stream they are given. describeFindings
 * builds its PTS lines with the PtsTracker overload. Where results are compared as text, a field
 * not printed here is a difference the comparison cannot show.
 */
#include "tests/reference/parser_state_printer.h"

#include <ostream>
#include <sstream>

namespace korvald {

std::string describe(const ParserState& p)
{
    std::ostringstream out;
    // The int casts make byte-wide fields print as numbers, since a stream writes an 8-bit integer
    // as a character. std::hex holds until the next std::dec, so ShiftReg, TimestampBytes, the PTS
    // and LpcmHeader are hexadecimal and the other numbers decimal.
    out << std::hex << "ShiftReg " << p.ShiftReg << std::dec << " Kind " << static_cast<int>(p.Kind)
        << " Remaining " << p.Remaining << " LengthBytes " << int(p.LengthBytes) << " SkipCount "
        << p.SkipCount << " HeaderBytes " << int(p.HeaderBytes) << " FlagsByte " << int(p.FlagsByte)
        << " HeaderDataLeft " << int(p.HeaderDataLeft) << " PtsBytes " << p.PtsBytes
        << " PtsDtsBytes " << p.PtsDtsBytes << " ExtFlagsBytes " << p.ExtFlagsBytes << " ExtFlags "
        << int(p.ExtFlags) << " PstdBytes " << p.PstdBytes << " ExtIdBytes " << p.ExtIdBytes
        << " SubHeaderBytes " << int(p.SubHeaderBytes) << " ShortSubstream " << p.ShortSubstream
        << " LpcmExtraBytes " << int(p.LpcmExtraBytes) << " MlpExtraBytes " << p.MlpExtraBytes
        << " InPayload " << p.InPayload << " SubNumber " << p.SubNumber << " Position "
        << p.Position << std::hex << " TimestampBytes " << p.TimestampBytes << " Pts ";
    if (p.Pts)
        out << *p.Pts;
    else
        out << "none";
    out << std::dec << " SubstreamId " << p.SubstreamId << " FrameHeaders " << int(p.FrameHeaders)
        << std::hex << " LpcmHeader " << p.LpcmHeader << std::dec << " Scrambled " << p.Scrambled;
    return out.str();
}

void PrintTo(const ParserState& state, std::ostream* os)
{
    *os << describe(state);
}

std::string describe(const PtsTracker& t)
{
    if (t.empty())
        return "none";
    std::ostringstream out;
    out << t.packets() << " packets, first " << t.first() << ", last " << t.last() << " ("
        << t.lastFrames() << " frames), step " << t.minStep() << ", wrap at " << t.wrapAt();
    return out.str();
}

std::string describe(const PacketInfo& info)
{
    std::ostringstream out;
    // The PTS is decimal here but hexadecimal in a parser state: 48754 in a notice is be72 there.
    out << "kind " << static_cast<int>(info.kind) << ", sub " << info.subNumber << ", id "
        << info.substreamId << ", frames " << int(info.frameHeaders) << ", pts ";
    if (info.pts)
        out << *info.pts;
    else
        out << "none";
    out << std::hex << ", lpcm " << int(info.lpcmHeader[0]) << " " << int(info.lpcmHeader[1]) << " "
        << int(info.lpcmHeader[2]) << std::dec << " (" << int(info.lpcmHeaderBytes)
        << " in the packet), payload " << info.payloadSize << (info.scrambled ? ", scrambled" : "");
    return out.str();
}

void PrintTo(const PacketInfo& info, std::ostream* os)
{
    *os << describe(info);
}

std::string describeFindings(const Catalogue& s)
{
    std::ostringstream out;
    out << "AudioTypes";
    // Unset slots are printed too, as negative values, so a value's place in the row is its slot
    // number.
    for (std::int32_t type : s.AudioTypes)
        out << " " << type;
    out << "\nMPEG2Found " << s.MPEG2Found << ", H264Found " << s.H264Found << ", VC1Found "
        << s.VC1Found << "\nSubpictureFound";
    for (std::size_t n = 0; n < s.SubpictureFound.size(); ++n)
        if (s.SubpictureFound[n])
            out << " " << n;
    out << "\nvideo PTS: " << describe(s.VideoPts);
    // Empty trackers are skipped, so the slot number is printed to tell which stream a line
    // belongs to.
    for (std::size_t slot = 0; slot < s.AudioPts.size(); ++slot)
        if (!s.AudioPts[slot].empty())
            out << "\naudio " << slot << " PTS: " << describe(s.AudioPts[slot]);
    for (std::size_t n = 0; n < s.SubpicturePts.size(); ++n)
        if (!s.SubpicturePts[n].empty())
            out << "\nsubpicture " << n << " PTS: " << describe(s.SubpicturePts[n]);
    // Wraps keep the order in which they were recorded; the same wraps found in another order give
    // different text.
    for (const PtsWrap& wrap : s.PtsWraps)
        out << "\nwrap: kind " << static_cast<int>(wrap.kind) << " number " << wrap.number << " at "
            << wrap.at;
    out << "\nslots";
    // A negative holder means a free slot. Ids print in decimal: substream 0x81 in slot 1 reads
    // 1=129.
    for (std::size_t slot = 0; slot < s.Slots.holder.size(); ++slot)
        if (s.Slots.holder[slot] >= 0)
            out << " " << slot << "=" << s.Slots.holder[slot];
    out << "\nPES packets " << s.PesPackets << ", scrambled " << s.ScrambledPackets << ", first at "
        << s.FirstScrambledOffset << " (control " << int(s.FirstScrambledControl) << ")";
    return out.str();
}

} // namespace korvald
