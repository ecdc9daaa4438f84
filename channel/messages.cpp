// Filling in the failure texts that name a value.
#include "messages.h"

std::string messages::fillIn(std::string_view message, std::string_view value)
{
    const std::size_t at = message.find("%s");
    std::string filled;
    filled.reserve(message.size() + value.size());
    filled.append(message.substr(0, at)).append(value).append(message.substr(at + 2));
    return filled;
}
