// Owns one socket, so that no path out of an operation leaks it, and closes it in order.
#pragma once

#include "systemcalls.h"

#include <cstddef>
#include <utility>

// Before a socket closes, its unread input is discarded, at most this many reads of this
// much each: a close with unread input would be a reset, which can destroy the last line sent.
inline constexpr int DiscardReads = 256;
inline constexpr std::size_t DiscardReadSize = 32768;

// The orderly close: shuts the sending side down (the peer sees the end of the stream),
// discards the unread input and closes the socket. Failures are ignored: the socket is gone
// afterwards either way. It asks for no memory and makes only those three calls, so a signal
// handler or the console's control thread may use it.
void closeGracefully(SystemCalls& system, SocketHandle socket) noexcept;

class Descriptor {
public:
    Descriptor() = default;
    Descriptor(SystemCalls& system, SocketHandle socket) noexcept : system_(&system), socket_(socket) {}
    Descriptor(Descriptor&& other) noexcept
        : system_(other.system_), socket_(std::exchange(other.socket_, InvalidSocket)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            system_ = other.system_;
            socket_ = std::exchange(other.socket_, InvalidSocket);
        }
        return *this;
    }
    ~Descriptor() { reset(); }

    SocketHandle get() const noexcept { return socket_; }
    bool valid() const noexcept { return socket_ != InvalidSocket; }
    // Closes the socket; a failed close is not retried, the socket is gone either way.
    void reset() noexcept;
    // Closes the socket in order, as closeGracefully does.
    void closeGracefully() noexcept;

private:
    SystemCalls* system_ = nullptr;
    SocketHandle socket_ = InvalidSocket;
};
