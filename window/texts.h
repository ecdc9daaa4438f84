// Texts cross between the screen and the channel as Windows-1252 bytes.
#pragma once

#include <QString>

#include <string>
#include <string_view>

// A send box's text as the bytes of its line: each control symbol that a received line shows
// is the control byte it stands for. Fails with a ChannelError naming the first character
// that Windows-1252 lacks.
std::string sentLineBytes(const QString& text);
// The text as the screen holds it, for the operations that read a box's text themselves.
std::u16string_view utf16(const QString& text);
QString fromChannelBytes(std::string_view bytes);

// A received line as the memo shows it (shownLineText): one line, its control bytes as symbols.
QString receivedLineText(std::string_view line);
