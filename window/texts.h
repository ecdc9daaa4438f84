// Texts cross between the screen and the channel as Windows-1252 bytes.
#pragma once

#include <QString>

#include <string>
#include <string_view>

// Fails with a ChannelError naming the first character that Windows-1252 lacks.
std::string toChannelBytes(const QString& text);
// The text as the screen holds it, for the operations that read a box's text themselves.
std::u16string_view utf16(const QString& text);
QString fromChannelBytes(std::string_view bytes);

// A received line as the memo shows it: its text ends at its first NUL byte.
QString receivedLineText(std::string_view line);
