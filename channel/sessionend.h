// How a termination signal reaches the channels: it may cancel every wait of their sockets, and
// a handler may close every open socket at once (the desktop program on a second signal, the
// command line program on the first). Both POSIX only: Windows has no such signals, and ends
// a session with a window message that the event loop handles between two operations.
#pragma once

#include <cstddef>

// Before a socket closes, its unread input is discarded, at most this many reads of this
// much each: a close with unread input would be a reset, which can destroy the last line sent.
inline constexpr int DiscardChunks = 256;
inline constexpr std::size_t DiscardChunk = 32768;

#ifdef _WIN32

inline bool waitsCancelled() noexcept { return false; }

#else

// From now on, once the descriptor is readable (the pipe a signal handler writes to), every
// wait of a socket ends at once, and the one after it too, failing as interrupted (10004).
// The descriptor is never read here.
void cancelWaitsWhenReadable(int descriptor) noexcept;

// Whether the waits have been cancelled.
bool waitsCancelled() noexcept;

// Async-signal-safe, for a process that must end at once: each open socket's sending side is
// shut down, its unread input discarded and the socket closed, so that its peer sees the
// end of the stream (FIN) and not a reset.
void closeOpenSocketsAtOnce() noexcept;

// For the system-call seam: the descriptor that cancels the waits (-1: none), and the
// sockets it opens and closes.
int waitCancellation() noexcept;
void noteSocketOpen(int socket) noexcept;
void noteSocketClosing(int socket) noexcept;

#endif
