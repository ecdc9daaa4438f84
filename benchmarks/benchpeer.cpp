// The benchmarks' loopback peer and the plain-socket helpers of the bare loops.
#include "benchpeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace {

// A peer that nobody talks to for this long gives up, so that no benchmark hangs.
constexpr int IdleLimitMs = 60 * 1000;

// Reads errno as it stands when called, so the failing system call has to be the last one before
// it; the text only names the step.
[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

BenchPeer::BenchPeer(Serve serve) : serve_(std::move(serve))
{
    // The members are filled in before the thread starts, because run() reads the listener and the
    // pipe without any lock.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        fail("socket");
    // Port 0 lets the kernel pick a free port, which getsockname then reads back for port().
    sockaddr_in address = loopback(0);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 8) != 0)
        fail("bind");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0)
        fail("pipe");
    thread_ = std::thread([this] { run(); });
}

BenchPeer::~BenchPeer()
{
    // The byte is never read: the pipe merely has to turn readable to wake the poll in run(). The
    // join comes before the closes, so the thread never polls a descriptor that is already closed.
    const char stop = 1;
    (void)!::write(stopPipe_[1], &stop, 1);
    thread_.join();
    ::close(listener_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

void BenchPeer::run()
{
    for (;;) {
        pollfd events[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        const int ready = ::poll(events, 2, IdleLimitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        // A minute without a connection (0), a poll error or the stop pipe ends the thread for
        // good. The pipe is looked at before the listener, so a stop wins over a client still
        // waiting to be accepted.
        if (ready <= 0 || events[1].revents)
            return;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // The handler only borrows the descriptor; it is closed here whether the handler returns
        // or throws a std::exception.
        try {
            serve_(fd);
        } catch (const std::exception&) {
            // The client went away early; the benchmark reports its own failure.
        }
        ::close(fd);
    }
}

int connectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        fail("socket");
    const sockaddr_in address = loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        fail("connect");
    }
    return fd;
}

// Takes one byte per recv, so whatever follows the LF stays in the socket for the next reader.
// "4096\r\n" gives "4096"; an end of stream before the LF throws.
std::string readRequest(int fd)
{
    std::string request;
    char c = 0;
    while (request.size() < 256) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, IdleLimitMs) <= 0 || ::recv(fd, &c, 1, 0) != 1)
            throw std::runtime_error("no request");
        if (c == '\n')
            break;
        if (c != '\r')
            request += c;
    }
    return request;
}

void sendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // A send may take only part of the bytes, and the loop goes on with the rest. MSG_NOSIGNAL
        // turns a closed connection into an error, where SIGPIPE would end the process.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            fail("send");
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void drainUntilEnd(int fd)
{
    char scratch[65536];
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        // The limit starts afresh with each wait, so a slow but steady sender is drained to its
        // end.
        if (::poll(&readable, 1, IdleLimitMs) <= 0)
            return;
        const ssize_t received = ::recv(fd, scratch, sizeof scratch, 0);
        if (received == 0 || (received < 0 && errno != EINTR))
            return;
    }
}

std::string makeLine(std::size_t length)
{
    std::string line;
    // Written as i + 2 < length because length - 2 would wrap around for lengths below 2. A length
    // of 16 gives the letters a to n, then CR LF.
    for (std::size_t i = 0; i + 2 < length; ++i)
        line += static_cast<char>('a' + i % 26);
    return line + "\r\n";
}
