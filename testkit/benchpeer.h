// The benchmarks' peer: one function serves every connection, with plain blocking helpers.
#pragma once

#include "servingloop.h"
#include "sockets.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// What it adds to the serving loop: a function that fails when the client goes away early
// (the benchmark reports its own failure), and helpers that wait in one call, not in slices,
// so that the peer's own wake-ups do not weigh on the figures.
class BenchPeer {
public:
    using Serve = std::function<void(TestSocket& connection)>;

    explicit BenchPeer(Serve serve);

    std::uint16_t port() const noexcept { return loop_.port(); }

private:
    ServingLoop loop_;
};

// The first line the other side sends, without its CR LF (at most 256 bytes).
std::string readRequest(TestSocket& socket);
// Sends every byte, or throws.
void sendAll(TestSocket& socket, std::string_view bytes);
// Reads and drops everything until the other side ends its stream (or a minute passes).
void drainUntilEnd(TestSocket& socket);
// A line of `length` bytes on the wire, CR LF included.
std::string makeLine(std::size_t length);
