// The screen's text as the bytes that go on the wire, failing where Windows-1252 has no code.
#pragma once

#include <string>
#include <string_view>

// Fails with a ChannelError, refused input, naming the first character that has no code.
std::string encodeWindows1252(std::u16string_view text);
