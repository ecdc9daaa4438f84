// The command's exit statuses, and the one table that gives a failure's status from its kind.
#pragma once

#include "errors.h"

#include <exception>
#include <span>

// The exit status of a run. A script branches on it without reading the messages. A number,
// once given, keeps its meaning: a new kind of failure takes the next free number.
enum class ExitStatus {
    Success = 0,          // every step succeeded
    Refused = 1,          // a text with a character Windows-1252 lacks or with a CR or LF, or
                          // standard input or output failed
    Usage = 2,            // the command line is wrong; nothing was attempted
    ConnectFailed = 3,    // the connect failed
    ReadTimeout = 4,      // "Read Timeout": no data within the read timeout
    ConnectionFailed = 5, // the connection was closed or failed during a send or a receive
    LineTooLong = 6,      // a received line over the line limit
    InputRefused = 7,     // a line of standard input that is not UTF-8 or over its limit
    CheckFailed = 8,      // an --expect found no line that matches
    Deadline = 9,         // the deadline of the whole run (--timeout) passed
};

// Failures of the command's own, beside the channel's.
enum class CommandFailure {
    TextHoldsLineEnd, // a TEXT holds a CR or an LF
    InputNotUtf8,     // a line of standard input is not UTF-8
    InputTooLong,     // a line of standard input is over its limit
    InputFailed,      // standard input cannot be read
    OutputFailed,     // standard output cannot be written
    CheckFailed,      // an --expect found no line that matches
};

// Each of the command's own failures by name, as a program reading its events sees it.
const char* commandFailureName(CommandFailure failure);

// The status of each kind of channel failure.
ExitStatus exitStatusOf(FailureKind kind);
// The status of each of the command's own failures.
ExitStatus exitStatusOf(CommandFailure failure);
// The status a step's failure ends the run with: a channel failure's own kind tells it, never
// its message; any other failure, such as memory running out, counts as `stepKind`, the kind
// of the step it ended.
ExitStatus exitStatusOf(const std::exception& failure, FailureKind stepKind);

// Each status with what it means, in order, as --help lists them.
struct ExitStatusMeaning {
    ExitStatus status;
    const char16_t* meaning; // lines after the first start with their indent
};
std::span<const ExitStatusMeaning> exitStatusMeanings();
