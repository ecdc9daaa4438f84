// The one seam between the channel and the operating system: every socket call and the
// host name look-up go through it, so that tests can count or fail them. Its two
// implementations (POSIX sockets, Windows Sockets 2) are the only code that differs between
// the systems.
#pragma once

#include "ipv4.h"

#include <cstddef>
#include <cstdint>
#include <string>

// A socket of the system: a descriptor on POSIX, a SOCKET (64 bits on Win64) on Windows.
using SocketHandle = std::uintptr_t;
inline constexpr SocketHandle InvalidSocket = ~SocketHandle{0};

// What poll waits for.
enum class Readiness {
    Readable, // data, the end of the stream or an error to read
    Writable, // room to send, or the outcome of a connect
};

// Whether a call may wait: for data to receive, room to send, or a connection to be made.
enum class Blocking { Wait, DontWait };

// Every call returns 0 on success, or the failure's Windows Sockets code (WSAECONNREFUSED
// is 10061 on every system): on Windows as the system reports it, on POSIX mapped once from
// errno inside the seam. An interrupted call fails with 10004 (WSAEINTR).
class SystemCalls {
public:
    virtual ~SystemCalls() = default;

    // A blocking TCP/IPv4 socket that child processes do not inherit.
    virtual int socket(SocketHandle& socket);
    // Asks that a bind to port 0 leave the choice of the local port to connect, so that
    // ports held by closed connections can be reused towards other peers.
    virtual int choosePortAtConnect(SocketHandle socket);
    // The failure the socket holds (0: none), as a connect that went on after being
    // interrupted leaves it.
    virtual int pendingError(SocketHandle socket, int& failure);
    virtual int bind(SocketHandle socket, const Ipv4Address& address, std::uint16_t port);
    // Blocking::DontWait fails with 10035 (WSAEWOULDBLOCK) while the connection is being made:
    // poll for Writable tells when it is, pendingError how it ended.
    virtual int connect(SocketHandle socket, const Ipv4Address& address, std::uint16_t port, Blocking blocking);
    // Waits at most timeoutMs (-1: no limit) until the socket is ready; ready says whether it is.
    // Hang-ups and errors count as ready.
    virtual int poll(SocketHandle socket, Readiness readiness, int timeoutMs, bool& ready);
    // received is 0 at the end of the stream. Blocking::DontWait fails with 10035
    // (WSAEWOULDBLOCK) when there is nothing to read.
    virtual int recv(SocketHandle socket, char* buffer, std::size_t length, Blocking blocking,
                     std::size_t& received);
    // Never raises a signal: a reset peer fails the send instead. Blocking::DontWait takes what
    // fits now and fails with 10035 (WSAEWOULDBLOCK) when nothing does.
    virtual int send(SocketHandle socket, const char* buffer, std::size_t length, Blocking blocking,
                     std::size_t& sent);
    // Ends the sending side: the peer sees the end of the stream.
    virtual int shutdown(SocketHandle socket);
    // The socket is gone afterwards even when this fails.
    virtual int close(SocketHandle socket);

    // The first IPv4 address of a host name (11001, WSAHOST_NOT_FOUND, for an unknown name).
    virtual int lookupIpv4(const std::string& host, Ipv4Address& address);

    // The process-wide real system.
    static SystemCalls& system();
};

// Keeps the system's sockets started while it lives: on Windows the first one alive starts
// Windows Sockets 2.2 (WSAStartup), the last one stops it (WSACleanup); nothing on POSIX.
// Each TCP client holds one, and so does any code that uses sockets without a client.
class SocketsStarted {
public:
    SocketsStarted();
    ~SocketsStarted();
    SocketsStarted(const SocketsStarted&) = delete;
    SocketsStarted& operator=(const SocketsStarted&) = delete;
};
