// Kinds of failure to exit statuses.
#include "exitstatus.h"

ExitStatus exitStatusOf(FailureKind kind)
{
    // No default: a new kind without its status is a warning, an error with TQX_WERROR.
    switch (kind) {
    case FailureKind::RefusedInput:
        return ExitStatus::Refused;
    case FailureKind::LineTooLong:
        return ExitStatus::Refused;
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

ExitStatus exitStatusOf(const std::exception& failure, FailureKind stepKind)
{
    const auto* channelFailure = dynamic_cast<const ChannelError*>(&failure);
    return exitStatusOf(channelFailure ? channelFailure->kind() : stepKind);
}
