// The test seam: counts every call and fails those it was told to.
#include "scriptedsystemcalls.h"

#include "errors.h"
#include "sockets.h"

#include <algorithm>
#include <numeric>
#include <thread>

// Puts a scripted layer over the real system calls: the overrides first ask next(), which counts
// the call and answers with a planned error, or with 0 to let the call go on. Plans wait in one
// queue per kind of call, so those of one kind never use up those of another. A handle enters
// open_ when its socket is made and leaves it on close, which lets the two waits find the one
// socket to watch. The waits call the base class directly, so they neither count nor spend a
// planned failure.
void ScriptedSystemCalls::fail(Call call, int error, int times, int skip)
{
    failures_[static_cast<std::size_t>(call)].push_back({error, times, skip});
}

int ScriptedSystemCalls::totalCalls() const
{
    return std::accumulate(counts_.begin(), counts_.end(), 0);
}

// Only the front entry of the queue is looked at, and its skip is used up before its times. With
// error 5, times 2 and skip 1, four calls get 0, 5, 5 and 0. A later entry starts its own skip
// once the entries before it are spent.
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
    // Copied out before the erase below, which destroys the entry that failure refers to.
    const int error = failure.error;
    if (--failure.times <= 0)
        pending.erase(pending.begin());
    return error;
}

int ScriptedSystemCalls::socket(SocketHandle& socket)
{
    if (const int error = next(Call::Socket)) {
        // The caller's handle is overwritten here too, so a stale value cannot pass for a new
        // socket.
        socket = InvalidSocket;
        return error;
    }
    const int error = SystemCalls::socket(socket);
    if (error == 0)
        open_.insert(socket);
    return error;
}

int ScriptedSystemCalls::choosePortAtConnect(SocketHandle socket)
{
    if (const int error = next(Call::ChoosePortAtConnect))
        return error;
    return SystemCalls::choosePortAtConnect(socket);
}

int ScriptedSystemCalls::pendingError(SocketHandle socket, int& failure)
{
    if (const int error = next(Call::PendingError))
        return error;
    // The real query runs first and its answer is replaced only if it worked; a query that fails
    // keeps its own error.
    const int result = SystemCalls::pendingError(socket, failure);
    if (result == 0 && reportedSocketError != 0)
        failure = reportedSocketError;
    return result;
}

int ScriptedSystemCalls::bind(SocketHandle socket, const Ipv4Address& address, std::uint16_t port)
{
    if (const int error = next(Call::Bind))
        return error;
    return SystemCalls::bind(socket, address, port);
}

int ScriptedSystemCalls::connect(SocketHandle socket, const Ipv4Address& address, std::uint16_t port,
                                 Blocking blocking)
{
    const int error = next(Call::Connect);
    if (error == wsa::Interrupted) {
        // A signal during connect: the attempt goes on in the kernel without the caller.
        if (const int result = SystemCalls::connect(socket, address, port, Blocking::DontWait);
            result != 0 && result != wsa::WouldBlock)
            return result; // failed at once rather than going on in progress
        return wsa::Interrupted;
    }
    if (error)
        return error;
    return SystemCalls::connect(socket, address, port, blocking);
}

int ScriptedSystemCalls::poll(SocketHandle socket, Readiness readiness, int timeoutMs, bool& ready)
{
    if (const int error = next(Call::Poll)) {
        ready = false;
        return error;
    }
    return SystemCalls::poll(socket, readiness, timeoutMs, ready);
}

int ScriptedSystemCalls::recv(SocketHandle socket, char* buffer, std::size_t length, Blocking blocking,
                              std::size_t& received)
{
    // Noted before the failure check, so a recv that is made to fail still counts towards the
    // maximum.
    largestRecvLength = std::max(largestRecvLength, length);
    if (const int error = next(Call::Recv)) {
        received = 0;
        return error;
    }
    return SystemCalls::recv(socket, buffer, length, blocking, received);
}

int ScriptedSystemCalls::send(SocketHandle socket, const char* buffer, std::size_t length, Blocking blocking,
                              std::size_t& sent)
{
    if (const int error = next(Call::Send)) {
        sent = 0;
        return error;
    }
    if (maxSendLength != 0)
        length = std::min(length, maxSendLength);
    return SystemCalls::send(socket, buffer, length, blocking, sent);
}

int ScriptedSystemCalls::shutdown(SocketHandle socket)
{
    if (const int error = next(Call::Shutdown))
        return error;
    return SystemCalls::shutdown(socket);
}

int ScriptedSystemCalls::close(SocketHandle socket)
{
    // The planned error is taken first but returned last: the real close runs in between, so an
    // injected failure leaks no handle. If both fail, the injected error wins.
    const int error = next(Call::Close);
    // Only a handle that was no socket at all (10038, 10009) stays counted as open.
    const int result = SystemCalls::close(socket);
    if (result != 10038 && result != 10009)
        open_.erase(socket);
    return error ? error : result;
}

int ScriptedSystemCalls::lookupIpv4(const std::string& host, Ipv4Address& address)
{
    lookedUpHosts.push_back(host);
    if (const int error = next(Call::Lookup))
        return error;
    if (!resolvedAddress)
        return wsa::HostNotFound;
    address = *resolvedAddress;
    return 0;
}

template <typename Enough>
bool ScriptedSystemCalls::waitUntilReadable(std::chrono::milliseconds limit, Enough enough)
{
    using namespace std::chrono;
    if (open_.size() != 1)
        return false;
    const SocketHandle socket = *open_.begin();
    const auto deadline = steady_clock::now() + limit;
    for (;;) {
        // Rounded up, so 0.3 ms left still polls for 1 ms; rounding down would give up before the
        // deadline.
        const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0)
            return false;
        bool ready = false;
        const int error = SystemCalls::poll(socket, Readiness::Readable, static_cast<int>(left), ready);
        if (error != 0 && error != wsa::Interrupted)
            return false;
        // A poll that timed out or was interrupted comes round again, and the deadline test above
        // ends the loop.
        if (!ready)
            continue;
        // Readable with nothing to read: the stream has ended or the connection was reset.
        const std::size_t waiting = bytesWaiting(socket);
        if (waiting == 0 || enough(waiting))
            return true;
        // Part has come and the socket stays readable: the rest is moments behind, and
        // nothing wakes a wait for it. Look again shortly rather than spin.
        std::this_thread::sleep_for(milliseconds(1));
    }
}

bool ScriptedSystemCalls::waitForArrival(std::size_t bytes, std::chrono::milliseconds limit)
{
    return waitUntilReadable(limit, [bytes](std::size_t waiting) { return waiting >= bytes; });
}

bool ScriptedSystemCalls::waitForEnd(std::chrono::milliseconds limit)
{
    // Refusing every count leaves success to the case of nothing waiting, so unread bytes before
    // the end keep this waiting until the limit.
    return waitUntilReadable(limit, [](std::size_t) { return false; });
}
