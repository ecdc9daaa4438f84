// The integer conversion applied to the port box and the parts of an IPv4 address.
#include "integer.h"

#include "errors.h"
#include "messages.h"
#include "windows1252.h"

#include <string>

namespace {

int digitValue(char c, int base)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (base == 16 && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The conversion's one use is the port box's text, the first step of a connect.
constexpr FailureKind ConversionFailure = FailureKind::ConnectFailed;

} // namespace

std::optional<std::int32_t> parseInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    int base = 10;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        i += 1;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == text.size())
        return std::nullopt;

    // Hexadecimal takes any 32 bits; decimal must fit the signed range, whose
    // negative end is one further than its positive one.
    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFu : negative ? 0x80000000u : 0x7FFFFFFFu;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = digitValue(text[i], base);
        if (digit < 0)
            return std::nullopt;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        if (value > limit)
            return std::nullopt;
    }
    const auto bits = static_cast<std::uint32_t>(value);
    return static_cast<std::int32_t>(negative ? 0u - bits : bits);
}

std::int32_t StrToInt(std::string_view text)
{
    if (const auto value = parseInteger(text))
        return *value;
    throw ChannelError(ConversionFailure, messages::fillIn(messages::InvalidInteger, text));
}

std::int32_t StrToInt(std::u16string_view text)
{
    if (firstWithoutWindows1252(text))
        throw ChannelError(ConversionFailure, messages::fillIn(messages::InvalidInteger, text));
    return StrToInt(encodeWindows1252Replacing(text)); // nothing left to replace
}
