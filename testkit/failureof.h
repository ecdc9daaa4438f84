// The message of the failure an operation ends with, for tables of expected failures.
#pragma once

#include "errors.h"

#include <string>
#include <utility>

// The ChannelError's message, or "" when the operation succeeds.
template <class Operation>
std::string failureOf(Operation&& operation)
{
    try {
        std::forward<Operation>(operation)();
    } catch (const ChannelError& error) {
        return std::string(error.message());
    }
    return {};
}
