// The end of the session on POSIX: the descriptor that cancels the waits.
#include "sessionend_posix.h"

#include <poll.h>

#include <atomic>

namespace {

// Lock-free atomics, so that a signal handler may read and change them.
std::atomic<int> cancellation{-1};
static_assert(std::atomic<int>::is_always_lock_free);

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
