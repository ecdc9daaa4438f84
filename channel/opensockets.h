// The table of the process's open sockets, which the real system calls keep on every system,
// so that a handler that must end the process at once can still close each one in order.
#pragma once

#include "systemcalls.h"

// For the seam: a socket it has opened, and one it is about to close. Lock-free.
void noteSocketOpen(SocketHandle socket) noexcept;
void noteSocketClosing(SocketHandle socket) noexcept;

// For a process that must end at once (from a POSIX signal handler, or the Windows console's
// control thread): closes each open socket as closeGracefully does, so that its peer sees the
// end of the stream (FIN) and not a reset.
void closeOpenSocketsAtOnce() noexcept;
