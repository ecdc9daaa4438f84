// A loopback peer for benchmarks: a thread with a listening socket on 127.0.0.1 that
// serves each connection it accepts, one after another, with the benchmark's handler.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

class BenchPeer {
public:
    using Serve = std::function<void(int fd)>;
    explicit BenchPeer(Serve serve);
    // Stops accepting; waits for the connection being served to end.
    ~BenchPeer();
    BenchPeer(const BenchPeer&) = delete;
    BenchPeer& operator=(const BenchPeer&) = delete;

    int port() const noexcept { return port_; }

private:
    void run();

    Serve serve_;
    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
};

// A connected plain socket to 127.0.0.1:port, for the bare loops.
int connectLoopback(int port);
// The first line the other side sends, without its CR LF (at most 256 bytes).
std::string readRequest(int fd);
// Sends every byte, or throws.
void sendAll(int fd, std::string_view bytes);
// Reads and drops everything until the other side ends its stream (or a minute passes).
void drainUntilEnd(int fd);
// A line of `length` bytes on the wire, CR LF included.
std::string makeLine(std::size_t length);
