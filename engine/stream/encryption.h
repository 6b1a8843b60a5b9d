#pragma once

#include <cstdint>
#include <string>

namespace korvald {

struct SharedState;

// "Encrypted packet found at offset 0x000000800 (PES_scrambling_control = 01).": the start code
// offset in 9 hex digits and the two bits.
std::string scrambledPacketLine(std::int64_t offset, std::uint8_t control);

// "FEATURE_1.EVO is AACS-encrypted: 1234 of 5678 packets are scrambled. Streams are listed, but
// their data cannot be used until the disc is decrypted."
std::string encryptedSummaryLine(const std::string& evoName, std::int64_t scrambled,
                                 std::int64_t packets);

// The question a Demux job asks when it meets the first scrambled packet of a file.
std::string encryptedQuestion(const std::string& evoName);

// What status panel 1 shows after a scan that met scrambled packets.
constexpr const char* kEncryptedInput = "Encrypted input";

} // namespace korvald
