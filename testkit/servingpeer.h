// The soak and fault tests' peer: one function serves every connection.
#pragma once

#include "servingloop.h"
#include "sockets.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// What it adds to the serving loop: room for every connection a soak makes at once, and
// helpers for its function that give up within milliseconds of a stop. A connection's socket
// is closed when the function returns; the function should end soon after `stopping` turns
// true, as the helpers below do.
class ServingPeer {
public:
    using Serve = ServingLoop::Serve;

    explicit ServingPeer(Serve serve) : loop_(std::move(serve), {}, MostWaiting) {}

    std::uint16_t port() const noexcept { return loop_.port(); }
    std::string portText() const { return loop_.portText(); }

    // Waits until `count` connections have been served and closed; false after `limit`.
    bool waitServed(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        return loop_.waitServed(count, limit);
    }
    std::size_t served() const { return loop_.served(); }

private:
    // As many waiting connections as the system allows.
    static constexpr int MostWaiting = 4096;

    ServingLoop loop_;
};

// Waits until the socket is ready; false when stopping first.
bool waitReady(const TestSocket& socket, WaitFor what, const std::atomic<bool>& stopping);
// Sends all the bytes; false if the connection fails or the peer is stopping first.
bool sendAll(TestSocket& socket, const char* bytes, std::size_t size, const std::atomic<bool>& stopping);
// Reads until the client ends its stream or the connection fails; returns the bytes read.
std::size_t readToEnd(TestSocket& socket, const std::atomic<bool>& stopping);
