// Kinds of failure to exit statuses.
#include "exitstatus.h"

#include "clientsettings.h"
#include "console.h"

#include <string>

ExitStatus exitStatusOf(FailureKind kind)
{
    // No default: a new kind without its status is a warning, an error with TQX_WERROR.
    switch (kind) {
    case FailureKind::RefusedInput:
        return ExitStatus::Refused;
    case FailureKind::LineTooLong:
        return ExitStatus::LineTooLong;
    case FailureKind::ConnectFailed:
        return ExitStatus::ConnectFailed;
    case FailureKind::ReadTimeout:
        return ExitStatus::ReadTimeout;
    case FailureKind::ConnectionFailed:
        return ExitStatus::ConnectionFailed;
    case FailureKind::Deadline:
        return ExitStatus::Deadline;
    }
    return ExitStatus::ConnectionFailed; // not reached: every kind has its case
}

ExitStatus exitStatusOf(CommandFailure failure)
{
    switch (failure) {
    case CommandFailure::TextHoldsLineEnd:
        return ExitStatus::Refused;
    case CommandFailure::InputNotUtf8:
        return ExitStatus::InputRefused;
    case CommandFailure::InputTooLong:
        return ExitStatus::InputRefused;
    case CommandFailure::InputFailed:
        return ExitStatus::Refused;
    case CommandFailure::OutputFailed:
        return ExitStatus::Refused;
    case CommandFailure::CheckFailed:
        return ExitStatus::CheckFailed;
    }
    return ExitStatus::Refused; // not reached: every failure has its case
}

const char* commandFailureName(CommandFailure failure)
{
    switch (failure) {
    case CommandFailure::TextHoldsLineEnd:
        return "TextHoldsLineEnd";
    case CommandFailure::InputNotUtf8:
        return "InputNotUtf8";
    case CommandFailure::InputTooLong:
        return "InputTooLong";
    case CommandFailure::InputFailed:
        return "InputFailed";
    case CommandFailure::OutputFailed:
        return "OutputFailed";
    case CommandFailure::CheckFailed:
        return "CheckFailed";
    }
    return "OutputFailed"; // not reached: every failure has its name
}

ExitStatus exitStatusOf(const std::exception& failure, FailureKind stepKind)
{
    return exitStatusOf(failureKindOf(failure, stepKind));
}

std::span<const ExitStatusMeaning> exitStatusMeanings()
{
    static const std::u16string lineLimit = [] {
        const std::string digits = std::to_string(ClientSettings.MaxLineLength);
        return std::u16string(digits.begin(), digits.end());
    }();
    static const std::u16string inputLimit = [] {
        const std::string digits = std::to_string(Console::MaxInputLine);
        return std::u16string(digits.begin(), digits.end());
    }();
    static const std::u16string inputRefused = u"a line of standard input is not UTF-8, or is over " + inputLimit + u" bytes";
    static const std::u16string lineTooLong = u"a received line over " + lineLimit + u" bytes (\"Max line length exceeded.\")";
    static const ExitStatusMeaning meanings[] = {
        {ExitStatus::Success, u"every step succeeded"},
        {ExitStatus::Refused, u"refused: a character that Windows-1252 lacks, a TEXT holding CR or LF,\n"
                              u"     or standard input or output failed"},
        {ExitStatus::Usage, u"usage error: nothing was attempted"},
        {ExitStatus::ConnectFailed, u"the connect failed, or was still waiting at --connect-timeout"},
        {ExitStatus::ReadTimeout, u"Read Timeout"},
        {ExitStatus::ConnectionFailed, u"the connection was closed or failed during a step"},
        {ExitStatus::LineTooLong, lineTooLong.c_str()},
        {ExitStatus::InputRefused, inputRefused.c_str()},
        {ExitStatus::CheckFailed, u"an --expect check failed"},
        {ExitStatus::Deadline, u"a deadline passed, that of --timeout (\"Deadline passed.\")"},
    };
    return meanings;
}
