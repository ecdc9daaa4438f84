// How a failure and a received line are shown to the user, by the window and by the command alike.
#pragma once

#include <exception>
#include <string>
#include <string_view>

// The text a failure shows: a ChannelError's whole text (what() would end it at a NUL the
// user typed, and lose the characters Windows-1252 lacks), any other exception's what()
// decoded; both with the closing period.
std::u16string shownFailureText(const std::exception& failure);

// The message with "." added, unless it is empty or its last character sorts at or before '.'.
std::u16string withClosingPeriod(std::u16string_view message);

// The text a received line shows: its Windows-1252 bytes decoded, up to its first NUL byte.
std::u16string shownLineText(std::string_view line);
