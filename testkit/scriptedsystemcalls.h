// The counting system-call seam of the tests and benchmarks: the real calls, counted, with
// injected failures and a resolver that never asks the system.
#pragma once

#include "systemcalls.h"

#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The calls of the seam, for counting and failing them.
enum class Call { Socket, Setsockopt, Getsockopt, Bind, Connect, Poll, Recv, Send, Shutdown, Close, Lookup, Count };

class ScriptedSystemCalls : public SystemCalls {
public:
    // Every host name resolves to this address; without one, to EAI_NONAME (host not found).
    std::optional<Ipv4Address> resolvedAddress;
    // Each send takes at most this many bytes, as a full socket buffer would (0: no limit).
    std::size_t maxSendLength = 0;
    // The names given to lookupIpv4, in order.
    std::vector<std::string> lookedUpHosts;

    // After `skip` more calls of `call` that run normally, the next `times` fail with `error`
    // (an errno value; for Call::Lookup a getaddrinfo() code). An injected connect EINTR and
    // any injected close failure run the real call first, as the kernel does: the connection
    // attempt goes on, the descriptor is gone. Every other injected failure replaces the call.
    void fail(Call call, int error, int times = 1, int skip = 0);

    // How many times `call` was made, injected failures included.
    int calls(Call call) const { return counts_[static_cast<std::size_t>(call)]; }
    // How many calls of every kind were made.
    int totalCalls() const;
    // Starts counting afresh, as a benchmark does before the part it measures.
    void resetCounts() { counts_ = {}; }
    // Sockets made through this object and not closed yet.
    std::size_t openSockets() const { return open_.size(); }

    int socket(int domain, int type, int protocol) override;
    int setsockopt(int fd, int level, int name, const void* value, socklen_t length) override;
    int getsockopt(int fd, int level, int name, void* value, socklen_t* length) override;
    int bind(int fd, const sockaddr* address, socklen_t length) override;
    int connect(int fd, const sockaddr* address, socklen_t length) override;
    int poll(pollfd* fds, nfds_t count, int timeoutMs) override;
    ssize_t recv(int fd, void* buffer, size_t length, int flags) override;
    ssize_t send(int fd, const void* buffer, size_t length, int flags) override;
    int shutdown(int fd, int how) override;
    int close(int fd) override;
    int lookupIpv4(const std::string& host, Ipv4Address& address) override;

private:
    struct Failure {
        int error = 0;
        int times = 0;
        int skip = 0;
    };
    // Counts the call; the errno to fail it with, or 0 to run it.
    int next(Call call);

    std::array<int, static_cast<std::size_t>(Call::Count)> counts_{};
    std::array<std::vector<Failure>, static_cast<std::size_t>(Call::Count)> failures_{};
    std::set<int> open_;
};
