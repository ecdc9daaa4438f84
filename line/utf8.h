// UTF-8, the encoding of the command's arguments, input and output outside a Windows console.
#pragma once

#include <string>
#include <string_view>

// A byte that does not start a well-formed sequence, and a sequence for a surrogate or beyond
// U+10FFFF, each become U+FFFD, which Windows-1252 lacks: such input is refused when it is sent.
std::u16string fromUtf8(std::string_view bytes);
// Whether every byte is part of a well-formed sequence, as fromUtf8 reads them.
bool isUtf8(std::string_view bytes);
// A lone surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view text);
// Appends one character (at most U+10FFFF, no surrogate) in UTF-8.
void appendUtf8(std::string& bytes, char32_t character);
