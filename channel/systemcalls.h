// The one seam between the channel and the operating system: every socket call
// and the host name look-up go through it, so that tests can count or fail them.
#pragma once

#include "ipv4.h"

#include <netdb.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>

// Calls return what the POSIX call returns and leave errno as it does.
class SystemCalls {
public:
    virtual ~SystemCalls() = default;

    virtual int socket(int domain, int type, int protocol);
    virtual int setsockopt(int fd, int level, int name, const void* value, socklen_t length);
    virtual int getsockopt(int fd, int level, int name, void* value, socklen_t* length);
    virtual int bind(int fd, const sockaddr* address, socklen_t length);
    virtual int connect(int fd, const sockaddr* address, socklen_t length);
    virtual int poll(pollfd* fds, nfds_t count, int timeoutMs);
    virtual ssize_t recv(int fd, void* buffer, size_t length, int flags);
    virtual ssize_t send(int fd, const void* buffer, size_t length, int flags);
    virtual int shutdown(int fd, int how);
    virtual int close(int fd);

    // The first IPv4 address of a host name: 0, or a getaddrinfo() error code
    // (EAI_SYSTEM with errno set).
    virtual int lookupIpv4(const std::string& host, Ipv4Address& address);

    // The process-wide real system.
    static SystemCalls& system();
};
