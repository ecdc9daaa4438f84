// UTF-8 to UTF-16 and back, by the rules of RFC 3629: shortest forms only.
#include "utf8.h"

namespace {

constexpr char32_t Replacement = 0xFFFD;

// True for 0x80 to 0xBF, the bytes whose two top bits are 10.
bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Expects a character up to U+10FFFF that is no surrogate, which characterAt ensures.
void appendUtf16(std::u16string& text, char32_t character)
{
    if (character >= 0x10000) {
        // U+1F600 leaves 0xF600: its upper bits 0x3D give 0xD83D, its lower ten bits 0x200 give
        // 0xDE00.
        character -= 0x10000;
        text += static_cast<char16_t>(0xD800 + (character >> 10));
        text += static_cast<char16_t>(0xDC00 + (character & 0x3FF));
    } else {
        text += static_cast<char16_t>(character);
    }
}

// The character at bytes[at], and how many bytes it takes; a malformed start takes one byte.
std::pair<char32_t, std::size_t> characterAt(std::string_view bytes, std::size_t at)
{
    // Plain char may be signed, and a byte such as 0xE9 would then be negative and pass for ASCII
    // below.
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    char32_t character = 0;
    char32_t least = 0; // the smallest character of this length: anything less is an overlong form
    if ((lead & 0xE0) == 0xC0) {
        length = 2, character = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, character = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, character = lead & 0x07, least = 0x10000;
    } else {
        // A continuation byte with no lead before it, or 0xF8 to 0xFF.
        return {Replacement, 1};
    }
    // A sequence cut off by the end: E2 82 alone becomes two U+FFFD, one for each byte.
    if (at + length > bytes.size())
        return {Replacement, 1};
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[at + i]);
        // Only the lead is used up, so the byte that broke the sequence is read afresh: C3 41
        // gives U+FFFD and then "A".
        if (!isContinuation(next))
            return {Replacement, 1};
        // Six bits from each byte: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        character = (character << 6) | (next & 0x3F);
    }
    // Refuses C0 80 (0, below 0x80), ED A0 80 (the surrogate 0xD800) and F4 90 80 80 (0x110000).
    if (character < least || character > 0x10FFFF || (character >= 0xD800 && character < 0xE000))
        return {Replacement, 1};
    return {character, length};
}

} // namespace

std::u16string fromUtf8(std::string_view bytes)
{
    std::u16string text;
    // Enough for any input: no sequence gives more UTF-16 units than it has bytes.
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const auto [character, length] = characterAt(bytes, at);
        appendUtf16(text, character);
        // The length is at least 1, even for malformed input, so the loop ends.
        at += length;
    }
    return text;
}

bool isUtf8(std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const auto [character, length] = characterAt(bytes, at);
        // U+FFFD written out in full takes three bytes: a character like any other.
        if (character == Replacement && length == 1)
            return false;
        at += length;
    }
    return true;
}

std::string toUtf8(std::u16string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t character = text[i];
        if (character >= 0xD800 && character < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00
            && text[i + 1] < 0xE000) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
            character = 0x10000 + ((character - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // Skips the low half, which would otherwise be read again as a lone surrogate.
            ++i;
        } else if (character >= 0xD800 && character < 0xE000) {
            character = Replacement;
        }
        appendUtf8(bytes, character);
    }
    return bytes;
}

void appendUtf8(std::string& bytes, char32_t character)
{
    if (character < 0x80) {
        bytes += static_cast<char>(character);
    } else if (character < 0x800) {
        // U+00E9 becomes C3 A9.
        bytes += static_cast<char>(0xC0 | (character >> 6));
        bytes += static_cast<char>(0x80 | (character & 0x3F));
    } else if (character < 0x10000) {
        bytes += static_cast<char>(0xE0 | (character >> 12));
        bytes += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (character & 0x3F));
    } else {
        bytes += static_cast<char>(0xF0 | (character >> 18));
        bytes += static_cast<char>(0x80 | ((character >> 12) & 0x3F));
        bytes += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (character & 0x3F));
    }
}
