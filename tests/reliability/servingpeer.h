// A loopback peer for the soak and fault tests: each accepted connection runs one function.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Listens on 127.0.0.1 with an ephemeral port and serves connections one after another
// in its own thread, which blocks every signal so that signals aimed at the process reach
// the test's thread. A connection's socket is closed when its function returns; the
// function should end soon after `stopping` turns true, as the helpers below do.
class ServingPeer {
public:
    using Serve = std::function<void(int fd, const std::atomic<bool>& stopping)>;

    explicit ServingPeer(Serve serve);
    ~ServingPeer();
    ServingPeer(const ServingPeer&) = delete;
    ServingPeer& operator=(const ServingPeer&) = delete;

    std::uint16_t port() const noexcept { return port_; }
    std::string portText() const { return std::to_string(port_); }

    // Waits until `count` connections have been served and closed; false after `limit`.
    bool waitServed(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30));
    std::size_t served() const;

private:
    void run();

    Serve serve_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t served_ = 0;
    std::thread thread_;
};

// Starts a thread with every signal blocked, so that signals aimed at the process reach the test's thread.
std::thread threadWithoutSignals(std::function<void()> body);

// Waits until the socket is ready for `events` (POLLIN, POLLOUT); false when stopping first.
bool waitReady(int fd, short events, const std::atomic<bool>& stopping);
// Sends all the bytes; false if the connection fails or the peer is stopping first.
bool sendAll(int fd, const char* bytes, std::size_t size, const std::atomic<bool>& stopping);

// Reads until the client ends its stream or the connection fails; returns the bytes read.
std::size_t readToEnd(int fd, const std::atomic<bool>& stopping);
