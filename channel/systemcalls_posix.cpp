// The real system behind the seam on POSIX: each failure's errno is mapped here, once, to
// its Windows Sockets code.
#include "systemcalls.h"

#include "errnocodes.h"
#include "systemcalls_common.h"

#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int fd(SocketHandle socket) { return static_cast<int>(socket); }

// 0 when the call succeeded, the code of errno when it failed.
int outcome(int result) { return result == 0 ? 0 : socketErrorFromErrno(errno); }

} // namespace

int SystemCalls::socket(SocketHandle& socket)
{
    const int result = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (result < 0) {
        socket = InvalidSocket;
        return socketErrorFromErrno(errno);
    }
    socket = static_cast<SocketHandle>(result);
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
    failure = error == 0 ? 0 : socketErrorFromErrno(error);
    return 0;
}

int SystemCalls::bind(SocketHandle socket, const Ipv4Address& address, std::uint16_t port)
{
    const sockaddr_in in = socketAddress(address, port);
    return outcome(::bind(fd(socket), reinterpret_cast<const sockaddr*>(&in), sizeof in));
}

int SystemCalls::connect(SocketHandle socket, const Ipv4Address& address, std::uint16_t port)
{
    const sockaddr_in in = socketAddress(address, port);
    return outcome(::connect(fd(socket), reinterpret_cast<const sockaddr*>(&in), sizeof in));
}

int SystemCalls::poll(SocketHandle socket, Readiness readiness, int timeoutMs, bool& ready)
{
    pollfd entry{fd(socket), static_cast<short>(readiness == Readiness::Readable ? POLLIN : POLLOUT), 0};
    const int result = ::poll(&entry, 1, timeoutMs);
    ready = result > 0;
    return result < 0 ? socketErrorFromErrno(errno) : 0;
}

int SystemCalls::recv(SocketHandle socket, char* buffer, std::size_t length, Blocking blocking,
                      std::size_t& received)
{
    const ssize_t result = ::recv(fd(socket), buffer, length, blocking == Blocking::DontWait ? MSG_DONTWAIT : 0);
    received = result > 0 ? static_cast<std::size_t>(result) : 0;
    return result < 0 ? socketErrorFromErrno(errno) : 0;
}

int SystemCalls::send(SocketHandle socket, const char* buffer, std::size_t length, std::size_t& sent)
{
    // MSG_NOSIGNAL: a reset peer fails the send rather than ending the process with SIGPIPE.
    const ssize_t result = ::send(fd(socket), buffer, length, MSG_NOSIGNAL);
    sent = result > 0 ? static_cast<std::size_t>(result) : 0;
    return result < 0 ? socketErrorFromErrno(errno) : 0;
}

int SystemCalls::shutdown(SocketHandle socket) { return outcome(::shutdown(fd(socket), SHUT_WR)); }

int SystemCalls::close(SocketHandle socket) { return outcome(::close(fd(socket))); }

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
