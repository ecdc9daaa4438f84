// The channel operations behind the buttons.
#include "operations.h"

#include "errors.h"
#include "integer.h"
#include "messages.h"
#include "windows1252.h"

#include <string>

namespace {

void connectToPort(TIdTCPClient& client, std::int32_t port, std::string_view portText)
{
    // Refused rather than truncated to its low 16 bits, which would reach another port.
    // The message names the text as typed and the number it stands for ("$FFFFFFFF" is -1).
    if (port < 0 || port > 65535)
        throw ChannelError(FailureKind::ConnectFailed, messages::fillIn(messages::PortOutOfRange, portText, std::to_string(port)));
    client.Port = port;
    client.Connect();
}

} // namespace

void connectChannel(TIdTCPClient& client, std::string_view hostText, std::string_view portText)
{
    client.Host = hostText;
    connectToPort(client, StrToInt(portText), portText);
}

void connectChannel(TIdTCPClient& client, std::u16string_view hostText, std::u16string_view portText)
{
    // Refused as a send box's text is: the connect was never attempted.
    if (const auto missing = firstWithoutWindows1252(hostText))
        throw ChannelError(FailureKind::RefusedInput, messages::fillIn(messages::HostNotWindows1252, messages::characterName(*missing)));
    client.Host = encodeWindows1252Replacing(hostText);
    // An integer's text has only characters the set holds: nothing is replaced.
    const std::int32_t port = StrToInt(portText);
    connectToPort(client, port, encodeWindows1252Replacing(portText));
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
