// The real system behind the seam on POSIX: each failure's errno is mapped here, once, to
// its Windows Sockets code.
#include "systemcalls.h"

#include "errnocodes.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int fd(SocketHandle socket) { return static_cast<int>(socket); }

// 0 when the call succeeded, the code of errno when it failed.
int outcome(int result) { return result == 0 ? 0 : socketErrorFromErrno(errno); }

sockaddr_in socketAddress(const Ipv4Address& address, std::uint16_t port)
{
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    std::memcpy(&in.sin_addr, address.data(), address.size());
    return in;
}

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

int SystemCalls::setsockopt(SocketHandle socket)
{
    const int on = 1;
    return outcome(::setsockopt(fd(socket), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on));
}

int SystemCalls::getsockopt(SocketHandle socket, int& pendingError)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return socketErrorFromErrno(errno);
    pendingError = error == 0 ? 0 : socketErrorFromErrno(error);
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
    // A name with a NUL in it would be looked up as its first part only.
    if (host.find('\0') != std::string::npos)
        return socketErrorFromLookup(EAI_NONAME, 0);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    if (const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &results))
        return socketErrorFromLookup(result, errno);
    int result = socketErrorFromLookup(EAI_NODATA, 0);
    for (const addrinfo* entry = results; entry; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            std::memcpy(address.data(), &in->sin_addr, address.size());
            result = 0;
            break;
        }
    }
    ::freeaddrinfo(results);
    return result;
}

SystemCalls& SystemCalls::system()
{
    static SystemCalls real;
    return real;
}

// POSIX sockets need no start.
SocketsStarted::SocketsStarted() = default;
SocketsStarted::~SocketsStarted() = default;
