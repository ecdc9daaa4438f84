// The counting system-call seam of the tests and benchmarks: the real calls, counted, with
// injected failures and a resolver that never asks the system.
#pragma once

#include "systemcalls.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The calls of the seam, for counting and failing them.
enum class Call { Socket, ChoosePortAtConnect, PendingError, Bind, Connect, Poll, Recv, Send, Shutdown, Close, Lookup, Count };

class ScriptedSystemCalls : public SystemCalls {
public:
    // Every host name resolves to this address; without one, to 11001 (host not found).
    std::optional<Ipv4Address> resolvedAddress;
    // Each send takes at most this many bytes, as a full socket buffer would (0: no limit).
    std::size_t maxSendLength = 0;
    // The Windows Sockets code that pendingError reports as the connect's failure in
    // place of the socket's own when not 0, as after an interrupted connect whose attempt
    // then failed in the kernel.
    int reportedSocketError = 0;
    // The names given to lookupIpv4, in order.
    std::vector<std::string> lookedUpHosts;
    // The most bytes one recv has asked for.
    std::size_t largestRecvLength = 0;

    // After `skip` more calls of `call` that run normally, the next `times` fail with the
    // Windows Sockets code `error`. An injected connect 10004 (interrupted) and any injected
    // close failure run the real call first, as the kernel does: the connection attempt goes
    // on, the socket is gone. Every other injected failure replaces the call.
    void fail(Call call, int error, int times = 1, int skip = 0);

    // How many times `call` was made, injected failures included.
    int calls(Call call) const { return counts_[static_cast<std::size_t>(call)]; }
    // How many calls of every kind were made.
    int totalCalls() const;
    // Starts counting afresh, as a benchmark does before the part it measures.
    void resetCounts() { counts_ = {}; }
    // Sockets made through this object and not closed yet.
    std::size_t openSockets() const { return open_.size(); }

    // How a test knows that what a peer sent has reached the client, without a fixed wait:
    // waits until the one socket open through this object holds at least `bytes` not yet
    // read, or until its peer's close or reset has reached it. Nothing it does is counted.
    // False after `limit`, or when not exactly one socket is open.
    bool waitForArrival(std::size_t bytes, std::chrono::milliseconds limit = ArrivalLimit);
    // The same for the peer's close or reset, with nothing before it left unread.
    bool waitForEnd(std::chrono::milliseconds limit = ArrivalLimit);
    static constexpr std::chrono::milliseconds ArrivalLimit{5000};

    int socket(SocketHandle& socket) override;
    int choosePortAtConnect(SocketHandle socket) override;
    int pendingError(SocketHandle socket, int& failure) override;
    int bind(SocketHandle socket, const Ipv4Address& address, std::uint16_t port) override;
    int connect(SocketHandle socket, const Ipv4Address& address, std::uint16_t port, Blocking blocking) override;
    int poll(SocketHandle socket, Readiness readiness, int timeoutMs, bool& ready) override;
    int recv(SocketHandle socket, char* buffer, std::size_t length, Blocking blocking,
             std::size_t& received) override;
    int send(SocketHandle socket, const char* buffer, std::size_t length, Blocking blocking,
             std::size_t& sent) override;
    int shutdown(SocketHandle socket) override;
    int close(SocketHandle socket) override;
    int lookupIpv4(const std::string& host, Ipv4Address& address) override;

private:
    struct Failure {
        int error = 0;
        int times = 0;
        int skip = 0;
    };
    // Counts the call; the code to fail it with, or 0 to run it.
    int next(Call call);
    // Waits until the one open socket is readable with a number of bytes waiting that `enough` accepts.
    template <typename Enough>
    bool waitUntilReadable(std::chrono::milliseconds limit, Enough enough);

    std::array<int, static_cast<std::size_t>(Call::Count)> counts_{};
    std::array<std::vector<Failure>, static_cast<std::size_t>(Call::Count)> failures_{};
    std::set<SocketHandle> open_;
};
