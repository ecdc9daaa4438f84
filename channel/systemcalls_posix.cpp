// The real system behind the seam on POSIX: each failure's errno is mapped here, once, to
// its Windows Sockets code.
#include "systemcalls.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// After the system's socket headers, which it builds on.
#include "errnocodes.h"
#include "opensockets.h"
#include "sessionend_posix.h"
#include "systemcalls_common.h"

namespace {

int fd(SocketHandle socket) { return static_cast<int>(socket); }

// 0 when the call succeeded, the code of errno when it failed.
int outcome(int result) { return result == 0 ? 0 : socketErrorFromErrno(errno); }

// The sockets whose reset the seam has reported, by descriptor. Linux reports a reset once,
// then the end of the stream to a receive and EPIPE to a send; Windows Sockets go on
// reporting the reset until the socket is closed, and so does the seam, so that a channel
// left open by a reset stays so on both systems. A descriptor past the table's end gets
// Linux's own sequence. Lock-free atomics: clients may live on several threads, and the
// seam's calls stay safe in a signal handler.
constexpr std::size_t MostRememberedResets = 1024;
std::array<std::atomic<bool>, MostRememberedResets> resetReported{};
static_assert(std::atomic<bool>::is_always_lock_free);

bool resetWasReported(int socket)
{
    return socket >= 0 && static_cast<std::size_t>(socket) < resetReported.size() &&
           resetReported[static_cast<std::size_t>(socket)].load(std::memory_order_relaxed);
}

void rememberReset(int socket, bool reported)
{
    if (socket >= 0 && static_cast<std::size_t>(socket) < resetReported.size())
        resetReported[static_cast<std::size_t>(socket)].store(reported, std::memory_order_relaxed);
}

// The code of a failed receive or send, remembered when it is a reset.
int reported(int socket, int code)
{
    if (code == wsa::ConnectionReset)
        rememberReset(socket, true);
    return code;
}

// Waits for the socket, or for the waits to be cancelled: then it fails as interrupted.
int waitFor(int socket, short events, int timeoutMs, bool& ready)
{
    std::array<pollfd, 2> entries{pollfd{socket, events, 0}, pollfd{waitCancellation(), POLLIN, 0}};
    const int result = ::poll(entries.data(), entries[1].fd < 0 ? 1 : 2, timeoutMs);
    if (result < 0)
        return socketErrorFromErrno(errno);
    if (entries[1].revents != 0) {
        ready = false;
        return socketErrorFromErrno(EINTR);
    }
    ready = result > 0;
    return 0;
}

} // namespace

int SystemCalls::socket(SocketHandle& socket)
{
    const int result = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The number may be a closed socket's that was reset: every socket the seam calls on
    // comes from here, so this alone ends what the seam remembers of a closed one.
    rememberReset(result, false);
    if (result < 0) {
        socket = InvalidSocket;
        return socketErrorFromErrno(errno);
    }
    socket = static_cast<SocketHandle>(result);
    noteSocketOpen(socket);
    return 0;
}

int SystemCalls::choosePortAtConnect(SocketHandle socket)
{
    const int on = 1;
    return outcome(::setsockopt(fd(socket), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on));
}

int SystemCalls::pendingError(SocketHandle socket, int& failure)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return socketErrorFromErrno(errno);
    // Read, the socket's error is gone: a reset is remembered to be reported again.
    failure = error == 0 ? 0 : reported(fd(socket), socketErrorFromErrno(error));
    return 0;
}

int SystemCalls::bind(SocketHandle socket, const Ipv4Address& address, std::uint16_t port)
{
    const sockaddr_in in = socketAddress(address, port);
    return outcome(::bind(fd(socket), reinterpret_cast<const sockaddr*>(&in), sizeof in));
}

int SystemCalls::connect(SocketHandle socket, const Ipv4Address& address, std::uint16_t port, Blocking blocking)
{
    const sockaddr_in in = socketAddress(address, port);
    const bool cancellable = waitCancellation() >= 0;
    if (blocking == Blocking::Wait && !cancellable)
        return outcome(::connect(fd(socket), reinterpret_cast<const sockaddr*>(&in), sizeof in));
    // Where a signal may cancel the wait, the connect does not wait in the kernel, where a
    // signal that came just before it could not end it: it goes on there as an interrupted
    // connect does, and the client waits for its outcome through poll.
    const int flags = ::fcntl(fd(socket), F_GETFL);
    if (flags < 0 || ::fcntl(fd(socket), F_SETFL, flags | O_NONBLOCK) < 0)
        return socketErrorFromErrno(errno);
    const int result = ::connect(fd(socket), reinterpret_cast<const sockaddr*>(&in), sizeof in);
    const int error = errno;
    // A socket left without waiting would fail every later send and receive of the channel
    // with EAGAIN instead of waiting.
    if (::fcntl(fd(socket), F_SETFL, flags) < 0)
        return socketErrorFromErrno(errno);
    if (result == 0)
        return 0;
    if (error == EINPROGRESS)
        return blocking == Blocking::DontWait ? wsa::WouldBlock : socketErrorFromErrno(EINTR);
    return socketErrorFromErrno(error);
}

int SystemCalls::poll(SocketHandle socket, Readiness readiness, int timeoutMs, bool& ready)
{
    return waitFor(fd(socket), readiness == Readiness::Readable ? POLLIN : POLLOUT, timeoutMs, ready);
}

int SystemCalls::recv(SocketHandle socket, char* buffer, std::size_t length, Blocking blocking,
                      std::size_t& received)
{
    received = 0;
    // Nothing is left to read after a reset: the kernel reports it once the queue is empty.
    if (resetWasReported(fd(socket)))
        return wsa::ConnectionReset;
    const ssize_t result = ::recv(fd(socket), buffer, length, blocking == Blocking::DontWait ? MSG_DONTWAIT : 0);
    received = result > 0 ? static_cast<std::size_t>(result) : 0;
    return result < 0 ? reported(fd(socket), socketErrorFromErrno(errno)) : 0;
}

int SystemCalls::send(SocketHandle socket, const char* buffer, std::size_t length, Blocking blocking,
                      std::size_t& sent)
{
    sent = 0;
    if (resetWasReported(fd(socket)))
        return wsa::ConnectionReset;
    // MSG_NOSIGNAL: a reset peer fails the send rather than ending the process with SIGPIPE.
    if (blocking == Blocking::Wait && waitCancellation() < 0) {
        const ssize_t result = ::send(fd(socket), buffer, length, MSG_NOSIGNAL);
        sent = result > 0 ? static_cast<std::size_t>(result) : 0;
        return result < 0 ? reported(fd(socket), socketErrorFromErrno(errno)) : 0;
    }
    // Where a signal may cancel the wait, the send takes what fits without waiting in the
    // kernel, and only a full buffer waits for room, through poll. A line that fits costs one
    // call, as without the cancellation.
    for (;;) {
        const ssize_t result = ::send(fd(socket), buffer, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (result >= 0) {
            sent = static_cast<std::size_t>(result);
            return 0;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return reported(fd(socket), socketErrorFromErrno(errno));
        if (blocking == Blocking::DontWait)
            return wsa::WouldBlock;
        bool ready = false;
        if (const int error = waitFor(fd(socket), POLLOUT, -1, ready))
            return error;
    }
}

int SystemCalls::shutdown(SocketHandle socket) { return outcome(::shutdown(fd(socket), SHUT_WR)); }

int SystemCalls::close(SocketHandle socket)
{
    noteSocketClosing(socket);
    return outcome(::close(fd(socket)));
}

int SystemCalls::lookupIpv4(const std::string& host, Ipv4Address& address)
{
    return lookupFirstIpv4(host, address, [](int result) { return socketErrorFromLookup(result, errno); });
}

SystemCalls& SystemCalls::system()
{
    static SystemCalls real;
    return real;
}

// POSIX sockets need no start.
SocketsStarted::SocketsStarted() = default;
SocketsStarted::~SocketsStarted() = default;
