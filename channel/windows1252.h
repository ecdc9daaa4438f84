// The Windows-1252 character set: the one encoding of every text on screen and on the wire.
#pragma once

#include <optional>
#include <string>
#include <string_view>

char16_t fromWindows1252(unsigned char byte);
std::optional<unsigned char> toWindows1252(char32_t character);

std::u16string decodeWindows1252(std::string_view bytes);
// Fails with a ChannelError naming the first character that has no code.
std::string encodeWindows1252(std::u16string_view text);
