// Fuzzes the Windows-1252 codec: every byte round-trips, and text either encodes
// and decodes back unchanged or fails naming its first character outside the set;
// the replacing encoding puts "?" for exactly those characters.
#include "encoding.h"
#include "errors.h"
#include "report.h"
#include "windows1252.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The published table for 0x80 to 0x9F; the five bytes it leaves undefined
// stand for the C1 controls of the same number.
constexpr char16_t published[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t referenceDecode(unsigned char byte)
{
    return byte >= 0x80 && byte < 0xA0 ? published[byte - 0x80] : byte;
}

bool encodable(char32_t character)
{
    static const auto codes = [] {
        std::array<bool, 0x10000> table{};
        for (unsigned byte = 0; byte < 256; ++byte)
            table[referenceDecode(static_cast<unsigned char>(byte))] = true;
        return table;
    }();
    return character < codes.size() && codes[character];
}

std::string hex(char32_t character)
{
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(character));
    return name;
}

// The characters of the text, a surrogate pair read as one, each with its length in code units.
std::vector<std::pair<char32_t, std::size_t>> characters(std::u16string_view text)
{
    std::vector<std::pair<char32_t, std::size_t>> split;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t character = text[i];
        if (character >= 0xD800 && character <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00
            && text[i + 1] <= 0xDFFF) {
            character = 0x10000 + ((character - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            split.emplace_back(character, 2);
            ++i;
        } else {
            split.emplace_back(character, 1);
        }
    }
    return split;
}

// The first character of the text that has no byte; none if all have.
std::optional<char32_t> firstUnencodable(std::u16string_view text)
{
    for (const auto& [character, units] : characters(text)) {
        if (!encodable(character))
            return character;
    }
    return std::nullopt;
}

// The text with "?" for each character that has no byte.
std::u16string replaced(std::u16string_view text)
{
    std::u16string kept;
    std::size_t at = 0;
    for (const auto& [character, units] : characters(text)) {
        if (encodable(character))
            kept.append(text.substr(at, units));
        else
            kept += u'?';
        at += units;
    }
    return kept;
}

void checkBytes(std::string_view bytes)
{
    const std::u16string text = decodeWindows1252(bytes);
    if (text.size() != bytes.size())
        mismatch("decoding " + printable(bytes) + " changed its length");
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (text[i] != referenceDecode(byte))
            mismatch("byte " + printable(bytes.substr(i, 1)) + " decodes to " + hex(text[i]));
    }
    if (encodeWindows1252(text) != bytes)
        mismatch("bytes " + printable(bytes) + " do not round-trip");
}

void checkText(std::u16string_view text)
{
    const auto unencodable = firstUnencodable(text);
    if (firstWithoutWindows1252(text) != unencodable)
        mismatch("firstWithoutWindows1252 misses " + (unencodable ? hex(*unencodable) : "nothing"));
    if (decodeWindows1252(encodeWindows1252Replacing(text)) != replaced(text))
        mismatch("the replacing encoding does not put \"?\" for exactly the characters without a byte");
    try {
        const std::string bytes = encodeWindows1252(text);
        if (unencodable)
            mismatch("text with " + hex(*unencodable) + " was encoded");
        if (decodeWindows1252(bytes) != text)
            mismatch("encodable text does not round-trip");
    } catch (const ChannelError& error) {
        const std::string expected = unencodable
            ? "The character " + hex(*unencodable) + " has no Windows-1252 code and cannot be sent"
            : "(no failure)";
        if (error.message() != expected)
            mismatch("encoding failed with \"" + std::string(error.message()) + "\", expected \"" + expected + "\"");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    checkBytes({reinterpret_cast<const char*>(data), size});

    // The same input as UTF-16 code units, low byte first.
    std::u16string text;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    checkText(text);
    return 0;
}
