// How the end of the session reaches the channels. On POSIX a termination signal may cancel
// every wait of their sockets (sessionend_posix.h); Windows has no such signals, and ends a
// session with a window message that the event loop handles between two operations.
#pragma once

// Whether the waits have been cancelled: always false on Windows.
bool waitsCancelled() noexcept;
