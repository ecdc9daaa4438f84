// The few socket calls of the test kit, in one place: loopback ports, connections and the
// bytes they carry. Every peer, test and benchmark reaches the network through these.
#pragma once

#include "systemcalls.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The system whose sockets the tests run on. Wine runs the Windows build on Linux, and its
// Windows Sockets give a few results that differ from Windows': a test of such a case
// checks each system's own result, never skips it.
enum class SocketSystem { Posix, Windows, Wine };
SocketSystem socketSystem();

// One expected result for each system, as a table of cases names them.
template <class T>
struct PerSystem {
    T posix;
    T windows;
    T wine;

    const T& here() const
    {
        switch (socketSystem()) {
        case SocketSystem::Windows:
            return windows;
        case SocketSystem::Wine:
            return wine;
        case SocketSystem::Posix:
            break;
        }
        return posix;
    }
};

// Whether a transfer waits for the other side when it cannot move a byte at once.
enum class IfNothing { Wait, Return };

// What a socket is waited on for.
enum class WaitFor { Reading, Writing };

// One socket of a fixture, closed when it goes. It keeps the system's sockets started
// while it lives, so that a peer works before and after any client.
class TestSocket {
public:
    TestSocket() = default;
    explicit TestSocket(SocketHandle socket) noexcept : socket_(socket) {}
    TestSocket(TestSocket&& other) noexcept : socket_(std::exchange(other.socket_, InvalidSocket)) {}
    TestSocket& operator=(TestSocket&& other) noexcept
    {
        if (this != &other) {
            close();
            socket_ = std::exchange(other.socket_, InvalidSocket);
        }
        return *this;
    }
    ~TestSocket() { close(); }

    bool valid() const noexcept { return socket_ != InvalidSocket; }
    // The system's socket, for the bare loops that measure what the system alone costs.
    SocketHandle native() const noexcept { return socket_; }

    void close() noexcept;
    // Abortive close: the other side gets RST instead of FIN.
    void reset() noexcept;
    // Ends the sending side (FIN); what the other side sends can still be read.
    void shutdownSending() noexcept;
    // Small writes leave at once instead of waiting to be joined.
    void setNoDelay() noexcept;
    // A small receive buffer makes the other side's writes back up sooner.
    void setReceiveBuffer(int bytes) noexcept;
    // A small send buffer (no longer tuned by the kernel) holds few bytes the other side has not read.
    void setSendBuffer(int bytes) noexcept;
    // The connection is gone at the TCP level: an RST came in after the other side's FIN.
    bool connectionClosed() const noexcept;

    // What one send or receive did: moved `bytes` (more than 0), could move nothing now
    // (Again, only with IfNothing::Return or after a signal), met the end of the stream
    // (receive only), or failed (the connection is reset or broken).
    enum class Outcome { Moved, Again, Ended, Failed };
    struct Transfer {
        Outcome outcome;
        std::size_t bytes;
    };
    // Never raises SIGPIPE: a reset connection fails the send.
    Transfer send(const char* bytes, std::size_t size, IfNothing ifNothing) noexcept;
    Transfer receive(char* buffer, std::size_t size, IfNothing ifNothing) noexcept;

    // Waits at most timeoutMs (-1: no limit); false when the time passed or a signal came.
    // The end of the stream and errors count as readable.
    bool waitReady(WaitFor what, int timeoutMs) const noexcept;

private:
    SocketsStarted started_; // before the socket, which it outlives
    SocketHandle socket_ = InvalidSocket;
};

// Which of the sockets have something to read, waiting at most timeoutMs for the first one.
std::vector<bool> readableAmong(const std::vector<const TestSocket*>& sockets, int timeoutMs);

// How many received bytes wait to be read on a socket of the kit's or of a client's (0 when
// the system cannot say).
std::size_t bytesWaiting(SocketHandle socket) noexcept;

// A new socket bound to 127.0.0.1 and an ephemeral port, not listening: connects to it are refused.
TestSocket bindLoopback(std::uint16_t& port);

// A socket listening on 127.0.0.1 and an ephemeral port from construction.
class LoopbackListener {
public:
    // backlog: how many connections may wait to be accepted (0 still leaves room for one).
    explicit LoopbackListener(int backlog = 16);

    std::uint16_t port() const noexcept { return port_; }
    // The port as decimal text, as typed into a port box.
    std::string portText() const { return std::to_string(port_); }
    const TestSocket& socket() const noexcept { return socket_; }

    // The next connection; waits for one. Invalid if accepting failed.
    TestSocket accept() noexcept;

private:
    std::uint16_t port_ = 0;
    TestSocket socket_;
};

// A connected socket to 127.0.0.1:port; throws if the connect fails.
TestSocket connectLoopback(std::uint16_t port);
