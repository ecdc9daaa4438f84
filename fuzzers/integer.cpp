// Fuzzes the port box's integer conversion against the reference built on std::from_chars.
#include "errors.h"
#include "integer.h"
#include "referenceinteger.h"
#include "report.h"
#include "windows1252.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

std::string shown(std::optional<std::int32_t> value)
{
    return value ? std::to_string(*value) : "not a number";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto expected = referenceInteger(text);
    const auto actual = parseInteger(text);
    if (actual != expected)
        mismatch("parseInteger(\"" + printable(text) + "\") is " + shown(actual) + ", expected " + shown(expected));

    try {
        const std::int32_t value = StrToInt(text);
        if (!expected || value != *expected)
            mismatch("StrToInt(\"" + printable(text) + "\") gave " + std::to_string(value));
    } catch (const ChannelError& error) {
        // The whole text, a NUL in it included.
        const std::string message = "'" + std::string(text) + "' is not a valid integer value";
        if (expected || error.message() != message)
            mismatch("StrToInt(\"" + printable(text) + "\") failed with \"" + printable(error.message()) + "\"");
    }

    // The same input as the UTF-16 text of a box, low byte first. The integer's characters
    // are all ASCII: any other character makes the text no integer.
    std::u16string box;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        box.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    const bool ascii = std::all_of(box.begin(), box.end(), [](char16_t unit) { return unit < 0x80; });
    const auto boxExpected = ascii ? referenceInteger(std::string(box.begin(), box.end())) : std::nullopt;
    try {
        const std::int32_t value = StrToInt(std::u16string_view(box));
        if (!boxExpected || value != *boxExpected)
            mismatch("StrToInt(u\"" + printable(encodeWindows1252Replacing(box)) + "\") gave " + std::to_string(value));
    } catch (const ChannelError& error) {
        const std::u16string message = u"'" + box + u"' is not a valid integer value";
        if (boxExpected || error.text() != message)
            mismatch("StrToInt(u\"" + printable(encodeWindows1252Replacing(box)) + "\") failed with \""
                     + printable(error.message()) + "\"");
    }
    return 0;
}
