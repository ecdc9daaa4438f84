// The open sockets, in a table that a signal handler or another thread may read.
#include "opensockets.h"

#include "descriptor.h"

#include <array>
#include <atomic>

namespace {

// Each open socket as its handle plus one: 0 is a free slot. The programs have two channels;
// the tests open more. A socket past the table's end is not closed at once, and the system
// closes it as the process ends.
constexpr std::size_t MostSockets = 64;
std::array<std::atomic<SocketHandle>, MostSockets> openSockets{};
static_assert(std::atomic<SocketHandle>::is_always_lock_free, "read from a signal handler");

// The real calls, ready before any code runs: the handler may be the first to use them.
constinit SystemCalls realCalls;

} // namespace

void noteSocketOpen(SocketHandle socket) noexcept
{
    for (std::atomic<SocketHandle>& slot : openSockets) {
        SocketHandle free = 0;
        if (slot.compare_exchange_strong(free, socket + 1))
            return;
    }
}

void noteSocketClosing(SocketHandle socket) noexcept
{
    // Forgotten first: a handler never closes a handle that the system may give out again.
    for (std::atomic<SocketHandle>& slot : openSockets) {
        SocketHandle open = socket + 1;
        if (slot.compare_exchange_strong(open, 0))
            return;
    }
}

void closeOpenSocketsAtOnce() noexcept
{
    for (std::atomic<SocketHandle>& slot : openSockets) {
        const SocketHandle socket = slot.exchange(0) - 1;
        if (socket != InvalidSocket)
            closeGracefully(realCalls, socket);
    }
}
