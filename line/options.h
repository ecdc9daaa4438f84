// The command line of tqx-r27-line: the host, the port, and the steps that mirror the buttons.
#pragma once

#include <string>
#include <variant>
#include <vector>

// One step, as one of the channel's buttons.
struct Step {
    enum class Kind {
        Send,    // Envoyer: the text and CR LF
        Receive, // Recevoir: the next non-blank line, printed
    };
    Kind kind;
    std::u16string text; // for Send
};

struct Options {
    std::u16string host;
    std::u16string port;
    // Empty: each line of standard input is sent and one line received for it.
    std::vector<Step> steps;
    int readTimeout = 0; // milliseconds
};

// What the command line asks for.
struct ShowHelp {};
struct ShowVersion {};
struct UsageError {
    std::u16string reason;
};
using Request = std::variant<Options, ShowHelp, ShowVersion, UsageError>;

// The arguments after the program's name. readTimeout is the default of --read-timeout.
Request parseArguments(const std::vector<std::u16string>& arguments, int readTimeout);
