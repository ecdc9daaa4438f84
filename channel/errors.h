// Failures of the channel: exceptions that carry the message shown to the user.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

// What went wrong, as a caller tells failures apart: chosen where the failure is thrown,
// never read from its message, so that a message may be reworded freely.
enum class FailureKind {
    RefusedInput,     // a text holds a character that Windows-1252 lacks
    ConnectFailed,    // the connect failed: the port box, the socket, the look-up, the connection
    ReadTimeout,      // no line within the read timeout
    LineTooLong,      // a received line over the line limit
    ConnectionFailed, // no connection to send or receive on, or it was closed or failed during it
    Deadline,         // the client's deadline passed while it waited
};

// The kind's name as the code spells it ("ReadTimeout"), for output that a program reads.
std::string_view failureKindName(FailureKind kind);

// Every failure of a channel operation. The message is Windows-1252 text and may
// hold any byte: a NUL typed into a box stays part of it.
class ChannelError : public std::exception {
public:
    ChannelError(FailureKind kind, std::string_view message) : message_(message), kind_(kind) {}
    // A message that quotes a box's text as typed, with characters Windows-1252 lacks:
    // a message about what the user typed shows what the user typed.
    ChannelError(FailureKind kind, std::u16string text);

    FailureKind kind() const noexcept { return kind_; }

    // The whole message, with its length. A character that Windows-1252 lacks reads "?".
    std::string_view message() const noexcept { return message_; }
    // The whole message as the user reads it, every character as typed.
    std::u16string text() const;
    // The message as a C string, which ends at its first NUL: use message().
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
    std::u16string text_; // only for a message that Windows-1252 cannot hold
    FailureKind kind_;
};

// Where a socket call failed: its kind follows from it.
enum class SocketStage {
    Connect,  // making the connection: FailureKind::ConnectFailed
    Exchange, // sending or receiving on it: FailureKind::ConnectionFailed
};

// A failure reported by the sockets, under its Windows Sockets code so that the
// messages read the same on every platform.
class SocketError : public ChannelError {
public:
    SocketError(SocketStage stage, int code);
    int code() const noexcept { return code_; }

private:
    int code_;
};

// Windows Sockets codes that the channel's logic tells apart.
namespace wsa {
inline constexpr int Interrupted = 10004;
inline constexpr int WouldBlock = 10035;
inline constexpr int AddressInUse = 10048;
inline constexpr int ConnectionAborted = 10053;
inline constexpr int ConnectionReset = 10054;
inline constexpr int TimedOut = 10060;
inline constexpr int Shutdown = 10058;
inline constexpr int HostNotFound = 11001;
inline constexpr int NoData = 11004; // the name exists, with no IPv4 address
} // namespace wsa

// Of any failure: a channel failure's own kind, else (memory running out, say) `otherwise`.
FailureKind failureKindOf(const std::exception& failure, FailureKind otherwise);
// Of any failure: the Windows Sockets code, when the sockets reported it.
std::optional<int> socketCodeOf(const std::exception& failure);

// "Socket Error # <code>" CR LF <text>; the text is empty for codes without one.
std::string socketErrorMessage(int code);
std::string_view socketErrorText(int code);
