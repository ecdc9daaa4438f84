// Ending the command on an interruption as Déconnecter does: the peer sees the end of the stream.
#pragma once

#include "systemcalls.h"

// From now on SIGINT, SIGTERM, SIGHUP and SIGQUIT, each unless the program was started with
// it ignored (on Windows Ctrl+C, Ctrl+Break and the console's closing) shut down the sending
// side of the open socket, discard what is unread, close it and end the program: by the same
// signal on POSIX, with InterruptedStatus on Windows. The blocking
// waits of the channel resume after a signal, so the handler itself ends the run.
// The system calls to run the session with: the handler closes the socket they open.
SystemCalls& disconnectOnInterruption();

// The exit status of an interrupted run on Windows, the one a POSIX shell gives for SIGINT.
inline constexpr int InterruptedStatus = 130;
