#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvald {

constexpr const char* kUndeterminedLanguage = "und";

// The ISO 639-2 code a Matroska file carries for a playlist's language: the bibliographic form
// ("ger", not "deu"), which every mkvmerge accepts. Takes, case-insensitively,
//   - an ISO 639-1 code: "en" -> "eng", "de" -> "ger";
//   - a playlist langcode, language and extension: "en:00" -> "eng";
//   - an ISO 639-2 code, in either form: "eng" -> "eng", "deu" -> "ger".
// Anything else, the empty text and the local-use range qaa-qtz included, is "und".
std::string matroskaLanguage(std::string_view code);

// A playlist's langcode, "xx:NN": ISO 639-1 letters or "*" (not specified), a colon, then the
// code extension as two hex digits, which says what kind of track it is ("01" normal, "03"
// director's comments, "09" a forced caption ...).
struct PlaylistLanguage {
    // ISO 639-2/B through matroskaLanguage(); "und" for "*" and for anything not understood.
    std::string language = kUndeterminedLanguage;
    // The extension, 0x00..0xFF; none when the value is not understood.
    std::optional<int> extension;
    // False when the value is not of the form above or its letters name no ISO 639-1 language.
    bool understood = false;
    // "*": the playlist says the language is not specified.
    bool unspecified = false;
};

// Letters and hex digits in either case: "EN:0d" reads as "en:0D". A bare ISO 639 code ("fr",
// "fre"), which hand-made playlists wrote, is understood too, without an extension.
PlaylistLanguage playlistLanguage(std::string_view langcode);

} // namespace korvald
