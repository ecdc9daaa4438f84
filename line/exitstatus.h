// The command's exit statuses, and the one table that gives a failure's status from its kind.
#pragma once

#include "errors.h"

#include <exception>

// The exit status of a run. A script branches on it without reading the messages.
enum class ExitStatus {
    Success = 0,          // every step succeeded
    Refused = 1,          // a text with a character Windows-1252 lacks, a line over the limit, or
                          // standard input or output failed
    Usage = 2,            // the command line is wrong; nothing was attempted
    ConnectFailed = 3,    // the connect failed
    ReadTimeout = 4,      // "Read Timeout": no data within the read timeout
    ConnectionFailed = 5, // the connection was closed or failed during a send or a receive
    Deadline = 9,         // the run's time limit passed
};

// The status of each kind of channel failure.
ExitStatus exitStatusOf(FailureKind kind);
// The status a step's failure ends the run with: a channel failure's own kind tells it, never
// its message; any other failure, such as memory running out, counts as `stepKind`, the kind
// of the step it ended.
ExitStatus exitStatusOf(const std::exception& failure, FailureKind stepKind);
