// The real system behind the seam on Windows: Windows Sockets 2, whose error codes are
// already those the channel speaks.
#include "systemcalls.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>

// After the system's socket headers, which it builds on.
#include "opensockets.h"
#include "systemcalls_common.h"

namespace {

// Lets a connect choose the local port of an explicitly bound socket (ws2def.h, Windows 10).
constexpr int ReuseUnicastPort = 0x3007;

SOCKET handle(SocketHandle socket) { return static_cast<SOCKET>(socket); }

// 0 when the call succeeded, the code of the calling thread's last error when it failed.
int outcome(int result) { return result == 0 ? 0 : ::WSAGetLastError(); }

// One call moves at most this much, the largest length an int can carry.
int callLength(std::size_t length)
{
    return static_cast<int>(std::min<std::size_t>(length, std::numeric_limits<int>::max()));
}

// Runs one call on the socket switched to non-blocking, then switches it back: Windows has no
// per-call flag. The call's failure is kept across the switch, which would replace it.
template <typename Call>
int withoutWaiting(SOCKET socket, Call call)
{
    u_long on = 1;
    if (::ioctlsocket(socket, FIONBIO, &on) != 0)
        return ::WSAGetLastError();
    const int result = call();
    const int error = result == SOCKET_ERROR ? ::WSAGetLastError() : 0;
    u_long off = 0;
    if (::ioctlsocket(socket, FIONBIO, &off) != 0)
        return ::WSAGetLastError();
    return error;
}

} // namespace

int SystemCalls::socket(SocketHandle& socket)
{
    const SOCKET result = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (result == INVALID_SOCKET) {
        socket = InvalidSocket;
        return ::WSAGetLastError();
    }
    socket = static_cast<SocketHandle>(result);
    noteSocketOpen(socket);
    return 0;
}

int SystemCalls::choosePortAtConnect(SocketHandle socket)
{
    const DWORD on = 1;
    return outcome(::setsockopt(handle(socket), SOL_SOCKET, ReuseUnicastPort, reinterpret_cast<const char*>(&on),
                                sizeof on));
}

int SystemCalls::pendingError(SocketHandle socket, int& failure)
{
    int error = 0;
    int length = sizeof error;
    if (::getsockopt(handle(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
        return ::WSAGetLastError();
    failure = error;
    return 0;
}

int SystemCalls::bind(SocketHandle socket, const Ipv4Address& address, std::uint16_t port)
{
    const sockaddr_in in = socketAddress(address, port);
    return outcome(::bind(handle(socket), reinterpret_cast<const sockaddr*>(&in), sizeof in));
}

int SystemCalls::connect(SocketHandle socket, const Ipv4Address& address, std::uint16_t port, Blocking blocking)
{
    const sockaddr_in in = socketAddress(address, port);
    const auto call = [&] { return ::connect(handle(socket), reinterpret_cast<const sockaddr*>(&in), sizeof in); };
    if (blocking == Blocking::Wait)
        return outcome(call());
    // The connection goes on being made with the socket blocking again, as its sends and
    // receives expect.
    return withoutWaiting(handle(socket), call);
}

int SystemCalls::poll(SocketHandle socket, Readiness readiness, int timeoutMs, bool& ready)
{
    if (readiness == Readiness::Writable) {
        // select rather than WSAPoll, which on some Windows versions never reports a connect
        // that failed: a failed connect is in the exception set.
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(handle(socket), &writable);
        FD_SET(handle(socket), &failed);
        timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        const int result = ::select(0, nullptr, &writable, &failed, timeoutMs < 0 ? nullptr : &limit);
        ready = result > 0;
        return result == SOCKET_ERROR ? ::WSAGetLastError() : 0;
    }
    WSAPOLLFD entry{handle(socket), POLLRDNORM, 0};
    const int result = ::WSAPoll(&entry, 1, timeoutMs);
    ready = result > 0;
    return result == SOCKET_ERROR ? ::WSAGetLastError() : 0;
}

int SystemCalls::recv(SocketHandle socket, char* buffer, std::size_t length, Blocking blocking,
                      std::size_t& received)
{
    received = 0;
    if (blocking == Blocking::DontWait) {
        // Windows has no per-call MSG_DONTWAIT: look first, and read only what is there.
        bool ready = false;
        if (const int error = poll(socket, Readiness::Readable, 0, ready))
            return error;
        if (!ready)
            return WSAEWOULDBLOCK;
    }
    const int result = ::recv(handle(socket), buffer, callLength(length), 0);
    if (result == SOCKET_ERROR)
        return ::WSAGetLastError();
    received = static_cast<std::size_t>(result);
    return 0;
}

int SystemCalls::send(SocketHandle socket, const char* buffer, std::size_t length, Blocking blocking,
                      std::size_t& sent)
{
    sent = 0;
    int result = 0;
    const auto call = [&] { return result = ::send(handle(socket), buffer, callLength(length), 0); };
    if (blocking == Blocking::Wait) {
        if (call() == SOCKET_ERROR)
            return ::WSAGetLastError();
    } else if (const int error = withoutWaiting(handle(socket), call)) {
        return error;
    }
    sent = result > 0 ? static_cast<std::size_t>(result) : 0;
    return 0;
}

int SystemCalls::shutdown(SocketHandle socket) { return outcome(::shutdown(handle(socket), SD_SEND)); }

int SystemCalls::close(SocketHandle socket)
{
    noteSocketClosing(socket);
    return outcome(::closesocket(handle(socket)));
}

int SystemCalls::lookupIpv4(const std::string& host, Ipv4Address& address)
{
    // The name is in the system's code page, Windows-1252 where the program is used.
    // getaddrinfo's result is already a Windows Sockets code.
    return lookupFirstIpv4(host, address, [](int result) { return result; });
}

SystemCalls& SystemCalls::system()
{
    static SystemCalls real;
    return real;
}

namespace {

std::mutex startMutex;
int holders = 0;
bool started = false; // WSAStartup succeeded, so WSACleanup is owed

} // namespace

// Should the start fail, every socket call fails with 10093 (WSANOTINITIALISED) and a
// connect reports that no socket could be allocated.
SocketsStarted::SocketsStarted()
{
    const std::lock_guard lock(startMutex);
    if (holders++ == 0) {
        WSADATA data{};
        started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
}

SocketsStarted::~SocketsStarted()
{
    const std::lock_guard lock(startMutex);
    if (--holders == 0 && std::exchange(started, false))
        ::WSACleanup();
}
