// What each of a channel's buttons asks of its TCP client, from the boxes' texts.
#pragma once

#include "tcpclient.h"

#include <string>
#include <string_view>

// Texts are Windows-1252. Every failure is a ChannelError.
void connectChannel(TIdTCPClient& client, std::string_view hostText, std::string_view portText);
void disconnectChannel(TIdTCPClient& client) noexcept;
void sendLine(TIdTCPClient& client, std::string_view text);
// The next non-blank line, trimmed; read before the client is called again.
std::string_view receiveLine(TIdTCPClient& client);
