// The texts of every failure the channel reports, in one place.
#pragma once

#include <string>
#include <string_view>

namespace messages {

inline constexpr std::string_view NotConnected = "Not Connected";
inline constexpr std::string_view AlreadyConnected = "Already connected.";
inline constexpr std::string_view ConnectionClosedGracefully = "Connection Closed Gracefully.";
inline constexpr std::string_view ReadTimeout = "Read Timeout";
inline constexpr std::string_view MaxLineLengthExceeded = "Max line length exceeded.";
inline constexpr std::string_view CannotAllocateSocket = "Cannot allocate socket.";
inline constexpr std::string_view CouldNotBindSocket =
    "Could not bind socket. Address and port are already in use.";
// %s is the converted text, as the user typed it.
inline constexpr std::string_view InvalidInteger = "'%s' is not a valid integer value";
// %s is the number the user typed.
inline constexpr std::string_view PortOutOfRange = "Port %s is not between 0 and 65535";
// %s names the character, as U+XXXX.
inline constexpr std::string_view NotWindows1252 =
    "The character %s has no Windows-1252 code and cannot be sent";
inline constexpr std::string_view SocketErrorPrefix = "Socket Error # ";

// The message with its one "%s" replaced by the value.
std::string fillIn(std::string_view message, std::string_view value);

} // namespace messages
