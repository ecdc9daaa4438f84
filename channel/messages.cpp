// Filling in the failure texts that name a value.
#include "messages.h"

#include "windows1252.h"

#include <cstdio>
#include <initializer_list>

namespace {

// Each "%s" of the message, in order, replaced by the next value.
template <typename Char>
std::basic_string<Char> filled(std::basic_string_view<Char> message,
                               std::initializer_list<std::basic_string_view<Char>> values)
{
    // An upper bound, since each "%s" that is replaced gives back two characters.
    std::size_t size = message.size();
    for (const auto value : values)
        size += value.size();
    std::basic_string<Char> text;
    text.reserve(size);
    for (const auto value : values) {
        std::size_t at = 0;
        // Testing at + 1 keeps the look at the second character inside the message, also when it
        // is empty or ends in "%".
        while (at + 1 < message.size() && !(message[at] == Char('%') && message[at + 1] == Char('s')))
            ++at;
        // No "%s" is left, so the remaining values are dropped.
        if (at + 1 >= message.size())
            break;
        text.append(message.substr(0, at)).append(value);
        // The search goes on behind the placeholder, and values go straight to the output: a "%s"
        // typed by the user is quoted, not filled in.
        message.remove_prefix(at + 2);
    }
    text.append(message);
    return text;
}

} // namespace

std::string messages::fillIn(std::string_view message, std::string_view value)
{
    return filled(message, {value});
}

std::string messages::fillIn(std::string_view message, std::string_view first, std::string_view second)
{
    return filled(message, {first, second});
}

std::u16string messages::fillIn(std::string_view message, std::u16string_view value)
{
    // Held in a named variable because filled works on a view of it.
    const std::u16string decoded = decodeWindows1252(message);
    return filled(std::u16string_view(decoded), {value});
}

std::string messages::characterName(char32_t character)
{
    // Room for any 32-bit value: "U+", eight digits and the NUL take 11. Short codes are padded to
    // four digits, so "A" reads U+0041.
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(character));
    return name;
}
