// How a failure and a received line are shown to the user, by the window and by the command alike.
#pragma once

#include <string>
#include <string_view>

// The message with "." added, unless it is empty or its last character sorts at or before '.'.
std::u16string withClosingPeriod(std::u16string_view message);

// The part of a received line that is shown: its text ends at its first NUL byte.
std::string_view shownLinePart(std::string_view line);
