// A blocking TCP client that exchanges CR LF text lines, one per channel.
#pragma once

#include "descriptor.h"
#include "linebuffer.h"
#include "systemcalls.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

enum class ConnectionState {
    Idle,   // no socket: at start and after every disconnect
    Open,   // a connected socket, until a send, a receive or a disconnect finds otherwise
    Closed, // the socket was closed by a failed connect, send or receive
};

// What a receive does with a line longer than MaxLineLength.
enum class TIdMaxLineAction {
    maException, // fail the receive and keep the bytes buffered
};

struct TcpClientSettings {
    std::string Host;
    int Port = 0;
    int ReadTimeout = 0; // milliseconds of silence before a receive fails
    TIdMaxLineAction MaxLineAction = TIdMaxLineAction::maException;
    std::size_t MaxLineLength = 0; // bytes allowed before a line's LF
    // Milliseconds a connect may wait for the connection to be made, then it fails with
    // 10060 (WSAETIMEDOUT); 0: as long as the system waits.
    int ConnectTimeout = 0;
};


class TIdTCPClient {
public:
    explicit TIdTCPClient(const TcpClientSettings& settings);
    TIdTCPClient(const TcpClientSettings& settings, SystemCalls& system);
    ~TIdTCPClient();
    TIdTCPClient(const TIdTCPClient&) = delete;
    TIdTCPClient& operator=(const TIdTCPClient&) = delete;

    std::string Host; // Windows-1252, as the user typed it
    int Port;
    int ReadTimeout;
    TIdMaxLineAction MaxLineAction;
    std::size_t MaxLineLength;
    int ConnectTimeout;
    // When set, no connect, receive or send waits past it: the wait fails with
    // FailureKind::Deadline instead. A line already received is still taken.
    std::optional<std::chrono::steady_clock::time_point> RunDeadline;

    // Raised from inside a successful Connect().
    std::function<void()> OnConnected;

    // Opens a connection to Host:Port; fails with "Already connected." when Open.
    void Connect();
    // Ends the connection, if any; never fails. The receive buffer is kept.
    void Disconnect() noexcept;
    // Writes the bytes and CR LF.
    void WriteLn(std::string_view bytes);
    // The next line, without its LF and the CR before it. It points into the
    // receive buffer, so it is read before the client is called again.
    std::string_view ReadLn();

    ConnectionState state() const noexcept;
    const LineBuffer& receiveBuffer() const noexcept { return buffer_; }

private:
    void requireOpen() const;
    void bindAnyAddress(SocketHandle socket);
    void waitConnected(SocketHandle socket);
    int boundedWait(int timeoutMs) const;
    void sendAll(std::string_view bytes);
    void waitForRoom();
    std::string_view readLineFromSocket();
    bool waitReadable();
    void readSome();
    void closeSocket() noexcept;

    SystemCalls& system_;
    SocketsStarted sockets_; // before the socket, which it outlives
    Descriptor socket_;
    bool closed_ = false; // Closed rather than Idle while there is no socket
    LineBuffer buffer_;
};

// Here, so that a line already in the buffer is taken without a call: a receive takes every
// line of a burst this way. Anything else, the general path does.
inline std::string_view TIdTCPClient::ReadLn()
{
    std::string_view line;
    if (buffer_.takeCompleteLine(MaxLineLength, line))
        return stripCarriageReturn(line);
    return readLineFromSocket();
}
