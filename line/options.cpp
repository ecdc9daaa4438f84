// Reading the command line, one argument after another, in the order the steps run.
#include "options.h"

#include <limits>
#include <optional>

namespace {

// Decimal digits only, and no more than an int holds.
std::optional<int> milliseconds(std::u16string_view text)
{
    // Without this test an empty argument would pass as 0, which is a valid timeout.
    if (text.empty())
        return std::nullopt;
    // Wider than int: value is at most 2147483647 before each step, so ten times that plus 9 still
    // fits.
    long long value = 0;
    for (const char16_t digit : text) {
        // Signs and blanks are refused too, so "+5" is no number, while "007" gives 7.
        if (digit < u'0' || digit > u'9')
            return std::nullopt;
        value = value * 10 + (digit - u'0');
        // Tested after each digit, so a long run of digits stops here before it can overflow:
        // 2147483648 is refused at its tenth digit.
        if (value > std::numeric_limits<int>::max())
            return std::nullopt;
    }
    return static_cast<int>(value);
}

// A lone "-" is a positional argument, while "-5" counts as an option and is then refused as
// unknown.
bool isOption(std::u16string_view argument) { return argument.size() > 1 && argument[0] == u'-'; }

} // namespace

// Arguments are judged from left to right and the first error, --help or --version decides the
// result, whatever follows it.
Request parseArguments(const std::vector<std::u16string>& arguments, int readTimeout)
{
    Options options;
    options.readTimeout = readTimeout;
    std::vector<std::u16string> positional;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::u16string& argument = arguments[i];
        if (optionsEnded || !isOption(argument)) {
            positional.push_back(argument);
            // After HOST and PORT, a bare TEXT is the pair that a test engineer presses most.
            if (positional.size() > 2) {
                // HOST 1470 PING gives two steps, Send "PING" and Receive. PING also stays in
                // positional, where only the count matters from then on.
                options.steps.push_back({Step::Kind::Send, argument});
                options.steps.push_back({Step::Kind::Receive, {}});
            }
            continue;
        }
        // Takes the next argument whatever it looks like and moves i past it, so "--send
        // --receive" sends the text "--receive". Null when nothing follows.
        const auto value = [&]() -> const std::u16string* {
            return i + 1 < arguments.size() ? &arguments[++i] : nullptr;
        };
        if (argument == u"--") {
            optionsEnded = true;
        } else if (argument == u"--help") {
            return ShowHelp{};
        } else if (argument == u"--version") {
            return ShowVersion{};
        } else if (argument == u"--send") {
            const std::u16string* text = value();
            if (!text)
                return UsageError{u"--send needs a TEXT"};
            options.steps.push_back({Step::Kind::Send, *text});
        } else if (argument == u"--receive") {
            options.steps.push_back({Step::Kind::Receive, {}});
        } else if (argument == u"--read-timeout") {
            const std::u16string* text = value();
            if (!text)
                return UsageError{u"--read-timeout needs a number of milliseconds"};
            const auto timeout = milliseconds(*text);
            if (!timeout)
                return UsageError{u"--read-timeout takes a number of milliseconds from 0 to 2147483647, not '" + *text + u"'"};
            // When the option is repeated, the last value holds.
            options.readTimeout = *timeout;
        } else {
            return UsageError{u"unknown option '" + argument + u"'"};
        }
        // A step before HOST and PORT would run before there is a connection.
        if (!options.steps.empty() && positional.size() < 2)
            return UsageError{u"HOST and PORT come before the steps"};
    }
    // Also reached when every option was valid, as with "--read-timeout 50" alone.
    if (positional.size() < 2)
        return UsageError{positional.empty() ? u"HOST and PORT are missing" : u"PORT is missing"};
    options.host = positional[0];
    options.port = positional[1];
    return options;
}
