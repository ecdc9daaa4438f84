// Ending the command on an interruption as Déconnecter does: the peer sees the end of the stream.
#pragma once

// From now on SIGINT, SIGTERM, SIGHUP and SIGQUIT, each unless the program was started with
// it ignored (on Windows Ctrl+C, Ctrl+Break and the console's closing), close every open
// socket in order, as Déconnecter does, and end the program: by the same signal on POSIX,
// with InterruptedStatus on Windows. The blocking waits of the channel
// resume after a signal, so the handler itself ends the run. The channel keeps the table of
// the open sockets that the handler closes.
void disconnectOnInterruption();

// What --help says of it.
extern const char16_t InterruptionHelp[];

// The exit status of an interrupted run on Windows, the one a POSIX shell gives for SIGINT.
inline constexpr int InterruptedStatus = 130;
