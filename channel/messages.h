// The texts of every failure the channel reports, in one place.
#pragma once

#include <string>
#include <string_view>

namespace messages {

inline constexpr std::string_view NotConnected = "Not Connected";
inline constexpr std::string_view AlreadyConnected = "Already connected.";
inline constexpr std::string_view ConnectionClosedGracefully = "Connection Closed Gracefully.";
inline constexpr std::string_view ReadTimeout = "Read Timeout";
inline constexpr std::string_view DeadlinePassed = "Deadline passed.";
inline constexpr std::string_view MaxLineLengthExceeded = "Max line length exceeded.";
inline constexpr std::string_view CannotAllocateSocket = "Cannot allocate socket.";
inline constexpr std::string_view CouldNotBindSocket =
    "Could not bind socket. Address and port are already in use.";
// %s is the converted text, as the user typed it.
inline constexpr std::string_view InvalidInteger = "'%s' is not a valid integer value";
// The port text as the user typed it, then the number it converts to.
inline constexpr std::string_view PortOutOfRange = "Port '%s' (%s) is not between 0 and 65535";
// %s names the character, as U+XXXX.
inline constexpr std::string_view NotWindows1252 =
    "The character %s has no Windows-1252 code and cannot be sent";
// %s names the character, as U+XXXX.
inline constexpr std::string_view HostNotWindows1252 =
    "The host text holds the character %s, which has no Windows-1252 code; no connection was attempted";
inline constexpr std::string_view SocketErrorPrefix = "Socket Error # ";

// The message with its "%s" replaced by the values, in order.
std::string fillIn(std::string_view message, std::string_view value);
std::string fillIn(std::string_view message, std::string_view first, std::string_view second);
// The same for a message that quotes text Windows-1252 cannot hold: the message's own
// characters are decoded, the value stays as it is.
std::u16string fillIn(std::string_view message, std::u16string_view value);
// "U+XXXX", as the messages name a character.
std::string characterName(char32_t character);

} // namespace messages
