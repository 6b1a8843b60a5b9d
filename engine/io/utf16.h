#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvald {

// Names are UTF-8 inside Korvald; Windows takes and gives them as UTF-16.

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kLastCodePoint = 0x10FFFF;

// The code point of the UTF-8 character at `text[at]` (`at` < size), moving `at` past it. A
// byte that starts no valid sequence (a stray or missing continuation byte, a sequence cut
// short, an overlong form, a surrogate, past U+10FFFF) gives U+FFFD and moves `at` by one, so
// the bytes after it are read afresh.
char32_t nextUtf8Character(std::string_view text, std::size_t& at);

// Appends the code point `c` (at most U+10FFFF) as UTF-8.
void appendUtf8(std::string& out, char32_t c);

// `text` as UTF-16. A byte that starts no valid UTF-8 sequence (a stray continuation byte, a
// sequence cut short, an overlong form, a surrogate or a value past U+10FFFF) becomes U+FFFD,
// so every name has some spelling the system accepts.
std::u16string utf16FromUtf8(std::string_view text);

// `text` as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8FromUtf16(std::u16string_view text);

// `text` with each byte that starts no valid UTF-8 sequence replaced by U+FFFD, as
// utf16FromUtf8 reads it; valid text comes back unchanged.
std::string validUtf8(std::string_view text);

} // namespace korvald
