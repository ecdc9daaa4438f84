// The test seam: counts every call and fails those it was told to.
#include "scriptedsystemcalls.h"

#include <algorithm>
#include <cerrno>
#include <numeric>

void ScriptedSystemCalls::fail(Call call, int error, int times, int skip)
{
    failures_[static_cast<std::size_t>(call)].push_back({error, times, skip});
}

int ScriptedSystemCalls::totalCalls() const
{
    return std::accumulate(counts_.begin(), counts_.end(), 0);
}

int ScriptedSystemCalls::next(Call call)
{
    const auto index = static_cast<std::size_t>(call);
    ++counts_[index];
    auto& pending = failures_[index];
    if (pending.empty())
        return 0;
    Failure& failure = pending.front();
    if (failure.skip > 0) {
        --failure.skip;
        return 0;
    }
    const int error = failure.error;
    if (--failure.times <= 0)
        pending.erase(pending.begin());
    return error;
}

namespace {
// The failed call's result, with errno set as the system would.
int failWith(int error)
{
    errno = error;
    return -1;
}
} // namespace

int ScriptedSystemCalls::socket(int domain, int type, int protocol)
{
    if (const int error = next(Call::Socket))
        return failWith(error);
    const int fd = SystemCalls::socket(domain, type, protocol);
    if (fd >= 0)
        open_.insert(fd);
    return fd;
}

int ScriptedSystemCalls::setsockopt(int fd, int level, int name, const void* value, socklen_t length)
{
    if (const int error = next(Call::Setsockopt))
        return failWith(error);
    return SystemCalls::setsockopt(fd, level, name, value, length);
}

int ScriptedSystemCalls::getsockopt(int fd, int level, int name, void* value, socklen_t* length)
{
    if (const int error = next(Call::Getsockopt))
        return failWith(error);
    return SystemCalls::getsockopt(fd, level, name, value, length);
}

int ScriptedSystemCalls::bind(int fd, const sockaddr* address, socklen_t length)
{
    if (const int error = next(Call::Bind))
        return failWith(error);
    return SystemCalls::bind(fd, address, length);
}

int ScriptedSystemCalls::connect(int fd, const sockaddr* address, socklen_t length)
{
    const int error = next(Call::Connect);
    if (error == EINTR) {
        // A signal during connect: the attempt goes on in the kernel without the caller.
        const int result = SystemCalls::connect(fd, address, length);
        if (result != 0 && errno != EINPROGRESS)
            return result;
        return failWith(EINTR);
    }
    if (error)
        return failWith(error);
    return SystemCalls::connect(fd, address, length);
}

int ScriptedSystemCalls::poll(pollfd* fds, nfds_t count, int timeoutMs)
{
    if (const int error = next(Call::Poll))
        return failWith(error);
    return SystemCalls::poll(fds, count, timeoutMs);
}

ssize_t ScriptedSystemCalls::recv(int fd, void* buffer, size_t length, int flags)
{
    if (const int error = next(Call::Recv))
        return failWith(error);
    return SystemCalls::recv(fd, buffer, length, flags);
}

ssize_t ScriptedSystemCalls::send(int fd, const void* buffer, size_t length, int flags)
{
    if (const int error = next(Call::Send))
        return failWith(error);
    if (maxSendLength != 0)
        length = std::min(length, maxSendLength);
    return SystemCalls::send(fd, buffer, length, flags);
}

int ScriptedSystemCalls::shutdown(int fd, int how)
{
    if (const int error = next(Call::Shutdown))
        return failWith(error);
    return SystemCalls::shutdown(fd, how);
}

int ScriptedSystemCalls::close(int fd)
{
    const int error = next(Call::Close);
    const int result = SystemCalls::close(fd);
    if (result == 0 || errno != EBADF)
        open_.erase(fd);
    if (error)
        return failWith(error);
    return result;
}

int ScriptedSystemCalls::lookupIpv4(const std::string& host, Ipv4Address& address)
{
    lookedUpHosts.push_back(host);
    if (const int error = next(Call::Lookup))
        return error;
    if (!resolvedAddress)
        return EAI_NONAME;
    address = *resolvedAddress;
    return 0;
}
