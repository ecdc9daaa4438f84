// The steps of a run, each through the operation its button runs in the window.
#include "session.h"

#include "clientsettings.h"
#include "encoding.h"
#include "errors.h"
#include "jsonlines.h"
#include "lineidentity.h"
#include "operations.h"
#include "presentation.h"
#include "tcpclient.h"
#include "linebuffer.h"
#include "utf8.h"

#include <chrono>
#include <exception>
#include <optional>
#include <regex>

namespace {

std::u16string asText(std::size_t number)
{
    const std::string digits = std::to_string(number);
    return {digits.begin(), digits.end()};
}

// The lines of a TEXT: each CR LF, CR or LF ends one; one at the very end ends the last line.
std::vector<std::u16string> linesOf(std::u16string_view text)
{
    std::vector<std::u16string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find_first_of(u"\r\n", from);
        if (end == std::u16string_view::npos) {
            lines.emplace_back(text.substr(from));
            break;
        }
        lines.emplace_back(text.substr(from, end - from));
        from = end + (text.substr(end, 2) == u"\r\n" ? 2 : 1);
    }
    if (lines.empty())
        lines.emplace_back(); // an empty TEXT is CR LF alone
    return lines;
}

bool holdsLineEnd(std::u16string_view text) { return text.find_first_of(u"\r\n") != std::u16string_view::npos; }

// The step as a message names it: its place and how it was written.
std::u16string stepName(const Step& step) { return u"step " + asText(step.number) + u" (" + step.written + u")"; }

class Session {
public:
    Session(const Options& options, Console& console, SystemCalls& system)
        : options_(options), console_(console), client_(ClientSettings, system)
    {
        client_.ReadTimeout = options.readTimeout;
        client_.ConnectTimeout = options.connectTimeout;
        if (options.runTimeout > 0)
            client_.RunDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.runTimeout);
    }
    ~Session() { disconnectChannel(client_); }

    ExitStatus run()
    {
        ExitStatus status = runSteps();
        if (options_.verbose)
            console_.writeError(u"= exit status " + asText(std::size_t(status)) + u'\n');
        // A reader that misses the summary cannot tell a whole run from a cut one.
        if (options_.json && !console_.writeOutput(fromUtf8(jsonlines::summary(int(status)))) && status == ExitStatus::Success)
            status = fail(CommandFailure::OutputFailed, u": " + console_.outputFailure());
        return status;
    }

private:
    ExitStatus runSteps()
    {
        if (const auto failed = attempt(FailureKind::ConnectFailed,
                                        [&] { connectChannel(client_, options_.host, options_.port); }))
            return *failed;
        // A TEXT that would end its line early on the wire is refused before anything is sent.
        for (const Step& step : options_.steps) {
            if (step.kind == Step::Kind::Send && !options_.splitLines && holdsLineEnd(step.text))
                return fail(CommandFailure::TextHoldsLineEnd,
                            u": " + stepName(step) + u": the TEXT holds a CR or LF, which would end its line early;"
                            u" nothing was sent (--split-lines sends it as several lines)");
        }
        for (const Step& step : options_.steps) {
            if (const auto failed = runStep(step))
                return *failed;
        }
        return ExitStatus::Success;
    }

    std::optional<ExitStatus> runStep(const Step& step)
    {
        switch (step.kind) {
        case Step::Kind::Send:
            return send(step.text);
        case Step::Kind::Receive:
            return receive(step);
        case Step::Kind::Expect:
            return check(step);
        case Step::Kind::Input:
            return runInputLines();
        }
        return std::nullopt; // not reached: every kind has its case
    }

    std::optional<ExitStatus> send(std::u16string_view text)
    {
        const std::vector<std::u16string> lines = options_.splitLines ? linesOf(text) : std::vector{std::u16string(text)};
        std::vector<std::string> encoded;
        // Refused as the window refuses what its send box holds, before any of its lines is sent.
        if (const auto failed = attempt(FailureKind::RefusedInput, [&] {
                for (const std::u16string& line : lines)
                    encoded.push_back(encodeWindows1252(line));
            }))
            return failed;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (const auto failed = attempt(FailureKind::ConnectionFailed, [&] { sendLine(client_, encoded[i]); }))
                return failed;
            if (options_.verbose)
                console_.writeError(u"> " + lines[i] + u'\n');
            if (options_.json && !console_.writeOutput(fromUtf8(jsonlines::sent(encoded[i]))))
                return fail(CommandFailure::OutputFailed, u": " + console_.outputFailure());
        }
        return std::nullopt;
    }

    // Each line is printed as it comes, so that a script reading the output sees it at once.
    std::optional<ExitStatus> receive(const Step& step)
    {
        received_.clear();
        for (;;) {
            std::u16string shown;
            std::string event; // the line's JSON object, with --json
            bool silence = false;
            if (const auto failed = attempt(FailureKind::ConnectionFailed, [&] {
                    try {
                        const std::string_view line = receiveLine(client_);
                        shown = printedLineText(line);
                        if (options_.json)
                            event = jsonlines::received(line);
                    } catch (const ChannelError& failure) {
                        // Silence between lines ends the step; within a line it fails as a
                        // receive does, so that no part of a line is lost without a word.
                        if (step.until != Step::Until::Silence || failure.kind() != FailureKind::ReadTimeout
                            || !trimLine(client_.receiveBuffer().view()).empty())
                            throw;
                        silence = true;
                    }
                }))
                return failed;
            if (silence)
                return std::nullopt;
            if (options_.verbose)
                console_.writeError(u"< " + shown + u'\n');
            if (!console_.writeOutput(options_.json ? fromUtf8(event) : shown + u'\n'))
                return fail(CommandFailure::OutputFailed, u": " + console_.outputFailure());
            received_.push_back(toUtf8(shown));
            if (step.until == Step::Until::Count && received_.size() == step.count)
                return std::nullopt;
            if (step.until == Step::Until::Match && std::regex_search(received_.back(), *step.pattern))
                return std::nullopt;
        }
    }

    // Passes when any line of the receiving step before it matches.
    std::optional<ExitStatus> check(const Step& step)
    {
        for (const std::string& line : received_) {
            if (std::regex_search(line, *step.pattern))
                return std::nullopt;
        }
        std::u16string came;
        for (const std::string& line : received_)
            came += (came.empty() ? u" '" : u", '") + fromUtf8(line) + u"'";
        return fail(CommandFailure::CheckFailed, u": " + stepName(step) + u": no line matched '" + step.text
                                                     + u"'; received" + (came.empty() ? u" nothing" : came));
    }

    std::optional<ExitStatus> runInputLines()
    {
        std::u16string text;
        for (;;) {
            switch (console_.readLine(text)) {
            case Console::Input::Line:
                break;
            case Console::Input::End:
                return std::nullopt;
            case Console::Input::TooLong:
                return fail(CommandFailure::InputTooLong,
                            u": a line of standard input is longer than " + asText(Console::MaxInputLine) + u" bytes");
            case Console::Input::NotUtf8:
                return fail(CommandFailure::InputNotUtf8,
                            u": line " + asText(console_.lineNumber()) + u" of standard input is not UTF-8");
            case Console::Input::Failed:
                return fail(CommandFailure::InputFailed, u": standard input cannot be read");
            }
            const bool answered = !(options_.noAnswerPrefix && text.starts_with(*options_.noAnswerPrefix));
            if (!answered)
                text.erase(0, options_.noAnswerPrefix->size());
            if (const auto failed = send(text))
                return failed;
            if (answered) {
                if (const auto failed = receive(Step(Step::Kind::Receive)))
                    return failed;
            }
        }
    }

    // Runs one operation; its failure is shown as the error box shows it, and ends the run with
    // the status of its kind (`stepKind` for a failure that has none).
    template <typename Operation>
    std::optional<ExitStatus> attempt(FailureKind stepKind, Operation operation)
    {
        try {
            operation();
            return std::nullopt;
        } catch (const std::exception& failure) {
            if (options_.verbose || options_.json)
                failureEvent(failureKindName(failureKindOf(failure, stepKind)), socketCodeOf(failure),
                             shownFailureText(failure));
            console_.writeError(shownFailureText(failure) + u'\n');
            return exitStatusOf(failure, stepKind);
        }
    }

    // A failure of the command's own, named by the command.
    ExitStatus fail(CommandFailure failure, const std::u16string& reason)
    {
        failureEvent(commandFailureName(failure), std::nullopt, LineProgramName + reason);
        console_.writeError(LineProgramName + reason + u'\n');
        return exitStatusOf(failure);
    }

    // A failure as an event: its kind, and its Windows Sockets code where the sockets gave one.
    // Written before its message, which follows on standard error as without the options.
    void failureEvent(std::string_view kind, std::optional<int> code, const std::u16string& message)
    {
        if (options_.verbose) {
            std::u16string line = u"! " + fromUtf8(kind);
            if (code)
                line += u" (Windows Sockets code " + asText(std::size_t(*code)) + u")";
            console_.writeError(line + u'\n');
        }
        // Standard output may be what failed: the run ends with its status whatever this write does.
        if (options_.json)
            console_.writeOutput(fromUtf8(jsonlines::failure(kind, code, message)));
    }

    const Options& options_;
    Console& console_;
    TIdTCPClient client_;
    std::vector<std::string> received_; // the lines of the last receiving step, in UTF-8
};

} // namespace

ExitStatus runSession(const Options& options, Console& console, SystemCalls& system)
{
    return Session(options, console, system).run();
}
