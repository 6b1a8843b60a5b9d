/*
 * Builds the texts that tell the user about scrambled packets, from values the caller has already
 * gathered.
 */
#include "engine/stream/encryption.h"

#include <cstdio>

namespace korvald {

std::string scrambledPacketLine(std::int64_t offset, std::uint8_t control)
{
    // The longest text, with a 16-digit offset, takes 82 characters and the terminator, so it
    // fits.
    char text[96];
    // Prints the two control bits separately, high bit first: 2 appears as 10.
    std::snprintf(text, sizeof text,
                  "Encrypted packet found at offset 0x%09llX (PES_scrambling_control = %d%d).",
                  static_cast<unsigned long long>(offset), (control >> 1) & 1, control & 1);
    return text;
}

std::string encryptedSummaryLine(const std::string& evoName, std::int64_t scrambled,
                                 std::int64_t packets)
{
    return evoName + " is AACS-encrypted: " + std::to_string(scrambled) + " of " +
           std::to_string(packets) +
           " packets are scrambled. Streams are listed, but their data cannot be used until the "
           "disc is decrypted.";
}

std::string encryptedQuestion(const std::string& evoName)
{
    return evoName + " is AACS-encrypted. The files written will not play. Go on?";
}

} // namespace korvald
