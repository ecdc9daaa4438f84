// What each of a channel's buttons asks of its TCP client, from the boxes' texts.
#pragma once

#include "tcpclient.h"

#include <string>
#include <string_view>

// Texts are Windows-1252. Every failure is a ChannelError.
void connectChannel(TIdTCPClient& client, std::string_view hostText, std::string_view portText);
// The boxes' texts as the screen holds them. A host text with a character that Windows-1252
// lacks is refused before anything is attempted; such a port text is not an integer.
void connectChannel(TIdTCPClient& client, std::u16string_view hostText, std::u16string_view portText);
void disconnectChannel(TIdTCPClient& client) noexcept;
void sendLine(TIdTCPClient& client, std::string_view text);
// The next non-blank line, trimmed; read before the client is called again.
std::string_view receiveLine(TIdTCPClient& client);
