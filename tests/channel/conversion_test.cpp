// The pure conversions: integers, IPv4 host texts, the Windows-1252 codec, line framing and trimming.
#include "encoding.h"
#include "errors.h"
#include "escaped.h"
#include "integer.h"
#include "ipv4.h"
#include "linebuffer.h"
#include "windows1252.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

using namespace std::string_literals;
using namespace std::string_view_literals;

namespace {

// The row type of both integer suites. The text is a view, so a row with an embedded NUL has to
// use the sv suffix: a plain literal converts through its C string length and would lose the NUL
// and all that follows.
struct IntegerCase {
    std::string_view text;
    std::optional<std::int32_t> value; // nullopt: not an integer
};

// GoogleTest finds this by argument-dependent lookup and prints the row with it when a test fails.
// "fails" is a std::string because both arms of the conditional need one type.
void PrintTo(const IntegerCase& c, std::ostream* out)
{
    *out << '"' << escaped(c.text) << "\" -> " << (c.value ? std::to_string(*c.value) : "fails"s);
}

class IntegerConversion : public testing::TestWithParam<IntegerCase> {};

// Runs a text through both entry points, which must agree: where parseInteger returns nullopt,
// StrToInt throws ChannelError, and otherwise both give the same number.
TEST_P(IntegerConversion, convertsOrRefusesTheText)
{
    const IntegerCase& c = GetParam();
    EXPECT_EQ(parseInteger(c.text), c.value);
    if (c.value) {
        EXPECT_EQ(StrToInt(c.text), *c.value);
    } else {
        EXPECT_THROW(StrToInt(c.text), ChannelError);
    }
}

constexpr std::int32_t Min = INT32_MIN;
constexpr std::int32_t Max = INT32_MAX;

// Leading blanks, one sign and leading zeros are accepted, and a leading zero does not mean octal:
// "010" is 10. Anything after the digits, even a blank, is refused. The limits are not symmetric:
// -2147483648 is valid while 2147483648 is not, so a parser that reads the magnitude into an int32
// before applying the sign would fail here. The last row must be an sv literal, or it would shrink
// to "1470" and be accepted.
INSTANTIATE_TEST_SUITE_P(Decimal, IntegerConversion, testing::Values(
    IntegerCase{"1470", 1470},
    IntegerCase{"0", 0},
    IntegerCase{"+1470", 1470},
    IntegerCase{"-1470", -1470},
    IntegerCase{"   1470", 1470},
    IntegerCase{"  -23", -23},
    IntegerCase{"010", 10},
    IntegerCase{"0000000000000000000001470", 1470},
    IntegerCase{"2147483647", Max},
    IntegerCase{"-2147483648", Min},
    IntegerCase{"2147483648", std::nullopt},
    IntegerCase{"-2147483649", std::nullopt},
    IntegerCase{"99999999999999999999", std::nullopt},
    IntegerCase{"1470 ", std::nullopt},
    IntegerCase{"", std::nullopt},
    IntegerCase{" ", std::nullopt},
    IntegerCase{"+", std::nullopt},
    IntegerCase{"-", std::nullopt},
    IntegerCase{"+-1", std::nullopt},
    IntegerCase{"--1", std::nullopt},
    IntegerCase{"- 1", std::nullopt},
    IntegerCase{"14 70", std::nullopt},
    IntegerCase{"1470x", std::nullopt},
    IntegerCase{"1.0", std::nullopt},
    IntegerCase{"1e3", std::nullopt},
    IntegerCase{"Port1", std::nullopt},
    IntegerCase{"1470\0"sv, std::nullopt}));

// The digits fill a 32-bit pattern that is then read as signed: $7FFFFFFF is Max, $80000000 is Min
// and $FFFFFFFF is -1. Leading zeros do not count towards the width, but $100000000 needs a 33rd
// bit and is refused. A sign goes before the prefix, so -$10 is -16 and $-5 fails. Without a
// prefix the text is decimal, which makes "5BE" invalid.
INSTANTIATE_TEST_SUITE_P(Hexadecimal, IntegerConversion, testing::Values(
    IntegerCase{"$5BE", 1470},
    IntegerCase{"$5be", 1470},
    IntegerCase{"0x5BE", 1470},
    IntegerCase{"0X5bE", 1470},
    IntegerCase{"x5BE", 1470},
    IntegerCase{"X5BE", 1470},
    IntegerCase{"  $5BE", 1470},
    IntegerCase{"-$10", -16},
    IntegerCase{"+0x10", 16},
    IntegerCase{"$7FFFFFFF", Max},
    IntegerCase{"$80000000", Min},
    IntegerCase{"$FFFFFFFF", -1},
    IntegerCase{"$00000000FFFFFFFF", -1},
    IntegerCase{"$100000000", std::nullopt},
    IntegerCase{"$", std::nullopt},
    IntegerCase{"0x", std::nullopt},
    IntegerCase{"x", std::nullopt},
    IntegerCase{"$5BE ", std::nullopt},
    IntegerCase{"$ 5BE", std::nullopt},
    IntegerCase{"$5BG", std::nullopt},
    IntegerCase{"$5bg", std::nullopt},
    IntegerCase{"$-5", std::nullopt},
    IntegerCase{"5BE", std::nullopt},
    IntegerCase{"0$5BE", std::nullopt}));

// One text is written as two adjacent literals because "\070" in one piece would be a single octal
// escape, the character 8, instead of a NUL followed by 70.
TEST(IntegerConversion, failureQuotesTheTextAsTyped)
{
    // The message is built from the text as typed: "'1470 ' is not a valid integer value",
    // a NUL and what follows it included.
    for (const std::string_view text : {"1470 "sv, ""sv, "Port1"sv, " $"sv, "14\0" "70"sv, "\0"sv}) {
        try {
            StrToInt(text);
            // ADD_FAILURE records the failure without leaving the function, so the remaining texts
            // are still tried.
            ADD_FAILURE() << "no failure for '" << escaped(text) << "'";
        } catch (const ChannelError& error) {
            // The expected text is built from the view with its full length. Checking what() as a
            // C string instead would end the comparison at the first NUL.
            EXPECT_EQ(error.message(), "'"s + std::string(text) + "' is not a valid integer value");
        }
    }
}

struct Ipv4Case {
    std::string_view host;
    std::optional<Ipv4Address> address; // nullopt: a name for the resolver
};

void PrintTo(const Ipv4Case& c, std::ostream* out)
{
    *out << '"' << escaped(c.host) << "\" -> ";
    if (!c.address) {
        *out << "a name";
        return;
    }
    // The cast to int prints an octet as a number even where its type is a character type. The dot
    // goes before every octet but the first.
    for (std::size_t i = 0; i < 4; ++i)
        *out << (i ? "." : "") << int((*c.address)[i]);
}

class Ipv4Parts : public testing::TestWithParam<Ipv4Case> {};

// A nullopt here is not an error: it means the host is not an address text and has to be looked up
// as a name.
TEST_P(Ipv4Parts, readAsAnAddressOrLeftToTheResolver)
{
    EXPECT_EQ(parseIpv4(GetParam().host), GetParam().address);
}

constexpr Ipv4Address Loopback{127, 0, 0, 1};

// The parts between the dots take the integer forms tested above, so blanks before a part, a plus
// sign, leading zeros and hexadecimal are all accepted, and "010" is again 10. A part must then
// lie in 0 to 255: $100 is 256 and makes the host a name. 4294967297 is 2^32 + 1, which would pass
// as 1 if the parser let it wrap. "localhost" matches in any case, but only as the whole text.
INSTANTIATE_TEST_SUITE_P(Table, Ipv4Parts, testing::Values(
    Ipv4Case{"127.0.0.1", Loopback},
    Ipv4Case{"LOCALHOST", Loopback},
    Ipv4Case{"localhost", Loopback},
    Ipv4Case{"LocalHost", Loopback},
    Ipv4Case{"192.168.1.31", Ipv4Address{192, 168, 1, 31}},
    Ipv4Case{"0.0.0.0", Ipv4Address{0, 0, 0, 0}},
    Ipv4Case{"255.255.255.255", Ipv4Address{255, 255, 255, 255}},
    Ipv4Case{"010.0.0.1", Ipv4Address{10, 0, 0, 1}},
    Ipv4Case{"$7F.0.0.1", Loopback},
    Ipv4Case{"0x7f.0.0.$01", Loopback},
    Ipv4Case{"+127.0.0.1", Loopback},
    Ipv4Case{" 127. 0.  0.   1", Loopback},
    Ipv4Case{"256.0.0.1", std::nullopt},
    Ipv4Case{"127.0.0.256", std::nullopt},
    Ipv4Case{"$100.0.0.1", std::nullopt},
    Ipv4Case{"-1.0.0.1", std::nullopt},
    Ipv4Case{"127.0.1", std::nullopt},
    Ipv4Case{"127.0.0.0.1", std::nullopt},
    Ipv4Case{"127..0.1", std::nullopt},
    Ipv4Case{"127.0.0.", std::nullopt},
    Ipv4Case{".127.0.0", std::nullopt},
    Ipv4Case{"127.0.0.1 ", std::nullopt},
    Ipv4Case{"", std::nullopt},
    Ipv4Case{"LOCALHOST ", std::nullopt},
    Ipv4Case{"localhost.", std::nullopt},
    Ipv4Case{"Host1", std::nullopt},
    Ipv4Case{"4294967297.0.0.1", std::nullopt}));

// The code points of 0x80..0x9F; the five bytes Windows-1252 leaves undefined keep their own value.
constexpr char16_t Windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

TEST(Windows1252, everyByteDecodesAndEncodesBackToItself)
{
    std::string allBytes;
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end.
    for (int byte = 0; byte < 256; ++byte) {
        const auto b = static_cast<unsigned char>(byte);
        EXPECT_EQ(toWindows1252(fromWindows1252(b)), b) << "byte " << byte;
        allBytes.push_back(static_cast<char>(b));
    }
    // The string starts with byte 0, so both directions must work by length and not stop at a NUL.
    const std::u16string text = decodeWindows1252(allBytes);
    ASSERT_EQ(text.size(), 256u);
    EXPECT_EQ(encodeWindows1252(text), allBytes);
}

TEST(Windows1252, bytesFrom80To9FFollowTheTable)
{
    // The table index is the distance from 0x80: byte 0x9F reads entry 31, which is U+0178.
    for (int byte = 0x80; byte <= 0x9F; ++byte)
        EXPECT_EQ(fromWindows1252(static_cast<unsigned char>(byte)), Windows1252High[byte - 0x80]) << std::hex << byte;
    EXPECT_EQ(fromWindows1252(0x80), u'€');
    for (const int undefined : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(fromWindows1252(static_cast<unsigned char>(undefined)), char16_t(undefined));
}

// Covers the 224 bytes outside 0x80 to 0x9F, so together with the table test every byte value is
// checked against a known character.
TEST(Windows1252, otherBytesAreTheirOwnCodePoint)
{
    for (int byte = 0; byte < 256; ++byte) {
        if (byte < 0x80 || byte > 0x9F) {
            EXPECT_EQ(fromWindows1252(static_cast<unsigned char>(byte)), char16_t(byte)) << byte;
        }
    }
}

TEST(Windows1252, charactersWithoutACodeAreRefused)
{
    // U+0080 and U+0082 are C1 controls whose bytes Windows-1252 gives to other characters.
    for (const char32_t character : {U'\u0080', U'\u0082', U'\u009F', U'\u0100', U'\u20AD', U'\u4E2D', U'\uFFFD', U'\U0001F600'})
        EXPECT_EQ(toWindows1252(character), std::nullopt) << std::hex << std::uint32_t(character);
}

TEST(Windows1252, sendBoxTextIsOneBytePerCharacter)
{
    const std::string bytes = encodeWindows1252(u"Texte à envoyer");
    // The literal has 15 characters, and à becomes the one byte E0. In UTF-8 it would take two
    // bytes and the size would be 16.
    EXPECT_EQ(bytes, "Texte \xE0 envoyer");
    EXPECT_EQ(bytes.size(), 15u);
    // The literal is split after \xE9 because a hexadecimal escape takes in all the hexadecimal
    // digits that follow, and the c and e of "ception" are such digits.
    EXPECT_EQ(decodeWindows1252("R\xE9" "ception \x80 \x9F"), u"Réception € Ÿ");
}

TEST(Windows1252, unencodableTextFailsNamingTheCharacter)
{
    try {
        // The two encodable characters before the bad one must not lead to a partial result: the
        // whole call fails.
        encodeWindows1252(u"ab中cd");
        FAIL() << "encoded a character that has no code";
    } catch (const ChannelError& error) {
        EXPECT_STREQ(error.what(), "The character U+4E2D has no Windows-1252 code and cannot be sent");
    }
}

// In UTF-16 this character is the pair D83D DE00. The encoder must join the halves before it
// reports: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Naming one half alone would give U+D83D.
TEST(Windows1252, characterOutsideTheBasicPlaneIsNamedWhole)
{
    try {
        encodeWindows1252(u"a\U0001F600");
        FAIL() << "encoded a character that has no code";
    } catch (const ChannelError& error) {
        EXPECT_STREQ(error.what(), "The character U+1F600 has no Windows-1252 code and cannot be sent");
    }
}

struct LineCase {
    std::string_view raw;       // a received line without its LF
    std::string_view stripped;  // without the CR before the LF
    std::string_view trimmed;   // as a receive delivers it
};

void PrintTo(const LineCase& c, std::ostream* out)
{
    *out << '"' << escaped(c.raw) << "\" -> \"" << escaped(c.trimmed) << '"';
}

class LineFraming : public testing::TestWithParam<LineCase> {};

void append(LineBuffer& buffer, std::string_view bytes)
{
    // std::copy: an empty buffer has no storage yet, and memcpy takes no null pointer.
    std::copy(bytes.begin(), bytes.end(), buffer.reserve(bytes.size()));
    // reserve gives room to write into, and commit then tells the buffer how many of those bytes
    // were filled, so the copy has to come between the two.
    buffer.commit(bytes.size());
}

// Checks the two text functions on their own, then the same line through a buffer. The raw text
// must hold no LF, because the test expects the first LF at raw.size(). Taking the line also
// removes its LF, which leaves exactly "rest".
TEST_P(LineFraming, removesOneCarriageReturnThenTrims)
{
    const LineCase& c = GetParam();
    EXPECT_EQ(stripCarriageReturn(c.raw), c.stripped);
    EXPECT_EQ(trimLine(stripCarriageReturn(c.raw)), c.trimmed);

    LineBuffer buffer;
    append(buffer, std::string(c.raw) + "\nrest");
    ASSERT_EQ(buffer.findLineFeed(), c.raw.size());
    EXPECT_EQ(stripCarriageReturn(buffer.takeLine(c.raw.size())), c.stripped);
    EXPECT_EQ(buffer.view(), "rest");
}

// Just one CR is stripped: "A\r\r" becomes "A\r", and the second CR goes later as trimmed space.
// Trimming works at both ends on blanks and control bytes, NUL included, and leaves the middle
// alone. Bytes 0x7F, 0x80, 0xA0 and 0xFF stay, so a comparison using signed char, where 0x80 is
// negative, would break these rows.
INSTANTIATE_TEST_SUITE_P(Table, LineFraming, testing::Values(
    LineCase{"OK\r", "OK", "OK"},
    LineCase{"OK", "OK", "OK"},
    LineCase{"  OK\t\r", "  OK\t", "OK"},
    LineCase{"A\rB", "A\rB", "A\rB"},
    LineCase{"A\r\r", "A\r", "A"},
    LineCase{"\r", "", ""},
    LineCase{"", "", ""},
    LineCase{" \t\x01\x1F \r", " \t\x01\x1F ", ""},
    LineCase{"\0x\0"sv, "\0x\0"sv, "x"},
    LineCase{"a\0b"sv, "a\0b"sv, "a\0b"sv},
    LineCase{"\x7F" "x\x7F", "\x7F" "x\x7F", "\x7F" "x\x7F"},
    LineCase{"\xA0" "caf\xE9\xA0", "\xA0" "caf\xE9\xA0", "\xA0" "caf\xE9\xA0"},
    LineCase{"\x80\xFF", "\x80\xFF", "\x80\xFF"},
    LineCase{"!\x21 ", "!\x21 ", "!!"}));

TEST(LineBuffer, takesLinesInArrivalOrderAndKeepsTheRest)
{
    LineBuffer buffer;
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(buffer.findLineFeed(), std::nullopt);
    append(buffer, "one\r\ntwo\nthr");
    // Positions count from the start of what the buffer still holds. "one\r" puts the LF at 4, and
    // once that line is taken the next LF is at 3, not at 8.
    ASSERT_EQ(buffer.findLineFeed(), 4u);
    EXPECT_EQ(buffer.takeLine(4), "one\r");
    ASSERT_EQ(buffer.findLineFeed(), 3u);
    EXPECT_EQ(buffer.takeLine(3), "two");
    EXPECT_EQ(buffer.view(), "thr");
    EXPECT_EQ(buffer.findLineFeed(), std::nullopt);
    append(buffer, "ee");
    EXPECT_EQ(buffer.findLineFeed(), std::nullopt);
    append(buffer, "\n\n");
    // The line arrived in three pieces, with two searches that found nothing in between. The
    // position still counts from the start of "three", not from where the last search stopped.
    ASSERT_EQ(buffer.findLineFeed(), 5u);
    EXPECT_EQ(buffer.takeLine(5), "three");
    ASSERT_EQ(buffer.findLineFeed(), 0u);
    EXPECT_EQ(buffer.takeLine(0), "");
    EXPECT_TRUE(buffer.empty());
}

// The one-step take of a complete line, which a receive uses for every line already
// buffered: it must agree with findLineFeed and takeLine, the limit included.
struct CompleteLineCase {
    std::string_view bytes;  // what the buffer holds
    std::size_t maxLength;   // bytes allowed before the LF
    bool taken;
    std::string_view line;   // the line taken, without its LF
    std::string_view rest;   // what the buffer holds afterwards
};

void PrintTo(const CompleteLineCase& c, std::ostream* out)
{
    *out << '"' << escaped(c.bytes) << "\" at most " << c.maxLength;
}

class CompleteLine : public testing::TestWithParam<CompleteLineCase> {};

TEST_P(CompleteLine, isTakenWholeOrNotAtAll)
{
    const CompleteLineCase& c = GetParam();
    LineBuffer buffer;
    append(buffer, c.bytes);
    // A marker that shows whether the call wrote to its output: on a refusal the caller's view
    // must keep its old value.
    std::string_view line = "untouched";
    EXPECT_EQ(buffer.takeCompleteLine(c.maxLength, line), c.taken);
    EXPECT_EQ(line, c.taken ? c.line : "untouched");
    EXPECT_EQ(buffer.view(), c.rest);
    // Whatever it left, the general path then finds where it stands.
    const auto lineFeed = buffer.findLineFeed();
    const std::size_t next = c.rest.find('\n');
    EXPECT_EQ(lineFeed, next == std::string_view::npos ? std::nullopt : std::optional<std::size_t>(next));
}

// The limit is inclusive and does not count the LF: with 5, "abcde" is taken and "abcdef" is left
// whole in the buffer. A CR does count, since it is still part of the line. With a limit of 0 an
// empty line can still be taken.
INSTANTIATE_TEST_SUITE_P(Table, CompleteLine, testing::Values(
    CompleteLineCase{"", 5, false, "", ""},
    CompleteLineCase{"abc", 5, false, "", "abc"},
    CompleteLineCase{"abc\n", 5, true, "abc", ""},
    CompleteLineCase{"\n", 0, true, "", ""},
    CompleteLineCase{"\n\nx", 5, true, "", "\nx"},
    CompleteLineCase{"abcde\nf\n", 5, true, "abcde", "f\n"},
    CompleteLineCase{"abcdef\nf\n", 5, false, "", "abcdef\nf\n"},
    CompleteLineCase{"ab\r\ncd", 5, true, "ab\r", "cd"}));

// The scan compares a block of bytes at once before it hands over to memchr: an LF is found
// at every place, in spans of every length and start, and never one just past the span's end.
TEST(LineBuffer, firstLineFeedIsTheFirstInsideTheSpan)
{
    // The alignment makes start the exact offset from a 16-byte boundary. The furthest span ends
    // at 15 + 48 = 63, so at least 65 bytes of storage follow it.
    alignas(64) char storage[128];
    for (std::size_t start = 0; start < 16; ++start) {
        for (std::size_t length = 0; length <= 48; ++length) {
            for (std::size_t lineFeed = 0; lineFeed <= length; ++lineFeed) { // == length: none inside
                // Bytes one bit off an LF, and LFs right after the span, must not count.
                std::memset(storage, '\x8A', sizeof storage);
                for (std::size_t i = start; i < start + length; i += 3)
                    storage[i] = '\x0B';
                std::memset(storage + start + length, '\n', sizeof storage - start - length);
                if (lineFeed < length) {
                    // Written after the fills, which would otherwise overwrite it. With start 3,
                    // length 5 and lineFeed 2, storage[5] and storage[6] are LFs and the result
                    // must be from + 2.
                    storage[start + lineFeed] = '\n';
                    if (lineFeed + 1 < length)
                        storage[start + lineFeed + 1] = '\n'; // a second one: the first counts
                }
                const char* from = storage + start;
                const char* found = firstLineFeed(from, from + length);
                SCOPED_TRACE(testing::Message() << "start " << start << ", length " << length);
                // Both sides are char pointers, and EXPECT_EQ compares their addresses, not the
                // text they point to.
                EXPECT_EQ(found, lineFeed < length ? from + lineFeed : nullptr) << "LF at " << lineFeed;
            }
        }
    }
}

TEST(LineBuffer, completeLinesComeInArrivalOrderAcrossReads)
{
    LineBuffer buffer;
    std::string_view line;
    append(buffer, "one\ntw");
    ASSERT_TRUE(buffer.takeCompleteLine(16, line));
    EXPECT_EQ(line, "one");
    // The refusal must leave "tw" in place, because the next read completes it to "two".
    EXPECT_FALSE(buffer.takeCompleteLine(16, line));
    append(buffer, "o\nthree\n");
    ASSERT_TRUE(buffer.takeCompleteLine(16, line));
    EXPECT_EQ(line, "two");
    ASSERT_TRUE(buffer.takeCompleteLine(16, line));
    EXPECT_EQ(line, "three");
    EXPECT_TRUE(buffer.empty());
    EXPECT_FALSE(buffer.takeCompleteLine(16, line));
    // An overlong line stays for the general path, which finds its LF at once.
    append(buffer, "overlong\nnext\n");
    EXPECT_FALSE(buffer.takeCompleteLine(4, line));
    EXPECT_EQ(buffer.findLineFeed(), 8u);
    // And again, until it is taken: a search never resumes past an LF it found.
    EXPECT_EQ(buffer.findLineFeed(), 8u);
    EXPECT_EQ(buffer.takeLine(8), "overlong");
    ASSERT_TRUE(buffer.takeCompleteLine(4, line));
    EXPECT_EQ(line, "next");
}

// Compares the buffer with a plain string that keeps all the bytes ever appended; taken is the
// index in it of the first byte not yet removed from the buffer.
TEST(LineBuffer, keepsEveryByteAcrossGrowth)
{
    // Pieces of odd sizes with an LF now and then, as a socket delivers them.
    LineBuffer buffer;
    std::string expected;
    std::size_t taken = 0;
    for (int piece = 0; piece < 300; ++piece) {
        std::string bytes;
        for (int i = 0; i < 97 + piece * 13; ++i)
            bytes.push_back(static_cast<char>((piece * 31 + i * 7) % 251 == 0 ? '\n' : 'a' + (i + piece) % 26));
        // 251 is prime, so any 251 neighbouring values of i hold exactly one LF. Short pieces may
        // have none: piece 1 would need i = 139 but has 110 bytes.
        append(buffer, bytes);
        expected += bytes;
        // At most one line leaves for every three pieces, while the pieces grow from 97 to 3984
        // bytes, so the buffer keeps filling and has to grow with unread data in it.
        if (piece % 3 == 0) {
            if (const auto lineFeed = buffer.findLineFeed()) {
                const std::size_t end = expected.find('\n', taken);
                // The buffer counts from its own start and expected from the first byte ever sent,
                // hence the subtraction. A mismatch ends the test, since every later position
                // would be wrong too.
                ASSERT_EQ(*lineFeed, end - taken);
                EXPECT_EQ(buffer.takeLine(*lineFeed), expected.substr(taken, *lineFeed));
                taken = end + 1;
            }
        }
        ASSERT_EQ(buffer.view(), std::string_view(expected).substr(taken));
    }
    // clear must also forget how far the search had come, or the LF at index 1 of the short text
    // below would be missed.
    buffer.clear();
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(buffer.size(), 0u);
    append(buffer, "x\n");
    EXPECT_EQ(buffer.findLineFeed(), 1u);
}

} // namespace
