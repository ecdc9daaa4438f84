// The test kit's calls to Windows, every one here and nowhere else in the kit: Windows
// Sockets, threads (Windows has no signals to keep away from them), and the count of open handles.
#include "loopbackpeer.h"
#include "servingloop.h"
#include "sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

// Reads the calling thread's last socket error, so it has to run before any other Windows Sockets
// call can replace that code.
[[noreturn]] void fail(const char* what)
{
    throw std::runtime_error(std::string(what) + ": Windows Sockets error " + std::to_string(::WSAGetLastError()));
}

SOCKET handle(SocketHandle socket) { return static_cast<SOCKET>(socket); }

TestSocket socketOf(SOCKET socket)
{
    // The invalid value is translated by name, so nothing depends on how INVALID_SOCKET would come
    // out of the cast.
    return TestSocket(socket == INVALID_SOCKET ? InvalidSocket : static_cast<SocketHandle>(socket));
}

sockaddr_in loopback(std::uint16_t port)
{
    // The braces zero the padding too. Address and port are stored in network byte order: port
    // 8080, 0x1F90, lies in memory as the bytes 1F 90.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// send and recv take an int length. A size of 3221225472 is cut to 2147483647 instead of turning
// negative, and the caller learns from the count moved how much is left.
int callLength(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, std::numeric_limits<int>::max())); }

// Has to be given the result straight from send or recv, because a negative one is explained by
// the thread's last error.
TestSocket::Transfer outcomeOf(int result, bool receiving)
{
    if (result > 0)
        return {TestSocket::Outcome::Moved, static_cast<std::size_t>(result)};
    // Zero from recv means that the peer has ended its sending. Zero from send only means that
    // nothing moved.
    if (result == 0)
        return {receiving ? TestSocket::Outcome::Ended : TestSocket::Outcome::Again, 0};
    const int error = ::WSAGetLastError();
    if (error == WSAEWOULDBLOCK || error == WSAEINTR)
        return {TestSocket::Outcome::Again, 0};
    return {TestSocket::Outcome::Failed, 0};
}

// Windows has no per-call MSG_DONTWAIT: a transfer that must not wait looks first.
bool mayTransfer(SOCKET socket, SHORT events, IfNothing ifNothing)
{
    // Here the send or recv that follows does the waiting itself.
    if (ifNothing == IfNothing::Wait)
        return true;
    WSAPOLLFD entry{socket, events, 0};
    // WSAPoll also counts a hang-up or an error as an event, so the transfer then goes ahead and
    // reports the end or the failure itself.
    return ::WSAPoll(&entry, 1, 0) > 0;
}

} // namespace

void TestSocket::close() noexcept
{
    // The member is made invalid before the handle is closed, so a second close does nothing.
    // Windows may give the same handle value to a new socket, which a repeated closesocket would
    // hit.
    if (valid())
        ::closesocket(handle(std::exchange(socket_, InvalidSocket)));
}

void TestSocket::reset() noexcept
{
    // Lingering switched on with a time of 0 makes closesocket drop unsent data and send a reset
    // instead of an orderly end. It must be set before close().
    const linger abortive{1, 0};
    ::setsockopt(handle(socket_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive), sizeof abortive);
    close();
}

// Ends only this side's sending: the peer reads what is queued and then sees Ended, while this
// socket can still receive.
void TestSocket::shutdownSending() noexcept { ::shutdown(handle(socket_), SD_SEND); }

void TestSocket::setNoDelay() noexcept
{
    // TCP_NODELAY switches off Nagle's algorithm, so small writes are not held back to be joined
    // with later ones.
    const BOOL on = TRUE;
    ::setsockopt(handle(socket_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

void TestSocket::setReceiveBuffer(int bytes) noexcept
{
    ::setsockopt(handle(socket_), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

void TestSocket::setSendBuffer(int bytes) noexcept
{
    ::setsockopt(handle(socket_), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

bool TestSocket::connectionClosed() const noexcept
{
    // Windows shows no TCP state through its sockets everywhere: a send of no bytes moves
    // nothing and fails once a reset has come in.
    return ::send(handle(socket_), nullptr, 0, 0) == SOCKET_ERROR;
}

TestSocket::Transfer TestSocket::send(const char* bytes, std::size_t size, IfNothing ifNothing) noexcept
{
    if (!mayTransfer(handle(socket_), POLLWRNORM, ifNothing))
        return {Outcome::Again, 0};
    // May move fewer bytes than asked. The caller goes on from the returned count.
    return outcomeOf(::send(handle(socket_), bytes, callLength(size), 0), false);
}

TestSocket::Transfer TestSocket::receive(char* buffer, std::size_t size, IfNothing ifNothing) noexcept
{
    if (!mayTransfer(handle(socket_), POLLRDNORM, ifNothing))
        return {Outcome::Again, 0};
    return outcomeOf(::recv(handle(socket_), buffer, callLength(size), 0), true);
}

// A timeout of 0 only looks and a negative one waits without limit. True can also mean a hang-up
// or an error, so it does not promise bytes to read.
bool TestSocket::waitReady(WaitFor what, int timeoutMs) const noexcept
{
    // The choice yields an int, which the braces would refuse to narrow to SHORT without the cast.
    WSAPOLLFD ready{handle(socket_), static_cast<SHORT>(what == WaitFor::Reading ? POLLRDNORM : POLLWRNORM), 0};
    return ::WSAPoll(&ready, 1, timeoutMs) > 0;
}

// The answer at index i belongs to sockets[i], as the entries are built in the same order. The
// pointers must not be null.
std::vector<bool> readableAmong(const std::vector<const TestSocket*>& sockets, int timeoutMs)
{
    std::vector<WSAPOLLFD> entries;
    entries.reserve(sockets.size());
    for (const TestSocket* socket : sockets)
        entries.push_back({handle(socket->native()), POLLRDNORM, 0});
    std::vector<bool> readable(sockets.size(), false);
    // A negative timeout is raised to 0 before the cast: -1 as a DWORD is 0xFFFFFFFF, which Sleep
    // takes as INFINITE, and no socket could end that wait.
    if (entries.empty()) {
        // WSAPoll refuses an empty set: wait as poll would.
        ::Sleep(static_cast<DWORD>(std::max(timeoutMs, 0)));
        return readable;
    }
    // On a timeout or a failed poll every answer stays false. Otherwise a hang-up or an error
    // counts as readable too, since a receive would return at once.
    if (::WSAPoll(entries.data(), static_cast<ULONG>(entries.size()), timeoutMs) > 0) {
        for (std::size_t i = 0; i < entries.size(); ++i)
            readable[i] = entries[i].revents != 0;
    }
    return readable;
}

// A failed query gives 0 as well, so 0 alone does not prove the socket empty.
std::size_t bytesWaiting(SocketHandle socket) noexcept
{
    u_long bytes = 0;
    return ::ioctlsocket(handle(socket), FIONREAD, &bytes) == 0 ? static_cast<std::size_t>(bytes) : 0;
}

TestSocket bindLoopback(std::uint16_t& port)
{
    TestSocket socket;
    // The handle is not inherited, so a child process cannot keep the connection open after the
    // test closes its end.
    socket = socketOf(::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
    if (!socket.valid())
        fail("socket");
    // Port 0 lets Windows pick a free port. getsockname then overwrites the address with the one
    // really bound, and port is set only after both calls succeed.
    sockaddr_in address = loopback(0);
    int length = sizeof address;
    if (::bind(handle(socket.native()), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(handle(socket.native()), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        fail("bind");
    port = ntohs(address.sin_port);
    return socket;
}

// Binding fills port_ while socket_ is being initialised. Connections are taken only from listen
// on.
LoopbackListener::LoopbackListener(int backlog) : socket_(bindLoopback(port_))
{
    if (::listen(handle(socket_.native()), backlog) != 0)
        fail("listen");
}

// Waits for a connection. A failure comes back as an invalid socket, not as an exception.
TestSocket LoopbackListener::accept() noexcept
{
    return socketOf(::accept(handle(socket_.native()), nullptr, nullptr));
}

// Returns once the listener's backlog has taken the connection, so one thread can connect first
// and accept afterwards.
TestSocket connectLoopback(std::uint16_t port)
{
    TestSocket socket;
    socket = socketOf(::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
    if (!socket.valid())
        fail("socket");
    const sockaddr_in address = loopback(port);
    if (::connect(handle(socket.native()), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        fail("connect");
    return socket;
}

// The caller must join or detach the thread: destroying a joinable std::thread ends the program.
std::thread threadWithoutSignals(std::function<void()> body) { return std::thread(std::move(body)); }

// Counts the process's handles of every kind, not sockets alone, so a count means something only
// against an earlier one.
std::size_t openDescriptorCount()
{
    DWORD count = 0;
    if (!::GetProcessHandleCount(::GetCurrentProcess(), &count))
        throw std::runtime_error("GetProcessHandleCount: error " + std::to_string(::GetLastError()));
    return count;
}

// Wine's ntdll has an export that Windows' lacks.
SocketSystem socketSystem()
{
    // Worked out once, on the first call. GetModuleHandleW takes no reference on the module, so
    // there is nothing to release.
    static const SocketSystem system = [] {
        const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr ? SocketSystem::Wine
                                                                                           : SocketSystem::Windows;
    }();
    return system;
}
