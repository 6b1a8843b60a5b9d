#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The REGEDIT4 text form of one registry key, as the file store keeps it:
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Brindlewick\Korvald]
//   "Width"=dword:00000172
//   "AudioExt"="mpa"
//   "Install"=hex:00,00,00,00,d0,76,e6,40
//
// Quoted strings escape only '\' and '"'; bytes beyond ASCII stand as they are. A string holding
// a control byte is written as hex(1): with its terminating zero, an expandable string as hex(2):,
// any other kind as hex(<kind>):. Long hex lists continue on the next line after a trailing '\'.

namespace korvald {

// A value as the registry keeps it: a DWORD as four little-endian bytes, a string with its
// terminating zero, raw bytes as they are.
struct RegValue {
    std::string name;
    std::uint32_t kind = 0;
    std::string data;

    bool operator==(const RegValue&) const = default;
};

// What a parse did, for a look at its cost: the earlier values that value lines were compared
// with to find a name met before. A value line is one hash look-up, compared only with the value
// of its own name, so a file of n distinct names makes no comparison and takes linear time.
struct RegParseWork {
    std::size_t nameComparisons = 0;
};

// Parses the text of a file holding exactly the one key `keyName` (given without brackets),
// after a UTF-8 byte-order mark if there is one; later lines for the same value name replace
// earlier ones. Lines starting with ';' are
// comments. Anything else raises korvald::Error "line <n>: <what is wrong>".
std::vector<RegValue> parseRegFile(std::string_view text, std::string_view keyName,
                                   RegParseWork* work = nullptr);

std::string formatRegFile(std::string_view keyName, const std::vector<RegValue>& values);

// Key and value names compare as the registry compares them: without regard to ASCII case.
bool sameRegistryName(std::string_view a, std::string_view b);

// One value line (with its continuation lines), without the final line break.
std::string formatRegValue(const RegValue& value);

} // namespace korvald
