// The command's exit status for each kind of failure, as its help and manual page list them.
#include "errors.h"
#include "exitstatus.h"
#include "messages.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace {

struct KindStatus {
    const char* name;
    FailureKind kind;
    int status;
};

// Every kind, with the status the documentation gives it.
constexpr KindStatus Documented[] = {
    {"RefusedInput", FailureKind::RefusedInput, 1},   // a character that Windows-1252 lacks
    {"LineTooLong", FailureKind::LineTooLong, 6},     // a line over 16384 bytes
    {"ConnectFailed", FailureKind::ConnectFailed, 3}, // the connect failed
    {"ReadTimeout", FailureKind::ReadTimeout, 4},     // Read Timeout
    {"ConnectionFailed", FailureKind::ConnectionFailed, 5}, // closed or failed during a step
    {"Deadline", FailureKind::Deadline, 9},                 // the run's time limit passed
};

// Each message the channel shows, some of which once chose a status by their text.
constexpr std::string_view Messages[] = {
    messages::NotConnected,       messages::AlreadyConnected, messages::ConnectionClosedGracefully,
    messages::ReadTimeout,        messages::MaxLineLengthExceeded, messages::CannotAllocateSocket,
    messages::CouldNotBindSocket, "Reworded, as a later version may word it",
};

// The status follows the kind, whatever the message says: a message reworded keeps its status,
// and one message under another kind takes that kind's.
TEST(ExitStatusOf, eachKindHasItsStatusWhateverItsMessage)
{
    for (const KindStatus& row : Documented) {
        EXPECT_EQ(int(exitStatusOf(row.kind)), row.status) << row.name;
        for (const std::string_view message : Messages) {
            EXPECT_EQ(int(exitStatusOf(ChannelError(row.kind, message), FailureKind::ConnectFailed)), row.status)
                << row.name << ": " << message;
            EXPECT_EQ(int(exitStatusOf(ChannelError(row.kind, std::u16string(u"\u03A9 ") + u"text"),
                                       FailureKind::ConnectionFailed)),
                      row.status)
                << row.name;
        }
    }
}

// A socket error's kind is where it failed: during the connect, or during a send or a receive.
TEST(ExitStatusOf, socketErrorByItsStage)
{
    for (const int code : {10054, 10061, 11001}) {
        EXPECT_EQ(int(exitStatusOf(SocketError(SocketStage::Connect, code), FailureKind::ConnectionFailed)), 3) << code;
        EXPECT_EQ(int(exitStatusOf(SocketError(SocketStage::Exchange, code), FailureKind::ConnectFailed)), 5) << code;
    }
}

// A failure that is not the channel's, such as memory running out, ends its step with the
// status of the step's own kind, whatever its text.
TEST(ExitStatusOf, otherFailureTakesTheStepsKind)
{
    for (const KindStatus& row : Documented) {
        for (const char* text : {"Read Timeout", "Max line length exceeded.", "std::bad_alloc"})
            EXPECT_EQ(int(exitStatusOf(std::runtime_error(text), row.kind)), row.status) << row.name << ": " << text;
    }
}

// The command's own failures, each where a script tells it apart.
TEST(ExitStatusOf, eachCommandFailureHasItsStatus)
{
    struct Row {
        const char* name;
        CommandFailure failure;
        int status;
    };
    const Row rows[] = {
        {"TextHoldsLineEnd", CommandFailure::TextHoldsLineEnd, 1}, {"InputFailed", CommandFailure::InputFailed, 1},
        {"OutputFailed", CommandFailure::OutputFailed, 1},         {"InputNotUtf8", CommandFailure::InputNotUtf8, 7},
        {"InputTooLong", CommandFailure::InputTooLong, 7},         {"CheckFailed", CommandFailure::CheckFailed, 8},
    };
    for (const Row& row : rows)
        EXPECT_EQ(int(exitStatusOf(row.failure)), row.status) << row.name;
}

// The help lists every status once, in order, from 0 to the last one given (9, a passed
// deadline), each with its meaning.
TEST(ExitStatusMeanings, listEveryStatusInOrder)
{
    int next = 0;
    for (const ExitStatusMeaning& row : exitStatusMeanings()) {
        EXPECT_EQ(int(row.status), next);
        EXPECT_NE(std::u16string_view(row.meaning), u"");
        ++next;
    }
    EXPECT_EQ(next, 10);
}

} // namespace
