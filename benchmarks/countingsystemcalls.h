// The real system behind the channel's seam, counting every call that passes through it.
#pragma once

#include "systemcalls.h"

// Each override adds to one counter and then passes its arguments unchanged to the base class, so
// a call that fails is counted too. As the forwarded call comes last, its result and errno reach
// the caller untouched. Polls, receives and sends have their own counters, and the remaining calls
// share one. The counters are plain numbers without a lock, so the calls and the reading of the
// counts belong on one thread.
class CountingSystemCalls : public SystemCalls {
public:
    long polls = 0;
    long receives = 0;
    long sends = 0;
    long others = 0;

    long total() const noexcept { return polls + receives + sends + others; }
    // Called after the set-up, this leaves connecting out of the figures: one poll and one recv
    // afterwards make total() 2.
    void resetCounts() noexcept { polls = receives = sends = others = 0; }

    int socket(int domain, int type, int protocol) override
    {
        ++others;
        return SystemCalls::socket(domain, type, protocol);
    }
    int setsockopt(int fd, int level, int name, const void* value, socklen_t length) override
    {
        ++others;
        return SystemCalls::setsockopt(fd, level, name, value, length);
    }
    int getsockopt(int fd, int level, int name, void* value, socklen_t* length) override
    {
        ++others;
        return SystemCalls::getsockopt(fd, level, name, value, length);
    }
    int bind(int fd, const sockaddr* address, socklen_t length) override
    {
        ++others;
        return SystemCalls::bind(fd, address, length);
    }
    int connect(int fd, const sockaddr* address, socklen_t length) override
    {
        ++others;
        return SystemCalls::connect(fd, address, length);
    }
    int poll(pollfd* fds, nfds_t count, int timeoutMs) override
    {
        ++polls;
        return SystemCalls::poll(fds, count, timeoutMs);
    }
    ssize_t recv(int fd, void* buffer, size_t length, int flags) override
    {
        ++receives;
        return SystemCalls::recv(fd, buffer, length, flags);
    }
    ssize_t send(int fd, const void* buffer, size_t length, int flags) override
    {
        ++sends;
        return SystemCalls::send(fd, buffer, length, flags);
    }
    int shutdown(int fd, int how) override
    {
        ++others;
        return SystemCalls::shutdown(fd, how);
    }
    int close(int fd) override
    {
        ++others;
        return SystemCalls::close(fd);
    }
    int lookupIpv4(const std::string& host, Ipv4Address& address) override
    {
        // Counts as one, however many system calls the lookup itself makes.
        ++others;
        return SystemCalls::lookupIpv4(host, address);
    }
};
