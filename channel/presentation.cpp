// The rules of what the user reads: a failure's text with its closing period, a line's text.
#include "presentation.h"

#include "errors.h"
#include "windows1252.h"

namespace {

constexpr char16_t FirstControlSymbol = u'\u2400'; // SYMBOL FOR NULL; the next 31 follow the bytes
constexpr char16_t DeleteSymbol = u'\u2421';
constexpr char16_t UndefinedSymbol = u'\uFFFD';

// A line's text ends at its first NUL byte.
std::string_view textPart(std::string_view line) { return line.substr(0, line.find('\0')); }

} // namespace

std::u16string shownFailureText(const std::exception& failure)
{
    if (const auto* channelFailure = dynamic_cast<const ChannelError*>(&failure))
        return withClosingPeriod(channelFailure->text());
    return withClosingPeriod(decodeWindows1252(failure.what()));
}

std::u16string withClosingPeriod(std::u16string_view message)
{
    std::u16string text(message);
    if (!text.empty() && text.back() > u'.')
        text += u'.';
    return text;
}

std::u16string printedLineText(std::string_view line)
{
    std::u16string text = decodeWindows1252(line);
    for (char16_t& character : text) {
        if (character == u'\0')
            character = FirstControlSymbol;
    }
    return text;
}

std::u16string shownLineText(std::string_view line)
{
    const std::string_view part = textPart(line);
    std::u16string text;
    text.reserve(part.size());
    for (const char c : part) {
        const auto byte = static_cast<unsigned char>(c);
        const char16_t character = fromWindows1252(byte);
        if (byte < 0x20 && byte != '\t')
            text += static_cast<char16_t>(FirstControlSymbol + byte);
        else if (byte == 0x7F)
            text += DeleteSymbol;
        // The codec keeps an undefined byte as the C1 control of its number, which no font shows.
        else if (character >= 0x80 && character < 0xA0)
            text += UndefinedSymbol;
        else
            text += character;
    }
    return text;
}

std::u16string withControlCharacters(std::u16string_view text)
{
    std::u16string characters(text);
    for (char16_t& character : characters) {
        if (character >= FirstControlSymbol && character < FirstControlSymbol + 0x20)
            character = static_cast<char16_t>(character - FirstControlSymbol);
        else if (character == DeleteSymbol)
            character = u'\x7F';
    }
    return characters;
}
