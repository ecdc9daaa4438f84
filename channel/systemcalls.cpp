// The real system behind the seam.
#include "systemcalls.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <unistd.h>

// Hands each socket call to the system function of the same name, with arguments and result
// unchanged and no retry. A failure therefore arrives as -1 with its reason in errno, to be read
// before another call changes it. The host look-up does more: it reports getaddrinfo() codes and
// copies out one IPv4 address.
int SystemCalls::socket(int domain, int type, int protocol) { return ::socket(domain, type, protocol); }

int SystemCalls::setsockopt(int fd, int level, int name, const void* value, socklen_t length)
{
    return ::setsockopt(fd, level, name, value, length);
}

int SystemCalls::getsockopt(int fd, int level, int name, void* value, socklen_t* length)
{
    return ::getsockopt(fd, level, name, value, length);
}

int SystemCalls::bind(int fd, const sockaddr* address, socklen_t length) { return ::bind(fd, address, length); }

int SystemCalls::connect(int fd, const sockaddr* address, socklen_t length)
{
    return ::connect(fd, address, length);
}

int SystemCalls::poll(pollfd* fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); }

ssize_t SystemCalls::recv(int fd, void* buffer, size_t length, int flags) { return ::recv(fd, buffer, length, flags); }

ssize_t SystemCalls::send(int fd, const void* buffer, size_t length, int flags)
{
    return ::send(fd, buffer, length, flags);
}

int SystemCalls::shutdown(int fd, int how) { return ::shutdown(fd, how); }

int SystemCalls::close(int fd) { return ::close(fd); }

// Returns 0 with the address filled in, or an EAI_ code with the address untouched.
int SystemCalls::lookupIpv4(const std::string& host, Ipv4Address& address)
{
    // A name with a NUL in it would be looked up as its first part only.
    if (host.find('\0') != std::string::npos)
        return EAI_NONAME;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    // Returns at once, so that errno still holds the cause when the result is EAI_SYSTEM.
    if (const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &results))
        return result;
    // Stands if the list turns out to hold no IPv4 entry.
    int result = EAI_NODATA;
    for (const addrinfo* entry = results; entry; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            // sin_addr is in network byte order, so its bytes are already in the order of the
            // dotted parts.
            std::memcpy(address.data(), &in->sin_addr, address.size());
            result = 0;
            break;
        }
    }
    ::freeaddrinfo(results);
    return result;
}

SystemCalls& SystemCalls::system()
{
    // Created on the first call and shared by all callers from then on.
    static SystemCalls real;
    return real;
}
