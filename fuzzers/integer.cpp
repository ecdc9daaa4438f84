// Fuzzes the port box's integer conversion against the reference built on std::from_chars.
#include "errors.h"
#include "integer.h"
#include "referenceinteger.h"
#include "report.h"

#include <cstddef>
#include <cstdint>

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
    return 0;
}
