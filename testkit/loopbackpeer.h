// A scripted TCP peer on 127.0.0.1 for the channel and window tests, and a refusing port.
#pragma once

#include "servingloop.h"
#include "sockets.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

// How long any wait of the peer, or of a test on the peer, may last.
inline constexpr std::chrono::milliseconds PeerWaitLimit{5000};

// What the peer does on one connection, in order. Built by chaining:
// PeerScript().send("a\r\n").pause(150ms).close()
class PeerScript {
public:
    // Sends the bytes (waiting while the client's window is full).
    PeerScript& send(std::string bytes);
    // Does nothing for that long; what the client sends meanwhile waits in the kernel.
    PeerScript& pause(std::chrono::milliseconds duration);
    // Reads until this connection has received `total` bytes in all.
    PeerScript& waitForBytes(std::size_t total);
    // Reads until the client ends its stream (end of stream or reset).
    PeerScript& waitForEnd();
    // Reads until `total` bytes in all, in small pieces with pauses, so that the client's writes back up.
    PeerScript& readSlowly(std::size_t total);
    // Orderly close: sends FIN; what the client sends afterwards is still recorded.
    PeerScript& close();
    // Abortive close: SO_LINGER 0 then close, so the client gets RST.
    PeerScript& reset();

    struct Send { std::string bytes; };
    struct Pause { std::chrono::milliseconds duration; };
    struct WaitForBytes { std::size_t total; };
    struct WaitForEnd {};
    struct ReadSlowly { std::size_t total; };
    struct Close {};
    struct Reset {};
    using Action = std::variant<Send, Pause, WaitForBytes, WaitForEnd, ReadSlowly, Close, Reset>;

    const std::vector<Action>& actions() const noexcept { return actions_; }

private:
    std::vector<Action> actions_;
};

// What the peer saw on one connection.
struct PeerConnection {
    std::string received;     // every byte the client sent, in order
    bool endOfStream = false; // the client shut down its sending side (FIN)
    bool reset = false;       // the client reset the connection (RST), possibly after its FIN
    bool scriptDone = false;  // the script ran to its end
    bool timedOut = false;    // a wait of the script passed PeerWaitLimit and the script stopped
};

// What it adds to the serving loop: runs scripts[i] on the i-th connection (an empty script
// past the last) and records what each connection sees. When a script ends the connection
// stays open and is still recorded. The destructor stops the thread and closes every socket.
class LoopbackPeer {
public:
    explicit LoopbackPeer(std::vector<PeerScript> scripts = {});
    explicit LoopbackPeer(PeerScript script);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    // The listening port.
    std::uint16_t port() const noexcept { return loop_.port(); }
    // The port as decimal text, as typed into a port box.
    std::string portText() const { return loop_.portText(); }

    // Waits until every given script has run to its end; false after `limit`.
    bool waitUntilDone(std::chrono::milliseconds limit = PeerWaitLimit);
    // Waits until the index-th connection has received `total` bytes; false after `limit`.
    bool waitForReceived(std::size_t index, std::size_t total,
                         std::chrono::milliseconds limit = PeerWaitLimit);
    // Waits until the client has ended the index-th connection, by its FIN or a reset (the
    // connection need not be accepted yet), and returns what the connection saw; after
    // `limit`, what it has seen so far.
    PeerConnection waitUntilEnded(std::size_t index, std::chrono::milliseconds limit = PeerWaitLimit) const;
    // A copy of what the index-th connection has seen so far (empty if not accepted yet).
    PeerConnection connection(std::size_t index) const;
    // How many connections have been accepted.
    std::size_t connectionCount() const;

private:
    struct Live;
    void serve(TestSocket& connection);
    void runScript(Live& live, const PeerScript& script);
    bool readInto(Live& live, std::chrono::steady_clock::time_point deadline, std::size_t limit);
    void noteEnd(Live& live);
    void noteReset(Live& live);
    bool sleepFor(std::chrono::milliseconds duration);
    bool stopping() const noexcept { return loop_.stopping(); }
    std::vector<const TestSocket*> keptSockets();

    std::vector<PeerScript> scripts_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<PeerConnection> connections_;
    std::vector<Live> kept_; // connections whose script has ended, still recorded; the loop's thread only
    ServingLoop loop_; // last: it stops before what it serves with goes
};

// A loopback port where nothing listens: a socket is bound to it but never listens, so a
// connection attempt is refused and no other program can take the port meanwhile.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    // The refusing port.
    std::uint16_t port() const noexcept { return port_; }
    // The port as decimal text, as typed into a port box.
    std::string portText() const { return std::to_string(port_); }

private:
    std::uint16_t port_ = 0;
    TestSocket socket_;
};

// How many descriptors the process has open (the entries of /proc/self/fd but its pipes, which
// the sanitizers open and close in any thread; on Windows, its handles).
std::size_t openDescriptorCount();
