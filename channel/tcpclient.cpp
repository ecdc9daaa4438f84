// The TCP client: connection states, connect and disconnect, and CR LF lines over a blocking socket.
#include "tcpclient.h"

#include "errors.h"
#include "ipv4.h"
#include "messages.h"
#include "systemcalls.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>

namespace {

// Each read asks the socket for at most this much.
constexpr std::size_t ReadChunk = 32768;
// Disconnect discards at most this many chunks of unread data before closing.
constexpr int DiscardChunks = 256;

// Repeats a call that a signal interrupted. Never used for close: the
// descriptor is gone after an interrupted close, and retrying could close another.
template <typename Call>
auto resumeInterrupted(Call call)
{
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR)
            return result;
    }
}

[[noreturn]] void throwSocketError(int error) { throw SocketError(socketErrorFromErrno(error)); }

bool endsConnection(int code)
{
    return code == wsa::Shutdown || code == wsa::ConnectionAborted || code == wsa::ConnectionReset;
}

} // namespace

TIdTCPClient::TIdTCPClient(const TcpClientSettings& settings) : TIdTCPClient(settings, SystemCalls::system()) {}

TIdTCPClient::TIdTCPClient(const TcpClientSettings& settings, SystemCalls& system)
    : Host(settings.Host),
      Port(settings.Port),
      ReadTimeout(settings.ReadTimeout),
      MaxLineAction(settings.MaxLineAction),
      MaxLineLength(settings.MaxLineLength),
      system_(system)
{
}

TIdTCPClient::~TIdTCPClient() { Disconnect(); }

ConnectionState TIdTCPClient::state() const noexcept
{
    if (socket_.valid())
        return ConnectionState::Open;
    return closed_ ? ConnectionState::Closed : ConnectionState::Idle;
}

void TIdTCPClient::Connect()
{
    if (socket_.valid())
        throw ChannelError(messages::AlreadyConnected);
    buffer_.clear();
    // Until the connection is made, any failure leaves the client Closed.
    closed_ = true;

    Descriptor socket(system_, system_.socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid())
        throw ChannelError(messages::CannotAllocateSocket);
    bindAnyAddress(socket.get());

    Ipv4Address address{};
    if (const auto parsed = parseIpv4(Host)) {
        address = *parsed;
    } else if (const int result = system_.lookupIpv4(Host, address)) {
        throw SocketError(socketErrorFromLookup(result, errno));
    }

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(Port));
    std::memcpy(&peer.sin_addr, address.data(), address.size());
    if (system_.connect(socket.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        if (errno != EINTR)
            throwSocketError(errno);
        // An interrupted connect goes on in the kernel: wait for its outcome
        // rather than connecting again, which would fail with "already in progress".
        pollfd writable{socket.get(), POLLOUT, 0};
        if (resumeInterrupted([&] { return system_.poll(&writable, 1, -1); }) < 0)
            throwSocketError(errno);
        int error = 0;
        socklen_t length = sizeof error;
        if (system_.getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            throwSocketError(errno);
        if (error != 0)
            throwSocketError(error);
    }

    socket_ = std::move(socket);
    closed_ = false;
    if (OnConnected)
        OnConnected();
}

void TIdTCPClient::bindAnyAddress(int fd)
{
    // Let connect choose the local port, so that ports held by closed
    // connections can be reused towards other peers.
    const int on = 1;
    system_.setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);

    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (system_.bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        if (errno == EADDRINUSE)
            throw ChannelError(messages::CouldNotBindSocket);
        throwSocketError(errno);
    }
}

void TIdTCPClient::Disconnect() noexcept
{
    if (socket_.valid()) {
        // The peer sees the end of the stream. Unread data at close would turn
        // the close into a reset, which can destroy the last line we sent.
        system_.shutdown(socket_.get(), SHUT_WR);
        discardUnread();
        closeSocket();
    }
    closed_ = false;
}

void TIdTCPClient::discardUnread() noexcept
{
    // On the stack: a disconnect never fails, so it must not ask for memory, and the
    // receive buffer keeps what it holds.
    char scratch[ReadChunk];
    for (int chunk = 0; chunk < DiscardChunks; ++chunk) {
        if (resumeInterrupted([&] { return system_.recv(socket_.get(), scratch, ReadChunk, MSG_DONTWAIT); }) <= 0)
            return;
    }
}

void TIdTCPClient::closeSocket() noexcept
{
    socket_.reset();
    closed_ = true;
}

void TIdTCPClient::requireOpen() const
{
    if (closed_)
        throw ChannelError(messages::ConnectionClosedGracefully);
    if (!socket_.valid())
        throw ChannelError(messages::NotConnected);
}

void TIdTCPClient::WriteLn(std::string_view bytes)
{
    std::string line;
    line.reserve(bytes.size() + 2);
    line.append(bytes).append("\r\n");
    requireOpen();

    std::string_view pending = line;
    while (!pending.empty()) {
        const ssize_t sent = resumeInterrupted(
            [&] { return system_.send(socket_.get(), pending.data(), pending.size(), MSG_NOSIGNAL); });
        if (sent < 0) {
            const int code = socketErrorFromErrno(errno);
            if (endsConnection(code))
                closeSocket();
            throw SocketError(code);
        }
        pending.remove_prefix(static_cast<std::size_t>(sent));
    }
}

std::string_view TIdTCPClient::ReadLn()
{
    // Each pass either returns, fails, or adds at least one byte to a buffer
    // that cannot grow past MaxLineLength plus one read.
    for (;;) {
        if (const auto lineFeed = buffer_.findLineFeed()) {
            if (*lineFeed > MaxLineLength)
                throw ChannelError(messages::MaxLineLengthExceeded);
            return stripCarriageReturn(buffer_.takeLine(*lineFeed));
        }
        if (buffer_.size() > MaxLineLength)
            throw ChannelError(messages::MaxLineLengthExceeded);
        requireOpen();
        if (!waitReadable())
            throw ChannelError(messages::ReadTimeout);
        readSome();
    }
}

bool TIdTCPClient::waitReadable()
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(ReadTimeout);
    pollfd readable{socket_.get(), POLLIN, 0};
    int timeout = ReadTimeout;
    for (;;) {
        // Hang-ups and errors count as readable: the read that follows reports them.
        const int ready = system_.poll(&readable, 1, timeout);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            throwSocketError(errno);
        // Interrupted, or woken a tick early: wait out the rest, never less.
        const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0)
            return false;
        timeout = static_cast<int>(left);
    }
}

void TIdTCPClient::readSome()
{
    char* end = buffer_.reserve(ReadChunk);
    const ssize_t received = resumeInterrupted([&] { return system_.recv(socket_.get(), end, ReadChunk, 0); });
    if (received > 0) {
        buffer_.commit(static_cast<std::size_t>(received));
        return;
    }
    if (received == 0) {
        closeSocket();
        throw ChannelError(messages::ConnectionClosedGracefully);
    }
    const int code = socketErrorFromErrno(errno);
    if (code == wsa::ConnectionAborted || code == wsa::Shutdown) {
        closeSocket();
        if (!buffer_.empty())
            throw ChannelError(messages::ConnectionClosedGracefully);
    }
    throw SocketError(code);
}
