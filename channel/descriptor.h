// Owns one socket, so that no path out of an operation leaks it.
#pragma once

#include "systemcalls.h"

#include <utility>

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

private:
    SystemCalls* system_ = nullptr;
    SocketHandle socket_ = InvalidSocket;
};
