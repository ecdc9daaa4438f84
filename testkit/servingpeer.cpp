// The soak peer's helpers: every wait sliced so that a stop is noticed within milliseconds.
#include "servingpeer.h"

// Moves bytes with transfers that return at once, and when nothing can move, polls in short slices
// until the socket is ready or the stop flag is set.
bool waitReady(const TestSocket& socket, WaitFor what, const std::atomic<bool>& stopping)
{
    while (!stopping) {
        if (socket.waitReady(what, ServingLoop::SliceMs))
            return true;
    }
    return false;
}

bool sendAll(TestSocket& socket, const char* bytes, std::size_t size, const std::atomic<bool>& stopping)
{
    while (size > 0) {
        // One send may take only part: if 30 of 100 bytes go, the next round offers the other 70.
        const auto [outcome, sent] = socket.send(bytes, size, IfNothing::Return);
        if (outcome == TestSocket::Outcome::Moved) {
            bytes += sent;
            size -= sent;
        } else if (outcome != TestSocket::Outcome::Again || !waitReady(socket, WaitFor::Writing, stopping)) {
            return false;
        }
    }
    return true;
}

std::size_t readToEnd(TestSocket& socket, const std::atomic<bool>& stopping)
{
    char buffer[64 * 1024];
    std::size_t total = 0;
    for (;;) {
        // The end of the stream, a failure and a stop all return the total so far, so the caller
        // cannot tell them apart.
        const auto [outcome, received] = socket.receive(buffer, sizeof buffer, IfNothing::Return);
        if (outcome == TestSocket::Outcome::Moved)
            total += received;
        else if (outcome != TestSocket::Outcome::Again || !waitReady(socket, WaitFor::Reading, stopping))
            return total;
    }
}
