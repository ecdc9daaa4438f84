// The command line of tqx-r27-line: the host, the port, and the steps that mirror the buttons.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <variant>
#include <vector>

// One step, in the order of the command line.
struct Step {
    enum class Kind {
        Send,    // Envoyer: the text and CR LF
        Receive, // Recevoir, once or more: lines, each printed as it comes
        Expect,  // a check of the lines that the receiving step before it printed
        Input,   // standard-input mode at this point
    };
    // When a Receive step ends.
    enum class Until {
        Count,   // after `count` lines
        Match,   // after the first line that `pattern` matches
        Silence, // at the first read timeout that comes between lines
    };
    explicit Step(Kind stepKind, std::u16string stepText = {}) : kind(stepKind), text(std::move(stepText)) {}

    Kind kind;
    std::u16string text; // Send: the text; Receive by Match and Expect: the pattern as typed
    Until until = Until::Count;
    std::size_t count = 1;
    std::shared_ptr<const std::regex> pattern; // Receive by Match, Expect: on a line's UTF-8 text
    std::size_t number = 0;                    // its place among the command line's steps, from 1
    std::u16string written;                    // the option that wrote it, or TEXT, for messages
};

struct Options {
    std::u16string host;
    std::u16string port;
    // Never empty: with no step on the command line, one Input step.
    std::vector<Step> steps;
    int readTimeout = 0;     // milliseconds
    int connectTimeout = 0;  // milliseconds a connect may wait; 0: as long as the system lets it
    int runTimeout = 0;      // milliseconds the whole run may take from its start; 0: no limit
    bool json = false;       // the events as JSON Lines on standard output, instead of the lines
    bool verbose = false;    // the events, human-readably, on standard error too
    bool splitLines = false; // a TEXT holding CR or LF is sent as several lines, not refused
    // In standard-input mode, a line that starts with it is sent without it, and nothing is
    // received for it.
    std::optional<std::u16string> noAnswerPrefix;
};

// The most lines one --receive-lines takes.
inline constexpr std::size_t MaxReceivedLines = 1000000;

// What the command line asks for.
struct ShowHelp {};
struct ShowVersion {};
struct UsageError {
    std::u16string reason;
};
using Request = std::variant<Options, ShowHelp, ShowVersion, UsageError>;

// The arguments after the program's name. readTimeout is the default of --read-timeout.
Request parseArguments(const std::vector<std::u16string>& arguments, int readTimeout);
