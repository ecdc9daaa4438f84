// The TCP client: connection states, connect and disconnect, and CR LF lines over a blocking socket.
#include "tcpclient.h"

#include "errors.h"
#include "ipv4.h"
#include "messages.h"
#include "sessionend.h"
#include "systemcalls.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>

namespace {

// Each read asks the socket for at most this much.
constexpr std::size_t ReadChunk = 32768;
// A line up to this long, CR LF included, is joined on the stack and leaves in one write.
constexpr std::size_t WriteChunk = 16 * 1024;

// Whether a call failed only because a signal interrupted it: once the session is ending,
// an interruption fails the wait.
bool resumable(int error) { return error == wsa::Interrupted && !waitsCancelled(); }

// Repeats a call that a signal interrupted. Never used for close: the
// socket is gone after an interrupted close, and retrying could close another.
template <typename Call>
int resumeInterrupted(Call call)
{
    for (;;) {
        const int error = call();
        if (!resumable(error))
            return error;
    }
}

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
      ConnectTimeout(settings.ConnectTimeout),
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
        throw ChannelError(FailureKind::ConnectFailed, messages::AlreadyConnected);
    buffer_.clear();
    // Until the connection is made, any failure leaves the client Closed.
    closed_ = true;

    SocketHandle handle = InvalidSocket;
    if (system_.socket(handle) != 0)
        throw ChannelError(FailureKind::ConnectFailed, messages::CannotAllocateSocket);
    Descriptor socket(system_, handle);
    bindAnyAddress(socket.get());

    Ipv4Address address{};
    if (const auto parsed = parseIpv4(Host)) {
        address = *parsed;
    } else if (const int error = system_.lookupIpv4(Host, address)) {
        throw SocketError(SocketStage::Connect, error);
    }
    // A look-up cannot be cut short; a deadline that passed during it ends the connect
    // before a connection is begun.
    boundedWait(-1);

    const auto port = static_cast<std::uint16_t>(Port);
    // A limited connect waits for its outcome through poll, which can stop waiting.
    const bool limited = ConnectTimeout > 0 || RunDeadline;
    if (const int error = system_.connect(socket.get(), address, port, limited ? Blocking::DontWait : Blocking::Wait)) {
        // An interrupted connect goes on in the kernel: wait for its outcome
        // rather than connecting again, which would fail with "already in progress".
        if (!(limited && error == wsa::WouldBlock) && !resumable(error))
            throw SocketError(SocketStage::Connect, error);
        waitConnected(socket.get());
    }

    socket_ = std::move(socket);
    closed_ = false;
    if (OnConnected)
        OnConnected();
}

void TIdTCPClient::waitConnected(SocketHandle socket)
{
    using namespace std::chrono;
    std::optional<steady_clock::time_point> limit;
    if (ConnectTimeout > 0)
        limit = steady_clock::now() + milliseconds(ConnectTimeout);
    for (;;) {
        int timeout = -1;
        if (limit) {
            // Of the two limits, the one that comes first ends the wait; the run's deadline
            // when they come together.
            const auto left = ceil<milliseconds>(*limit - steady_clock::now()).count();
            if (left <= 0 && !(RunDeadline && *RunDeadline <= *limit))
                throw SocketError(SocketStage::Connect, wsa::TimedOut);
            timeout = static_cast<int>(std::max<long long>(left, 0));
        }
        bool ready = false;
        const int error = system_.poll(socket, Readiness::Writable, boundedWait(timeout), ready);
        if (error == 0 && ready)
            break;
        if (error != 0 && !resumable(error))
            throw SocketError(SocketStage::Connect, error);
    }
    int pending = 0;
    if (const int failed = system_.pendingError(socket, pending))
        throw SocketError(SocketStage::Connect, failed);
    // A reset comes only once the connection is made: the connect succeeded, and the next
    // receive or send reports the reset, as after a connect that waited in the kernel.
    if (pending != 0 && pending != wsa::ConnectionReset)
        throw SocketError(SocketStage::Connect, pending);
}

int TIdTCPClient::boundedWait(int timeoutMs) const
{
    // The wait left of timeoutMs (-1: no limit) before the deadline; none once it has passed.
    if (!RunDeadline)
        return timeoutMs;
    using namespace std::chrono;
    const long long left = ceil<milliseconds>(*RunDeadline - steady_clock::now()).count();
    if (left <= 0)
        throw ChannelError(FailureKind::Deadline, messages::DeadlinePassed);
    const long long bounded = timeoutMs < 0 ? left : std::min<long long>(timeoutMs, left);
    return static_cast<int>(std::min<long long>(bounded, INT_MAX));
}

void TIdTCPClient::bindAnyAddress(SocketHandle socket)
{
    // Let connect choose the local port, so that ports held by closed
    // connections can be reused towards other peers. Without it a bind still works.
    system_.choosePortAtConnect(socket);

    if (const int error = system_.bind(socket, Ipv4Address{0, 0, 0, 0}, 0)) {
        if (error == wsa::AddressInUse)
            throw ChannelError(FailureKind::ConnectFailed, messages::CouldNotBindSocket);
        throw SocketError(SocketStage::Connect, error);
    }
}

void TIdTCPClient::Disconnect() noexcept
{
    // The peer sees the end of the stream, not the reset that unread input at the close
    // would cause, which can destroy the last line sent.
    socket_.closeGracefully();
    closed_ = false;
}

void TIdTCPClient::closeSocket() noexcept
{
    socket_.reset();
    closed_ = true;
}

void TIdTCPClient::requireOpen() const
{
    if (closed_)
        throw ChannelError(FailureKind::ConnectionFailed, messages::ConnectionClosedGracefully);
    if (!socket_.valid())
        throw ChannelError(FailureKind::ConnectionFailed, messages::NotConnected);
}

void TIdTCPClient::WriteLn(std::string_view bytes)
{
    requireOpen();
    // The text and its CR LF leave together, from the stack: sending a line asks for no memory.
    // Of a longer text, all but its last part goes first, straight from where it is.
    char line[WriteChunk];
    const std::size_t tail = std::min(bytes.size(), WriteChunk - 2);
    sendAll(bytes.substr(0, bytes.size() - tail));
    bytes.copy(line, tail, bytes.size() - tail);
    line[tail] = '\r';
    line[tail + 1] = '\n';
    sendAll(std::string_view(line, tail + 2));
}

void TIdTCPClient::sendAll(std::string_view pending)
{
    // Under a deadline, a full buffer waits for room through poll, which can stop waiting.
    const Blocking blocking = RunDeadline ? Blocking::DontWait : Blocking::Wait;
    while (!pending.empty()) {
        std::size_t sent = 0;
        const int code = resumeInterrupted(
            [&] { return system_.send(socket_.get(), pending.data(), pending.size(), blocking, sent); });
        if (code == wsa::WouldBlock && blocking == Blocking::DontWait) {
            waitForRoom();
            continue;
        }
        if (code != 0) {
            if (endsConnection(code))
                closeSocket();
            throw SocketError(SocketStage::Exchange, code);
        }
        pending.remove_prefix(sent);
    }
}

void TIdTCPClient::waitForRoom()
{
    for (;;) {
        // A reset or an error counts as room: the send that follows reports it.
        bool ready = false;
        const int error = system_.poll(socket_.get(), Readiness::Writable, boundedWait(-1), ready);
        if (error == 0 && ready)
            return;
        if (error != 0 && !resumable(error))
            throw SocketError(SocketStage::Exchange, error);
    }
}

std::string_view TIdTCPClient::readLineFromSocket()
{
    // Each pass either returns, fails, or adds at least one byte to a buffer
    // that cannot grow past MaxLineLength plus one read.
    for (;;) {
        if (const auto lineFeed = buffer_.findLineFeed()) {
            if (*lineFeed > MaxLineLength)
                throw ChannelError(FailureKind::LineTooLong, messages::MaxLineLengthExceeded);
            return stripCarriageReturn(buffer_.takeLine(*lineFeed));
        }
        if (buffer_.size() > MaxLineLength)
            throw ChannelError(FailureKind::LineTooLong, messages::MaxLineLengthExceeded);
        requireOpen();
        if (!waitReadable())
            throw ChannelError(FailureKind::ReadTimeout, messages::ReadTimeout);
        readSome();
    }
}

bool TIdTCPClient::waitReadable()
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(ReadTimeout);
    // Checked before every wait, even when data is there: a peer that never stops sending
    // blank lines cannot hold a receive past the deadline.
    int timeout = boundedWait(ReadTimeout);
    for (;;) {
        // Hang-ups and errors count as readable: the read that follows reports them.
        bool ready = false;
        const int error = system_.poll(socket_.get(), Readiness::Readable, timeout, ready);
        if (error == 0 && ready)
            return true;
        if (error != 0 && !resumable(error))
            throw SocketError(SocketStage::Exchange, error);
        // Interrupted, or woken a tick early: wait out the rest, never less. The deadline,
        // when it has passed as well, is what ended the wait.
        const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
        const int bounded = boundedWait(static_cast<int>(std::max<long long>(left, 0)));
        if (left <= 0)
            return false;
        timeout = bounded;
    }
}

void TIdTCPClient::readSome()
{
    char* end = buffer_.reserve(ReadChunk);
    std::size_t received = 0;
    const int code =
        resumeInterrupted([&] { return system_.recv(socket_.get(), end, ReadChunk, Blocking::Wait, received); });
    if (code == 0 && received > 0) {
        buffer_.commit(received);
        return;
    }
    if (code == 0) {
        closeSocket();
        throw ChannelError(FailureKind::ConnectionFailed, messages::ConnectionClosedGracefully);
    }
    if (code == wsa::ConnectionAborted || code == wsa::Shutdown) {
        closeSocket();
        if (!buffer_.empty())
            throw ChannelError(FailureKind::ConnectionFailed, messages::ConnectionClosedGracefully);
    }
    throw SocketError(SocketStage::Exchange, code);
}
