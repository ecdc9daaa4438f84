// The test kit's calls to a POSIX system, every one here and nowhere else in the kit: sockets,
// threads that take no signals, and the count of open descriptors.
#include "loopbackpeer.h"
#include "servingloop.h"
#include "sockets.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Reads errno, so it must come straight after the failed call, before anything else can overwrite
// it.
[[noreturn]] void fail(const char* what)
{
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Translates the raw result of send or recv. A 0 from recv means the end of the stream, but from
// send only that nothing moved. A receive into a buffer of size 0 would therefore look like the
// end. errno counts only when the result is negative.
TestSocket::Transfer outcomeOf(ssize_t result, bool receiving)
{
    if (result > 0)
        return {TestSocket::Outcome::Moved, static_cast<std::size_t>(result)};
    if (result == 0)
        return {receiving ? TestSocket::Outcome::Ended : TestSocket::Outcome::Again, 0};
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return {TestSocket::Outcome::Again, 0};
    return {TestSocket::Outcome::Failed, 0};
}

// MSG_DONTWAIT affects this one call and leaves the descriptor in blocking mode, so waiting and
// non-waiting transfers can be mixed on one socket.
int flagsFor(IfNothing ifNothing) { return ifNothing == IfNothing::Return ? MSG_DONTWAIT : 0; }

int descriptor(SocketHandle socket) { return static_cast<int>(socket); }

TestSocket socketOf(int fd) { return TestSocket(fd < 0 ? InvalidSocket : static_cast<SocketHandle>(fd)); }

} // namespace

// The member is emptied as its descriptor is handed to the system, so a second close, or the
// destructor afterwards, does nothing and cannot hit a number that has since been reused.
void TestSocket::close() noexcept
{
    // Not retried on EINTR: the descriptor is gone either way.
    if (valid())
        ::close(static_cast<int>(std::exchange(socket_, InvalidSocket)));
}

void TestSocket::reset() noexcept
{
    // Linger switched on with a time of 0 makes the close discard unsent data and send RST, so it
    // must be set before the close.
    const linger abortive{1, 0};
    ::setsockopt(descriptor(socket_), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    close();
}

void TestSocket::shutdownSending() noexcept { ::shutdown(descriptor(socket_), SHUT_WR); }

void TestSocket::setNoDelay() noexcept
{
    const int on = 1;
    ::setsockopt(descriptor(socket_), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void TestSocket::setReceiveBuffer(int bytes) noexcept
{
    ::setsockopt(descriptor(socket_), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

void TestSocket::setSendBuffer(int bytes) noexcept
{
    ::setsockopt(descriptor(socket_), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

bool TestSocket::connectionClosed() const noexcept
{
    tcp_info info{};
    socklen_t length = sizeof info;
    // A FIN from the other side alone leaves the state at TCP_CLOSE_WAIT, which does not count. A
    // failed query answers false.
    return ::getsockopt(descriptor(socket_), IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_state == TCP_CLOSE;
}

TestSocket::Transfer TestSocket::send(const char* bytes, std::size_t size, IfNothing ifNothing) noexcept
{
    // MSG_NOSIGNAL turns the signal for a broken connection into an EPIPE error, which outcomeOf
    // reports as Failed.
    return outcomeOf(::send(descriptor(socket_), bytes, size, MSG_NOSIGNAL | flagsFor(ifNothing)), false);
}

TestSocket::Transfer TestSocket::receive(char* buffer, std::size_t size, IfNothing ifNothing) noexcept
{
    return outcomeOf(::recv(descriptor(socket_), buffer, size, flagsFor(ifNothing)), true);
}

bool TestSocket::waitReady(WaitFor what, int timeoutMs) const noexcept
{
    pollfd ready{descriptor(socket_), static_cast<short>(what == WaitFor::Reading ? POLLIN : POLLOUT), 0};
    // poll reports errors and hangups unasked, so they count as ready and the next transfer
    // reveals them. A timeout (0) and a signal (-1) both give false.
    return ::poll(&ready, 1, timeoutMs) > 0;
}

// Answers stand in the order of the sockets given, which the serving loop relies on to find its
// listener at index 0. After a timeout or a failed poll all of them are false.
std::vector<bool> readableAmong(const std::vector<const TestSocket*>& sockets, int timeoutMs)
{
    std::vector<pollfd> fds;
    fds.reserve(sockets.size());
    for (const TestSocket* socket : sockets)
        fds.push_back({descriptor(socket->native()), POLLIN, 0});
    std::vector<bool> readable(sockets.size(), false);
    if (::poll(fds.data(), fds.size(), timeoutMs) > 0) {
        for (std::size_t i = 0; i < fds.size(); ++i)
            readable[i] = fds[i].revents != 0;
    }
    return readable;
}

std::size_t bytesWaiting(SocketHandle socket) noexcept
{
    int bytes = 0;
    return ::ioctl(descriptor(socket), FIONREAD, &bytes) == 0 && bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
}

TestSocket bindLoopback(std::uint16_t& port)
{
    // Close-on-exec is set as the socket is made, so a program started from another thread at that
    // moment cannot inherit it.
    TestSocket socket = socketOf(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid())
        fail("socket");
    // Port 0 lets the system choose. getsockname then writes the chosen port into the same
    // variable, so the port is read only after both calls.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(descriptor(socket.native()), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(descriptor(socket.native()), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        fail("bind");
    port = ntohs(address.sin_port);
    return socket;
}

// port_ is declared before socket_, so its initial 0 is in place before bindLoopback writes the
// real port through the reference. In the opposite order the 0 would overwrite that port.
LoopbackListener::LoopbackListener(int backlog) : socket_(bindLoopback(port_))
{
    if (::listen(descriptor(socket_.native()), backlog) != 0)
        fail("listen");
}

// A failed accept, including one cut short by a signal, gives an invalid socket, which the serving
// loop skips before it watches again.
TestSocket LoopbackListener::accept() noexcept
{
    return socketOf(::accept4(descriptor(socket_.native()), nullptr, nullptr, SOCK_CLOEXEC));
}

TestSocket connectLoopback(std::uint16_t port)
{
    TestSocket socket = socketOf(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid())
        fail("socket");
    const sockaddr_in address = loopback(port);
    // If this fails, the exception destroys the local socket, which closes its descriptor.
    if (::connect(descriptor(socket.native()), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        fail("connect");
    return socket;
}

std::thread threadWithoutSignals(std::function<void()> body)
{
    // The new thread inherits the mask of its creator, whose own mask is restored after.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    // Blocked before the thread exists; a mask set inside body would leave a moment in which the
    // new thread could take a signal.
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    std::thread thread(std::move(body));
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
}

// Pipes are left out: UBSan's type check probes memory through a pipe it opens and closes at
// once, in whichever thread meets a new dynamic type (a peer's thread as it starts), so a count
// taken meanwhile would see it. The client's descriptors are all sockets.
std::size_t openDescriptorCount()
{
    DIR* directory = ::opendir("/proc/self/fd");
    if (directory == nullptr)
        throw std::runtime_error("opendir /proc/self/fd: " + std::string(std::strerror(errno)));
    // The listing includes the descriptor that opendir itself holds, which is left out by its
    // number.
    const std::string own = std::to_string(::dirfd(directory));
    std::size_t count = 0;
    while (const dirent* entry = ::readdir(directory)) {
        if (entry->d_name[0] == '.' || entry->d_name == own)
            continue;
        // Link targets look like socket:[123] or pipe:[123]. readlinkat adds no terminating zero
        // and cuts off what does not fit, so the view is bounded by length, and the first five
        // characters are enough to tell a pipe.
        char target[64];
        const ssize_t length = ::readlinkat(::dirfd(directory), entry->d_name, target, sizeof target);
        // A descriptor closed since the listing was read is gone: not counted.
        if (length >= 0 && std::string_view(target, static_cast<std::size_t>(length)).substr(0, 5) != "pipe:")
            ++count;
    }
    ::closedir(directory);
    return count;
}

SocketSystem socketSystem() { return SocketSystem::Posix; }
