// Fuzzes the command line's parser: the input is the arguments, cut at each NUL byte and read
// as UTF-8 (as a POSIX program gets them). Whatever they are, the parser gives one request;
// options that are run hold together (a check after a receiving step, a pattern for each
// step that matches, counts in range), and written back out as options they read the same.
#include "options.h"
#include "report.h"
#include "utf8.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string shown(const std::vector<std::u16string>& arguments)
{
    std::string text;
    for (const auto& argument : arguments)
        text += " [" + printable(toUtf8(argument)) + "]";
    return text;
}

bool looksLikeOption(std::u16string_view argument) { return argument.size() > 1 && argument[0] == u'-'; }

std::u16string decimal(std::size_t number)
{
    const std::string digits = std::to_string(number);
    return {digits.begin(), digits.end()};
}

// The options written back as arguments, one --name=value for each, in the steps' order.
std::vector<std::u16string> written(const Options& options)
{
    std::vector<std::u16string> arguments{options.host, options.port, u"--read-timeout=" + decimal(options.readTimeout)};
    if (options.splitLines)
        arguments.push_back(u"--split-lines");
    if (options.noAnswerPrefix)
        arguments.push_back(u"--no-answer-prefix=" + *options.noAnswerPrefix);
    for (const Step& step : options.steps) {
        switch (step.kind) {
        case Step::Kind::Send:
            arguments.push_back(u"--send=" + step.text);
            break;
        case Step::Kind::Receive:
            if (step.until == Step::Until::Match)
                arguments.push_back(u"--receive-until=" + step.text);
            else if (step.until == Step::Until::Silence)
                arguments.push_back(u"--receive-all");
            else
                arguments.push_back(u"--receive-lines=" + decimal(step.count));
            break;
        case Step::Kind::Expect:
            arguments.push_back(u"--expect=" + step.text);
            break;
        case Step::Kind::Input:
            arguments.push_back(u"--stdin");
            break;
        }
    }
    return arguments;
}

// What holds for any run the parser accepts.
void checkOptions(const Options& options, const std::vector<std::u16string>& arguments)
{
    const auto fail = [&](const std::string& what) { mismatch(what + " for" + shown(arguments)); };
    if (options.steps.empty())
        fail("no step");
    if (options.readTimeout < 0)
        fail("a negative read timeout");
    if (options.noAnswerPrefix && options.noAnswerPrefix->empty())
        fail("an empty prefix");
    std::size_t number = 0;
    for (std::size_t i = 0; i < options.steps.size(); ++i) {
        const Step& step = options.steps[i];
        const bool pairedWithText = step.kind == Step::Kind::Receive && step.written == u"TEXT";
        // The standard-input mode of a command line without steps is on no argument: number 0.
        const bool implicit = options.steps.size() == 1 && step.kind == Step::Kind::Input && step.written.empty();
        // Each step has the next number but the receive of a TEXT, which shares its send's.
        if (step.number != (implicit ? 0 : pairedWithText ? number : number + 1))
            fail("step " + std::to_string(i) + " has number " + std::to_string(step.number));
        number = step.number;
        if (step.kind == Step::Kind::Receive && (step.count == 0 || step.count > MaxReceivedLines))
            fail("a count of " + std::to_string(step.count));
        const bool matches = step.kind == Step::Kind::Expect || (step.kind == Step::Kind::Receive && step.until == Step::Until::Match);
        if (matches != (step.pattern != nullptr))
            fail("step " + std::to_string(i) + (matches ? " lacks its pattern" : " has a pattern"));
        if (step.kind == Step::Kind::Expect) {
            std::size_t before = i;
            while (before > 0 && options.steps[before - 1].kind == Step::Kind::Expect)
                --before;
            if (before == 0 || options.steps[before - 1].kind != Step::Kind::Receive)
                fail("a check after no receiving step");
        }
    }
}

bool sameSteps(const Step& one, const Step& other)
{
    return one.kind == other.kind && one.text == other.text && one.until == other.until && one.count == other.count
        && (one.pattern == nullptr) == (other.pattern == nullptr);
}

void checkRoundTrip(const Options& options, const std::vector<std::u16string>& arguments)
{
    // HOST and PORT that look like options can only come after "--", which no step may follow.
    if (looksLikeOption(options.host) || looksLikeOption(options.port))
        return;
    const std::vector<std::u16string> again = written(options);
    const Request reread = parseArguments(again, 7);
    const auto* back = std::get_if<Options>(&reread);
    if (!back) {
        const auto* usage = std::get_if<UsageError>(&reread);
        mismatch("written back as" + shown(again) + " from" + shown(arguments) + " they are no run"
                 + (usage ? ": " + printable(toUtf8(usage->reason)) : std::string()));
    }
    bool same = back->host == options.host && back->port == options.port && back->readTimeout == options.readTimeout
        && back->splitLines == options.splitLines && back->noAnswerPrefix == options.noAnswerPrefix
        && back->steps.size() == options.steps.size();
    for (std::size_t i = 0; same && i < options.steps.size(); ++i)
        same = sameSteps(back->steps[i], options.steps[i]);
    if (!same)
        mismatch("written back as" + shown(again) + " from" + shown(arguments) + " they read otherwise");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::u16string> arguments;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = 0; at <= input.size();) {
        const std::size_t end = std::min(input.find('\0', at), input.size());
        arguments.push_back(fromUtf8(input.substr(at, end - at)));
        at = end + 1;
    }
    if (size == 0)
        arguments.clear();

    const Request request = parseArguments(arguments, 100);
    if (request.valueless_by_exception())
        mismatch("no request for" + shown(arguments));
    if (const auto* usage = std::get_if<UsageError>(&request); usage && usage->reason.empty())
        mismatch("a usage error without a reason for" + shown(arguments));
    if (const auto* options = std::get_if<Options>(&request)) {
        checkOptions(*options, arguments);
        checkRoundTrip(*options, arguments);
    }
    return 0;
}
