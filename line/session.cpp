// The steps of a run, each through the operation its button runs in the window.
#include "session.h"

#include "clientsettings.h"
#include "encoding.h"
#include "errors.h"
#include "lineidentity.h"
#include "operations.h"
#include "presentation.h"
#include "tcpclient.h"

#include <exception>
#include <optional>

namespace {

class Session {
public:
    Session(const Options& options, Console& console, SystemCalls& system)
        : options_(options), console_(console), client_(ClientSettings, system)
    {
        client_.ReadTimeout = options.readTimeout;
    }
    ~Session() { disconnectChannel(client_); }

    ExitStatus run()
    {
        if (const auto failed = attempt(FailureKind::ConnectFailed,
                                        [&] { connectChannel(client_, options_.host, options_.port); }))
            return *failed;
        if (!options_.steps.empty()) {
            for (const Step& step : options_.steps) {
                if (const auto failed = runStep(step))
                    return *failed;
            }
        } else if (const auto failed = runInputLines()) {
            return *failed;
        }
        return ExitStatus::Success;
    }

private:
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
                return fail(u": a line of standard input is longer than " + asText(Console::MaxInputLine) + u" bytes");
            case Console::Input::NotUtf8:
                return fail(u": line " + asText(console_.lineNumber()) + u" of standard input is not UTF-8");
            case Console::Input::Failed:
                return fail(u": standard input cannot be read");
            }
            for (const Step& step : {Step{Step::Kind::Send, text}, Step{Step::Kind::Receive, {}}}) {
                if (const auto failed = runStep(step))
                    return failed;
            }
        }
    }

    std::optional<ExitStatus> runStep(const Step& step)
    {
        if (step.kind == Step::Kind::Send) {
            std::string bytes;
            // Refused as the window refuses what its send box holds.
            if (const auto failed = attempt(FailureKind::RefusedInput, [&] { bytes = encodeWindows1252(step.text); }))
                return failed;
            return attempt(FailureKind::ConnectionFailed, [&] { sendLine(client_, bytes); });
        }
        std::u16string shown;
        if (const auto failed = attempt(FailureKind::ConnectionFailed, [&] { shown = printedLineText(receiveLine(client_)); }))
            return failed;
        if (!console_.writeOutput(shown + u'\n'))
            return fail(u": " + console_.outputFailure());
        return std::nullopt;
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
            console_.writeError(shownFailureText(failure) + u'\n');
            return exitStatusOf(failure, stepKind);
        }
    }

    // A failure of the command's own, named by the command.
    ExitStatus fail(const std::u16string& reason)
    {
        console_.writeError(LineProgramName + reason + u'\n');
        return ExitStatus::Refused;
    }

    static std::u16string asText(std::size_t number)
    {
        const std::string digits = std::to_string(number);
        return {digits.begin(), digits.end()};
    }

    const Options& options_;
    Console& console_;
    TIdTCPClient client_;
};

} // namespace

ExitStatus runSession(const Options& options, Console& console, SystemCalls& system)
{
    return Session(options, console, system).run();
}
