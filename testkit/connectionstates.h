// The names of the connection states, for test names, failure messages and GoogleTest's output.
#pragma once

#include "tcpclient.h"

#include <ostream>
#include <string_view>

constexpr std::string_view stateName(ConnectionState state)
{
    switch (state) {
    case ConnectionState::Idle:
        return "Idle";
    case ConnectionState::Open:
        return "Open";
    case ConnectionState::Closed:
        return "Closed";
    }
    return "?";
}

// Found by GoogleTest, so that an expectation on a state prints its name.
inline void PrintTo(ConnectionState state, std::ostream* out) { *out << stateName(state); }
