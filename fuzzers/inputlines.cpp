// Fuzzes the taking of standard input's lines: the real reader gets the bytes in whatever
// pieces the input chooses, under a line limit the input chooses, and an obviously correct
// splitter and UTF-8 decoder written here from the rules say what each take must give.
//
// The input: its first byte picks the line limit, its second the sizes of the pieces; the
// rest is the standard input.
#include "inputlines.h"
#include "report.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The real program's limit, beside the small ones that a short input can pass.
constexpr std::size_t RealLimit = 1 << 20;

// One well-formed UTF-8 sequence shape: its lead bytes, how many bytes follow, and the range
// of the first that follows (every later one is 80..BF). The table of the Unicode standard.
struct Shape {
    unsigned char leadLow, leadHigh;
    std::size_t following;
    unsigned char secondLow, secondHigh;
};
constexpr Shape shapes[] = {
    {0x00, 0x7F, 0, 0, 0},       {0xC2, 0xDF, 1, 0x80, 0xBF}, {0xE0, 0xE0, 2, 0xA0, 0xBF},
    {0xE1, 0xEC, 2, 0x80, 0xBF}, {0xED, 0xED, 2, 0x80, 0x9F}, {0xEE, 0xEF, 2, 0x80, 0xBF},
    {0xF0, 0xF0, 3, 0x90, 0xBF}, {0xF1, 0xF3, 3, 0x80, 0xBF}, {0xF4, 0xF4, 3, 0x80, 0x8F},
};

// The UTF-16 of well-formed UTF-8, or nothing when any byte is not where such a sequence allows.
std::optional<std::u16string> referenceDecode(std::string_view bytes)
{
    std::u16string text;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        const Shape* shape = nullptr;
        for (const Shape& candidate : shapes) {
            if (lead >= candidate.leadLow && lead <= candidate.leadHigh)
                shape = &candidate;
        }
        if (!shape || bytes.size() - at - 1 < shape->following)
            return std::nullopt;
        // The lead keeps 7, 5, 4 or 3 bits; each following byte adds 6.
        char32_t character = lead & (shape->following == 0 ? 0x7F : 0x3F >> shape->following);
        for (std::size_t i = 1; i <= shape->following; ++i) {
            const auto next = static_cast<unsigned char>(bytes[at + i]);
            const unsigned char low = i == 1 ? shape->secondLow : 0x80;
            const unsigned char high = i == 1 ? shape->secondHigh : 0xBF;
            if (next < low || next > high)
                return std::nullopt;
            character = character << 6 | (next & 0x3F);
        }
        if (character >= 0x10000) {
            text += static_cast<char16_t>(0xD800 + ((character - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + ((character - 0x10000) & 0x3FF));
        } else {
            text += static_cast<char16_t>(character);
        }
        at += 1 + shape->following;
    }
    return text;
}

struct Taken {
    InputLines::Take kind;
    std::u16string line; // for Line
    std::size_t number;  // the line's number, from 1
    bool operator==(const Taken&) const = default;
};

// What the reader must give for the whole input: a mark EF BB BF at the start dropped; the
// lines cut at each LF, one CR before it dropped and a lone CR kept; a last line without LF
// a line all the same; a line longer than the limit ends it all; then the end.
std::vector<Taken> referenceLines(std::string_view input, std::size_t limit)
{
    if (input.substr(0, 3) == "\xEF\xBB\xBF")
        input.remove_prefix(3);
    std::vector<Taken> taken;
    std::size_t number = 0;
    while (!input.empty()) {
        const std::size_t lineFeed = input.find('\n');
        std::string_view line = input.substr(0, lineFeed);
        if (lineFeed != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        input.remove_prefix(lineFeed == std::string_view::npos ? input.size() : lineFeed + 1);
        ++number;
        if (line.size() > limit) {
            taken.push_back({InputLines::Take::TooLong, {}, number});
            return taken;
        }
        const auto text = referenceDecode(line);
        taken.push_back(text ? Taken{InputLines::Take::Line, *text, number} : Taken{InputLines::Take::NotUtf8, {}, number});
    }
    taken.push_back({InputLines::Take::End, {}, number});
    return taken;
}

std::string shown(const Taken& taken)
{
    static const char* const names[] = {"Line", "More", "End", "TooLong", "NotUtf8"};
    std::string text = names[static_cast<int>(taken.kind)];
    if (taken.kind == InputLines::Take::Line) {
        text += " \"";
        for (const char16_t unit : taken.line) {
            char hex[8];
            std::snprintf(hex, sizeof hex, unit >= 0x20 && unit < 0x7F ? "%c" : "\\u%04X", unit);
            text += hex;
        }
        text += '"';
    }
    return text + " #" + std::to_string(taken.number);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t limit = data[0] < 0xF0 ? data[0] % 48 : RealLimit;
    std::uint32_t pieces = data[1] * 2654435761u + 1; // a small generator of piece sizes
    const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::vector<Taken> expected = referenceLines(input, limit);

    InputLines reader(limit);
    std::vector<Taken> got;
    std::size_t fed = 0;
    bool ended = false;
    // The reader is asked again after each refusal of a line, as the session would not, so
    // that it shows it has passed the line; after TooLong or End it has nothing more to say.
    while (got.empty() || (got.back().kind != InputLines::Take::TooLong && got.back().kind != InputLines::Take::End)) {
        if (got.size() > expected.size())
            break;
        std::u16string line = u"left as it was";
        const InputLines::Take take = reader.take(line);
        if (take == InputLines::Take::More) {
            if (ended)
                mismatch("the reader asks for more after the end of " + printable(input));
            if (fed == input.size()) {
                reader.end();
                ended = true;
                continue;
            }
            pieces = pieces * 1103515245u + 12345u;
            const std::size_t piece = std::min<std::size_t>(1 + (pieces >> 16) % 7 * ((pieces >> 8) % 3 == 0 ? 9 : 1),
                                                             input.size() - fed);
            reader.add(input.substr(fed, piece));
            fed += piece;
            continue;
        }
        if (take != InputLines::Take::Line && line != u"left as it was")
            mismatch("a refusal changed the line it was given");
        got.push_back({take, take == InputLines::Take::Line ? line : std::u16string(), reader.lineNumber()});
    }
    // A line too long may be refused before its end has come, so its number is not known yet.
    if (!got.empty() && got.back().kind == InputLines::Take::TooLong && !expected.empty())
        got.back().number = expected.back().number;
    if (got != expected) {
        std::string report = "input " + printable(input) + " with limit " + std::to_string(limit) + ":";
        for (std::size_t i = 0; i < std::max(got.size(), expected.size()); ++i) {
            report += "\n  " + (i < got.size() ? shown(got[i]) : std::string("(nothing)")) + "  expected "
                + (i < expected.size() ? shown(expected[i]) : std::string("(nothing)"));
        }
        mismatch(report);
    }
    return 0;
}
