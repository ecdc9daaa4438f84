// What the two systems' seams do alike: the IPv4 socket address, and the first IPv4 address
// among a look-up's results. Included by systemcalls_posix.cpp and systemcalls_windows.cpp
// only, each after its own system's socket headers (sockaddr_in, getaddrinfo).
#pragma once

#include "errors.h"
#include "ipv4.h"

#include <cstdint>
#include <cstring>
#include <string>

inline sockaddr_in socketAddress(const Ipv4Address& address, std::uint16_t port)
{
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    std::memcpy(&in.sin_addr, address.data(), address.size());
    return in;
}

// The first IPv4 address of a host name. lookupFailure turns a failed getaddrinfo()'s result
// into its Windows Sockets code, each system's own way; it is called right after the look-up,
// before anything can change errno.
template <typename LookupFailure>
int lookupFirstIpv4(const std::string& host, Ipv4Address& address, LookupFailure lookupFailure)
{
    // A name with a NUL in it would be looked up as its first part only.
    if (host.find('\0') != std::string::npos)
        return wsa::HostNotFound;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    if (const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &results))
        return lookupFailure(result);
    int result = wsa::NoData;
    for (const addrinfo* entry = results; entry; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            std::memcpy(address.data(), &in->sin_addr, address.size());
            result = 0;
            break;
        }
    }
    ::freeaddrinfo(results);
    return result;
}
