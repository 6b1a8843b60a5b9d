#include "tests/reference/parser_state_printer.h"

#include <ostream>
#include <sstream>

namespace korvald {

std::string describe(const ParserState& p)
{
    std::ostringstream out;
    out << std::hex << "ShiftReg " << p.ShiftReg << std::dec << " Kind " << static_cast<int>(p.Kind)
        << " Remaining " << p.Remaining << " LengthBytes " << int(p.LengthBytes) << " SkipCount "
        << p.SkipCount << " HeaderBytes " << int(p.HeaderBytes) << " FlagsByte "
        << int(p.FlagsByte) << " HeaderDataLeft " << int(p.HeaderDataLeft) << " PtsBytes "
        << p.PtsBytes << " PtsDtsBytes " << p.PtsDtsBytes << " ExtFlagsBytes "
        << p.ExtFlagsBytes << " ExtFlags " << int(p.ExtFlags) << " PstdBytes " << p.PstdBytes
        << " ExtIdBytes " << p.ExtIdBytes << " SubHeaderBytes " << int(p.SubHeaderBytes)
        << " LpcmExtraBytes " << int(p.LpcmExtraBytes) << " MlpExtraBytes " << p.MlpExtraBytes
        << " InPayload " << p.InPayload << " SubNumber " << p.SubNumber;
    return out.str();
}

void PrintTo(const ParserState& state, std::ostream* os) { *os << describe(state); }

} // namespace korvald
