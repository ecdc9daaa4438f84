// The end of the session on POSIX: the descriptor that cancels the waits, and a table of the
// open sockets that a signal handler can read.
#include "sessionend.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>

namespace {

// Lock-free atomics, so that a signal handler may read and change them.
std::atomic<int> cancellation{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// Each open socket as its descriptor plus one: 0 is a free slot. The program has two
// channels; the tests open more. A socket past the table's end is not closed at once, and
// the kernel closes it as the process ends.
constexpr std::size_t MostSockets = 64;
std::array<std::atomic<int>, MostSockets> openSockets{};

// Static: not on the stack of whatever the signal interrupted.
char scratch[DiscardChunk];

} // namespace

void cancelWaitsWhenReadable(int descriptor) noexcept { cancellation.store(descriptor); }

int waitCancellation() noexcept { return cancellation.load(); }

bool waitsCancelled() noexcept
{
    const int descriptor = cancellation.load();
    if (descriptor < 0)
        return false;
    pollfd entry{descriptor, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
}

void noteSocketOpen(int socket) noexcept
{
    for (std::atomic<int>& slot : openSockets) {
        int free = 0;
        if (slot.compare_exchange_strong(free, socket + 1))
            return;
    }
}

void noteSocketClosing(int socket) noexcept
{
    for (std::atomic<int>& slot : openSockets) {
        int open = socket + 1;
        if (slot.compare_exchange_strong(open, 0))
            return;
    }
}

void closeOpenSocketsAtOnce() noexcept
{
    // Only shutdown, recv and close here, each async-signal-safe.
    for (std::atomic<int>& slot : openSockets) {
        const int socket = slot.exchange(0) - 1;
        if (socket < 0)
            continue;
        ::shutdown(socket, SHUT_WR);
        for (int chunk = 0; chunk < DiscardChunks; ++chunk) {
            if (::recv(socket, scratch, sizeof scratch, MSG_DONTWAIT) <= 0)
                break;
        }
        ::close(socket);
    }
}
