// The integer conversion applied to the port box and to the parts of an IPv4 address.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Optional leading spaces, an optional sign, then decimal digits or hexadecimal
// digits after "$", "x", "X", "0x" or "0X", and nothing after them. Decimal
// values must fit a signed 32-bit integer; hexadecimal ones any 32 bits.
std::optional<std::int32_t> parseInteger(std::string_view text);

// parseInteger, failing with "'<text>' is not a valid integer value" as a failed connect:
// the port box is what it converts.
std::int32_t StrToInt(std::string_view text);
// The same for a box's text as the screen holds it. A character that Windows-1252 lacks
// is no digit: the text is simply not an integer, and the message quotes it as typed.
std::int32_t StrToInt(std::u16string_view text);
