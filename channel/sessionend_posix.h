// The session's end on POSIX: a descriptor, the pipe a signal handler writes to, that cancels
// every wait of the channels' sockets once it is readable.
#pragma once

#include "sessionend.h"

// From now on, once the descriptor is readable, every wait of a socket ends at once, and the
// one after it too, failing as interrupted (10004). The descriptor is never read here.
void cancelWaitsWhenReadable(int descriptor) noexcept;

// For the system-call seam: the descriptor that cancels the waits (-1: none).
int waitCancellation() noexcept;
