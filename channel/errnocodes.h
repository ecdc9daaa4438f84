// POSIX only: how the seam turns errno values and getaddrinfo() results into the Windows
// Sockets codes that the channel speaks on every system.
#pragma once

// The Windows Sockets code for an errno value of a socket call.
int socketErrorFromErrno(int error);
// The Windows Sockets code for a getaddrinfo() result (EAI_SYSTEM reads the errno given).
int socketErrorFromLookup(int result, int error);
