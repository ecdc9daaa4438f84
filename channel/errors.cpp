// Windows Sockets codes and their texts.
#include "errors.h"

#include "messages.h"
#include "windows1252.h"

namespace {

// Turns Windows Sockets codes into the messages and exceptions of the channel, and reads kind and
// code back out of a caught exception. A SocketError hands its code to socketErrorMessage, which
// looks the text up in a constant table, and passes the result with a kind to ChannelError. On the
// catching side, failureKindOf and socketCodeOf go by the exception's dynamic type and do not
// parse its message.
struct CodeText {
    int code;
    std::string_view text;
};

// Searched from the front, so the order is free. A code without an entry, such as 11004, has no
// text.
constexpr CodeText codeTexts[] = {
    {10004, "Interrupted system call."},
    {10009, "Bad file number."},
    {10013, "Access denied."},
    {10014, "Bad address."},
    {10022, "Invalid argument."},
    {10024, "Too many open files."},
    {10035, "Operation would block."},
    {10036, "Operation now in progress."},
    {10037, "Operation already in progress."},
    {10038, "Socket operation on non-socket."},
    {10039, "Destination address required."},
    {10040, "Message too long."},
    {10041, "Protocol wrong type for socket."},
    {10042, "Bad protocol option."},
    {10043, "Protocol not supported."},
    {10044, "Socket type not supported."},
    {10045, "Operation not supported on socket."},
    {10046, "Protocol family not supported."},
    {10047, "Address family not supported by protocol family."},
    {10048, "Address already in use."},
    {10049, "Cannot assign requested address."},
    {10050, "Network is down."},
    {10051, "Network is unreachable."},
    {10052, "Net dropped connection or reset."},
    {10053, "Software caused connection abort."},
    {10054, "Connection reset by peer."},
    {10055, "No buffer space available."},
    {10056, "Socket is already connected."},
    {10057, "Socket is not connected."},
    {10058, "Cannot send or receive after socket is closed."},
    {10059, "Too many references, cannot splice."},
    {10060, "Connection timed out."},
    {10061, "Connection refused."},
    {10062, "Too many levels of symbolic links."},
    {10063, "File name too long."},
    {10064, "Host is down."},
    {10065, "No route to host."},
    {10066, "Directory not empty."},
    {11001, "Host not found."},
};

} // namespace

// Members are initialised in the order the class declares them, message_ before text_: the
// encoding must read `text` before the move empties it.
ChannelError::ChannelError(FailureKind kind, std::u16string text)
    : message_(encodeWindows1252Replacing(text)), text_(std::move(text)), kind_(kind)
{
}

// An empty text_ means the message was given as Windows-1252, so decoding message_ loses nothing.
std::u16string ChannelError::text() const { return text_.empty() ? decodeWindows1252(message_) : text_; }

// The base is built before code_ is set, so the message must come from the parameter, not from the
// member.
SocketError::SocketError(SocketStage stage, int code)
    : ChannelError(stage == SocketStage::Connect ? FailureKind::ConnectFailed : FailureKind::ConnectionFailed,
                   socketErrorMessage(code)),
      code_(code)
{
}

std::string_view socketErrorText(int code)
{
    for (const auto& entry : codeTexts) {
        if (entry.code == code)
            return entry.text;
    }
    return {};
}

std::string socketErrorMessage(int code)
{
    const std::string_view text = socketErrorText(code);
    const std::string number = std::to_string(code);
    std::string message;
    // The 2 is for CR LF: code 10054 takes 15 + 5 + 2 + 25 = 47 characters.
    message.reserve(messages::SocketErrorPrefix.size() + number.size() + 2 + text.size());
    // CR LF is added even when the text is empty, so 11004 gives a message that ends in a line
    // break.
    message.append(messages::SocketErrorPrefix).append(number).append("\r\n").append(text);
    return message;
}

FailureKind failureKindOf(const std::exception& failure, FailureKind otherwise)
{
    // The pointer form yields null for a foreign exception instead of throwing; a SocketError
    // matches through its base.
    const auto* channelFailure = dynamic_cast<const ChannelError*>(&failure);
    return channelFailure ? channelFailure->kind() : otherwise;
}

std::optional<int> socketCodeOf(const std::exception& failure)
{
    // A ChannelError that is not a SocketError gives nullopt, even when its kind is ConnectFailed.
    const auto* socketFailure = dynamic_cast<const SocketError*>(&failure);
    return socketFailure ? std::optional<int>(socketFailure->code()) : std::nullopt;
}

std::string_view failureKindName(FailureKind kind)
{
    // No default: a new kind without its name is a warning, an error with TQX_WERROR.
    switch (kind) {
    case FailureKind::RefusedInput:
        return "RefusedInput";
    case FailureKind::ConnectFailed:
        return "ConnectFailed";
    case FailureKind::ReadTimeout:
        return "ReadTimeout";
    case FailureKind::LineTooLong:
        return "LineTooLong";
    case FailureKind::ConnectionFailed:
        return "ConnectionFailed";
    case FailureKind::Deadline:
        return "Deadline";
    }
    return "ConnectionFailed"; // not reached: every kind has its case
}
