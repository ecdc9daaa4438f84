// The Windows-1252 character set: the one encoding of every text on screen and on the wire.
// Conversion only: what cannot be converted is reported, never failed on (see encoding.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

char16_t fromWindows1252(unsigned char byte);
std::optional<unsigned char> toWindows1252(char32_t character);

std::u16string decodeWindows1252(std::string_view bytes);
// Each character that has no code becomes "?".
std::string encodeWindows1252Replacing(std::u16string_view text);

// The first character that has no code, a surrogate pair as one character.
std::optional<char32_t> firstWithoutWindows1252(std::u16string_view text);
