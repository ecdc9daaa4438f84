// One run of the command: connect, the steps in order, disconnect, as the window's buttons do.
#pragma once

#include "console.h"
#include "options.h"

class SystemCalls;

// The exit status of a run. A script branches on it without reading the messages.
enum class ExitStatus {
    Success = 0,          // every step succeeded
    Refused = 1,          // a text with a character Windows-1252 lacks, a line over the limit, or
                          // standard input or output failed
    Usage = 2,            // the command line is wrong; nothing was attempted
    ConnectFailed = 3,    // the connect failed
    ReadTimeout = 4,      // "Read Timeout": no data within the read timeout
    ConnectionFailed = 5, // the connection was closed or failed during a send or a receive
};

// Each failure is written to the console's error stream as the error box shows it, and ends
// the run at that step; the connection is then ended as the disconnect button ends it.
ExitStatus runSession(const Options& options, Console& console, SystemCalls& system);
