#pragma once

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

} // namespace korvald
