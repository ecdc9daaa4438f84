// One loopback listener and one serving loop: the core of every peer of the tests and benchmarks.
//
// Which peer to use:
// - LoopbackPeer (loopbackpeer.h): a script for each connection (send, pause, wait for bytes or
//   for the end, read slowly, close, reset) and a record of what the client sent and how its
//   stream ended. For the channel and window tests that check bytes and endings exactly.
// - RefusingPort (loopbackpeer.h): a port of 127.0.0.1 where every connect is refused.
// - ServingPeer (servingpeer.h): one function serving every connection, with helpers that give
//   up within milliseconds of a stop. For soaks and fault tests that stream a lot or forever.
// - FullBacklog, DrippingPeer (stallingpeers.h): a listener that never lets a connect through,
//   and a peer whose blank lines keep a receive waiting. For the tests of waits and their limits.
// - BenchPeer (benchpeer.h): one function serving every connection, with plain blocking
//   helpers that never slice their waits. For the benchmarks.
// A new kind of peer is a small fixture on ServingLoop too, never a listener of its own.
#pragma once

#include "sockets.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Listens on 127.0.0.1 with an ephemeral port from construction, and serves connections one
// after another in its own thread. That thread blocks every signal, so that signals aimed at
// the process reach the test's thread. Each wait of the loop lasts at most SliceMs, so that a
// stop is noticed; a fixture's own waits should look at `stopping` as often. A fixture declares
// its loop after everything the loop serves with, so that the loop stops before those go.
class ServingLoop {
public:
    static constexpr int SliceMs = 10;

    // Serves one accepted connection. The loop closes it afterwards, unless serve has moved
    // it away to keep it open.
    using Serve = std::function<void(TestSocket& connection, const std::atomic<bool>& stopping)>;

    // Connections a fixture keeps open after serving them: the loop watches them with the
    // listener and calls `readable` with the index of each one that has something to read.
    struct Kept {
        std::function<std::vector<const TestSocket*>()> sockets;
        std::function<void(std::size_t index)> readable;
    };

    explicit ServingLoop(Serve serve, Kept kept = {}, int backlog = 16);
    // Stops: the connection being served sees `stopping`, and the thread is joined.
    ~ServingLoop();
    ServingLoop(const ServingLoop&) = delete;
    ServingLoop& operator=(const ServingLoop&) = delete;

    std::uint16_t port() const noexcept { return listener_.port(); }
    // The port as decimal text, as typed into a port box.
    std::string portText() const { return listener_.portText(); }

    // Waits until `count` connections have been served; false after `limit`.
    bool waitServed(std::size_t count, std::chrono::milliseconds limit);
    std::size_t served() const;
    // True from the moment the loop is told to stop.
    bool stopping() const noexcept { return stopping_; }

private:
    void run();

    Serve serve_;
    Kept kept_;
    LoopbackListener listener_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t served_ = 0;
    std::thread thread_;
};

// Starts a thread with every signal blocked, so that signals aimed at the process reach the test's thread.
std::thread threadWithoutSignals(std::function<void()> body);
