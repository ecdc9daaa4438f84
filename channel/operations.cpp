// The channel operations behind the buttons.
#include "operations.h"

#include "errors.h"
#include "integer.h"
#include "messages.h"

#include <string>

void connectChannel(TIdTCPClient& client, std::string_view hostText, std::string_view portText)
{
    client.Host = hostText;
    const std::int32_t port = StrToInt(portText);
    // Refused rather than truncated to its low 16 bits, which would reach another port.
    if (port < 0 || port > 65535)
        throw ChannelError(messages::fillIn(messages::PortOutOfRange, std::to_string(port)));
    client.Port = port;
    client.Connect();
}

void disconnectChannel(TIdTCPClient& client) noexcept { client.Disconnect(); }

void sendLine(TIdTCPClient& client, std::string_view text) { client.WriteLn(text); }

std::string_view receiveLine(TIdTCPClient& client)
{
    constexpr long MaxReads = 2147483647;
    std::string_view line;
    for (long read = 0; read < MaxReads; ++read) {
        line = trimLine(client.ReadLn());
        if (!line.empty())
            break;
    }
    return line; // blank after every read allowed: shown as the empty line it is
}
