// Reading the command line, one argument after another, in the order the steps run.
#include "options.h"

#include "utf8.h"

#include <limits>
#include <optional>
#include <string_view>

namespace {

// Decimal digits only, and no more than `largest`.
std::optional<long long> decimal(std::u16string_view text, long long largest)
{
    if (text.empty())
        return std::nullopt;
    long long value = 0;
    for (const char16_t digit : text) {
        if (digit < u'0' || digit > u'9')
            return std::nullopt;
        value = value * 10 + (digit - u'0');
        if (value > largest)
            return std::nullopt;
    }
    return value;
}

std::u16string asText(long long number)
{
    const std::string digits = std::to_string(number);
    return {digits.begin(), digits.end()};
}

// A lone "-" is a positional argument, while "-5" counts as an option and is then refused as
// unknown.
bool isOption(std::u16string_view argument) { return argument.size() > 1 && argument[0] == u'-'; }

// The command line read so far.
struct Parse {
    Options options;
    std::vector<std::u16string> positional;
    std::size_t steps = 0; // steps written so far

    void add(Step step, std::u16string_view written)
    {
        step.number = steps;
        step.written = written;
        options.steps.push_back(std::move(step));
    }
    void addStep(Step step, std::u16string_view written)
    {
        ++steps;
        add(std::move(step), written);
    }
};

// A pattern on a line's UTF-8 text, or why it is none.
std::variant<std::shared_ptr<const std::regex>, UsageError> pattern(std::u16string_view option, const std::u16string& text)
{
    try {
        return std::make_shared<const std::regex>(toUtf8(text), std::regex::ECMAScript);
    } catch (const std::regex_error&) {
        return UsageError{std::u16string(option) + u" takes a regular expression (ECMAScript), not '" + text + u"'"};
    }
}

// Handles an option with its value (empty for one that takes none): a request that ends the
// reading (help, version, a usage error), or nothing to read on.
using Handler = std::optional<Request> (*)(Parse&, std::u16string_view name, const std::u16string& value);

struct OptionRow {
    std::u16string_view name;      // "--send"
    char16_t shortName;            // 'h' for -h, or 0
    std::u16string_view needs;     // what its value is ("a TEXT"), or empty: it takes none
    bool step;                     // whether it is a step, which comes after HOST and PORT
    Handler handler;
};

std::optional<Request> receivePattern(Parse& parse, std::u16string_view name, const std::u16string& value, Step::Kind kind)
{
    auto compiled = pattern(name, value);
    if (auto* usage = std::get_if<UsageError>(&compiled))
        return *usage;
    Step step(kind, value);
    step.until = Step::Until::Match;
    step.pattern = std::get<std::shared_ptr<const std::regex>>(compiled);
    parse.addStep(std::move(step), name);
    return std::nullopt;
}

// A limit in milliseconds, from 1: a limit of none is the option left out.
std::optional<Request> positiveMilliseconds(std::u16string_view name, const std::u16string& value, int& limit)
{
    const auto milliseconds = decimal(value, std::numeric_limits<int>::max());
    if (!milliseconds || *milliseconds == 0)
        return UsageError{std::u16string(name) + u" takes a number of milliseconds from 1 to 2147483647, not '" + value + u"'"};
    limit = static_cast<int>(*milliseconds);
    return std::nullopt;
}

const OptionRow OptionTable[] = {
    {u"--help", u'h', {}, false, [](Parse&, std::u16string_view, const std::u16string&) -> std::optional<Request> {
         return ShowHelp{};
     }},
    {u"--version", u'V', {}, false, [](Parse&, std::u16string_view, const std::u16string&) -> std::optional<Request> {
         return ShowVersion{};
     }},
    {u"--send", 0, u"a TEXT", true, [](Parse& parse, std::u16string_view name, const std::u16string& value) -> std::optional<Request> {
         parse.addStep(Step(Step::Kind::Send, value), name);
         return std::nullopt;
     }},
    {u"--receive", 0, {}, true, [](Parse& parse, std::u16string_view name, const std::u16string&) -> std::optional<Request> {
         parse.addStep(Step(Step::Kind::Receive), name);
         return std::nullopt;
     }},
    {u"--receive-lines", 0, u"a number of lines", true,
     [](Parse& parse, std::u16string_view name, const std::u16string& value) -> std::optional<Request> {
         const auto count = decimal(value, MaxReceivedLines);
         if (!count || *count == 0)
             return UsageError{std::u16string(name) + u" takes a number of lines from 1 to " + asText(MaxReceivedLines)
                               + u", not '" + value + u"'"};
         Step step(Step::Kind::Receive);
         step.count = static_cast<std::size_t>(*count);
         parse.addStep(std::move(step), name);
         return std::nullopt;
     }},
    {u"--receive-until", 0, u"a REGEX", true,
     [](Parse& parse, std::u16string_view name, const std::u16string& value) -> std::optional<Request> {
         return receivePattern(parse, name, value, Step::Kind::Receive);
     }},
    {u"--receive-all", 0, {}, true, [](Parse& parse, std::u16string_view name, const std::u16string&) -> std::optional<Request> {
         Step step(Step::Kind::Receive);
         step.until = Step::Until::Silence;
         parse.addStep(std::move(step), name);
         return std::nullopt;
     }},
    {u"--expect", 0, u"a REGEX", true, [](Parse& parse, std::u16string_view name, const std::u16string& value) -> std::optional<Request> {
         // It checks the lines of the receiving step before it, or of that step's other checks.
         const std::vector<Step>& steps = parse.options.steps;
         auto checked = steps.rbegin();
         while (checked != steps.rend() && checked->kind == Step::Kind::Expect)
             ++checked;
         if (checked == steps.rend() || checked->kind != Step::Kind::Receive)
             return UsageError{std::u16string(name)
                               + u" checks the step before it, which must receive: --receive, --receive-lines, "
                                 u"--receive-until, --receive-all or a TEXT"};
         return receivePattern(parse, name, value, Step::Kind::Expect);
     }},
    {u"--stdin", 0, {}, true, [](Parse& parse, std::u16string_view name, const std::u16string&) -> std::optional<Request> {
         parse.addStep(Step(Step::Kind::Input), name);
         return std::nullopt;
     }},
    {u"--read-timeout", 0, u"a number of milliseconds", false,
     [](Parse& parse, std::u16string_view name, const std::u16string& value) -> std::optional<Request> {
         const auto timeout = decimal(value, std::numeric_limits<int>::max());
         if (!timeout)
             return UsageError{std::u16string(name) + u" takes a number of milliseconds from 0 to 2147483647, not '" + value + u"'"};
         parse.options.readTimeout = static_cast<int>(*timeout);
         return std::nullopt;
     }},
    {u"--connect-timeout", 0, u"a number of milliseconds", false,
     [](Parse& parse, std::u16string_view name, const std::u16string& value) -> std::optional<Request> {
         return positiveMilliseconds(name, value, parse.options.connectTimeout);
     }},
    {u"--timeout", 0, u"a number of milliseconds", false,
     [](Parse& parse, std::u16string_view name, const std::u16string& value) -> std::optional<Request> {
         return positiveMilliseconds(name, value, parse.options.runTimeout);
     }},
    {u"--json", 0, {}, false, [](Parse& parse, std::u16string_view, const std::u16string&) -> std::optional<Request> {
         parse.options.json = true;
         return std::nullopt;
     }},
    {u"--verbose", u'v', {}, false, [](Parse& parse, std::u16string_view, const std::u16string&) -> std::optional<Request> {
         parse.options.verbose = true;
         return std::nullopt;
     }},
    {u"--split-lines", 0, {}, false, [](Parse& parse, std::u16string_view, const std::u16string&) -> std::optional<Request> {
         parse.options.splitLines = true;
         return std::nullopt;
     }},
    {u"--no-answer-prefix", 0, u"a PREFIX", false,
     [](Parse& parse, std::u16string_view name, const std::u16string& value) -> std::optional<Request> {
         if (value.empty())
             return UsageError{std::u16string(name) + u" takes a PREFIX of at least one character"};
         parse.options.noAnswerPrefix = value;
         return std::nullopt;
     }},
};

} // namespace

Request parseArguments(const std::vector<std::u16string>& arguments, int readTimeout)
{
    Parse parse;
    parse.options.readTimeout = readTimeout;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::u16string& argument = arguments[i];
        if (optionsEnded || !isOption(argument)) {
            parse.positional.push_back(argument);
            // After HOST and PORT, a bare TEXT is the pair that a test engineer presses most.
            if (parse.positional.size() > 2) {
                parse.addStep(Step(Step::Kind::Send, argument), u"TEXT");
                parse.add(Step(Step::Kind::Receive), u"TEXT");
            }
            continue;
        }
        if (argument == u"--") {
            optionsEnded = true;
            continue;
        }
        // --name=value, --name value, or -x for the few that have a letter.
        const bool isLong = argument.starts_with(u"--");
        const std::size_t equals = isLong ? argument.find(u'=') : std::u16string::npos;
        const std::u16string_view name = std::u16string_view(argument).substr(0, equals);
        const OptionRow* row = nullptr;
        for (const OptionRow& candidate : OptionTable) {
            if (isLong ? candidate.name == name : (argument.size() == 2 && candidate.shortName == argument[1]))
                row = &candidate;
        }
        if (!row)
            return UsageError{u"unknown option '" + std::u16string(name) + u"'"};
        std::u16string value;
        if (equals != std::u16string::npos) {
            if (row->needs.empty())
                return UsageError{std::u16string(row->name) + u" takes no value"};
            value = argument.substr(equals + 1);
        } else if (!row->needs.empty()) {
            if (i + 1 >= arguments.size())
                return UsageError{std::u16string(row->name) + u" needs " + std::u16string(row->needs)};
            value = arguments[++i];
        }
        // A step before HOST and PORT would run before there is a connection.
        if (row->step && parse.positional.size() < 2)
            return UsageError{u"HOST and PORT come before the steps"};
        if (auto request = row->handler(parse, row->name, value))
            return std::move(*request);
    }
    if (parse.positional.size() < 2)
        return UsageError{parse.positional.empty() ? u"HOST and PORT are missing" : u"PORT is missing"};
    Options& options = parse.options;
    options.host = parse.positional[0];
    options.port = parse.positional[1];
    if (options.steps.empty())
        options.steps.push_back(Step(Step::Kind::Input));
    return std::move(options);
}
