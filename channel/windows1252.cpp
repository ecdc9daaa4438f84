// The Windows-1252 character set: bytes below 0x80 and from 0xA0 are their own
// code points; the 32 bytes from 0x80 hold the typographic characters below.
#include "windows1252.h"

namespace {

// 0x80 to 0x9F. The five bytes the set leaves undefined map to the C1 control
// of the same number, as the Windows conversion does, so every byte round-trips.
constexpr char16_t high[32] = {
    u'\u20AC', u'\u0081', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021', // 80-87
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008D', u'\u017D', u'\u008F', // 88-8F
    u'\u0090', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014', // 90-97
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u009D', u'\u017E', u'\u0178', // 98-9F
};

// The character that starts at text[i]: a pair of surrogates is one character outside the set.
char32_t characterAt(std::u16string_view text, std::size_t i)
{
    const char32_t unit = text[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
        return 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    return unit;
}

std::size_t unitsOf(char32_t character) { return character >= 0x10000 ? 2 : 1; }

} // namespace

char16_t fromWindows1252(unsigned char byte)
{
    return byte >= 0x80 && byte < 0xA0 ? high[byte - 0x80] : char16_t{byte};
}

std::optional<unsigned char> toWindows1252(char32_t character)
{
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF))
        return static_cast<unsigned char>(character);
    for (unsigned i = 0; i < 32; ++i) {
        if (high[i] == character)
            return static_cast<unsigned char>(0x80 + i);
    }
    return std::nullopt;
}

std::u16string decodeWindows1252(std::string_view bytes)
{
    std::u16string text(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        text[i] = fromWindows1252(static_cast<unsigned char>(bytes[i]));
    return text;
}

std::string encodeWindows1252Replacing(std::u16string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t character = characterAt(text, i);
        bytes += static_cast<char>(toWindows1252(character).value_or('?'));
        i += unitsOf(character);
    }
    return bytes;
}

std::optional<char32_t> firstWithoutWindows1252(std::u16string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const char32_t character = characterAt(text, i);
        if (!toWindows1252(character))
            return character;
        i += unitsOf(character);
    }
    return std::nullopt;
}
