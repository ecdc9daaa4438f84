// The socket error messages, each Windows Sockets code with its text, and how a failure
// carries its message.
#include "errors.h"
#include "messages.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace std::string_literals;
using namespace std::string_view_literals;

namespace {

// Pins the wording of the channel's failures: the text for a Windows Sockets code, the message
// built around it, and the values filled into the other messages. A code goes through
// socketErrorText, then socketErrorMessage, then a SocketError, and has to read the same at the
// end. A ChannelError offers its message in three forms, bytes from message(), UTF-16 from text()
// and a C string from what(), and the tests show where these differ. No network is used and
// nothing is shared between tests.
struct CodeCase {
    int code; // Windows Sockets code
    std::string_view text;
};

void PrintTo(const CodeCase& c, std::ostream* out)
{
    *out << c.code << " \"" << c.text << '"';
}

class SocketErrorTable : public testing::TestWithParam<CodeCase> {};

// Follows one code through the bare text, the whole message and the exception, so a failure shows
// at which of the three the wording went wrong.
TEST_P(SocketErrorTable, codeHasItsTextInTheMessage)
{
    const CodeCase& c = GetParam();
    EXPECT_EQ(socketErrorText(c.code), c.text);
    // Put together here from the row, not taken from the function under test. For 10061 it is
    // "Socket Error # 10061\r\nConnection refused.".
    const std::string message = "Socket Error # "s + std::to_string(c.code) + "\r\n" + std::string(c.text);
    EXPECT_EQ(socketErrorMessage(c.code), message);
    const SocketError error(SocketStage::Exchange, c.code);
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.what(), message);
}

// The first argument becomes a prefix of the test names, so 10055 and 10058 can stand in this list
// and in the next without a clash.
INSTANTIATE_TEST_SUITE_P(CodesTheChannelMeets, SocketErrorTable, testing::Values(
    CodeCase{10048, "Address already in use."},
    CodeCase{10049, "Cannot assign requested address."},
    CodeCase{10050, "Network is down."},
    CodeCase{10051, "Network is unreachable."},
    CodeCase{10053, "Software caused connection abort."},
    CodeCase{10054, "Connection reset by peer."},
    CodeCase{10055, "No buffer space available."},
    CodeCase{10057, "Socket is not connected."},
    CodeCase{10058, "Cannot send or receive after socket is closed."},
    CodeCase{10060, "Connection timed out."},
    CodeCase{10061, "Connection refused."},
    CodeCase{10064, "Host is down."},
    CodeCase{10065, "No route to host."}));

// Every further code with a text, in the same style.
INSTANTIATE_TEST_SUITE_P(FurtherCodes, SocketErrorTable, testing::Values(
    CodeCase{10004, "Interrupted system call."},
    CodeCase{10009, "Bad file number."},
    CodeCase{10013, "Access denied."},
    CodeCase{10014, "Bad address."},
    CodeCase{10022, "Invalid argument."},
    CodeCase{10024, "Too many open files."},
    CodeCase{10035, "Operation would block."},
    CodeCase{10036, "Operation now in progress."},
    CodeCase{10037, "Operation already in progress."},
    CodeCase{10038, "Socket operation on non-socket."},
    CodeCase{10039, "Destination address required."},
    CodeCase{10040, "Message too long."},
    CodeCase{10041, "Protocol wrong type for socket."},
    CodeCase{10042, "Bad protocol option."},
    CodeCase{10043, "Protocol not supported."},
    CodeCase{10044, "Socket type not supported."},
    CodeCase{10045, "Operation not supported on socket."},
    CodeCase{10046, "Protocol family not supported."},
    CodeCase{10047, "Address family not supported by protocol family."},
    CodeCase{10052, "Net dropped connection or reset."},
    CodeCase{10055, "No buffer space available."},
    CodeCase{10056, "Socket is already connected."},
    CodeCase{10058, "Cannot send or receive after socket is closed."},
    CodeCase{10059, "Too many references, cannot splice."},
    CodeCase{10062, "Too many levels of symbolic links."},
    CodeCase{10063, "File name too long."},
    CodeCase{10066, "Directory not empty."}));

// Whole messages written out, so that a mistake in the prefix or the line break shows even if the
// table test builds its expectation with the same mistake.
TEST(SocketErrorMessage, readsExactlyAsTheUserSeesIt)
{
    EXPECT_EQ(socketErrorMessage(10061), "Socket Error # 10061\r\nConnection refused.");
    EXPECT_EQ(socketErrorMessage(11001), "Socket Error # 11001\r\nHost not found.");
    EXPECT_STREQ(SocketError(SocketStage::Exchange, 10054).what(), "Socket Error # 10054\r\nConnection reset by peer.");
}

TEST(SocketErrorMessage, codeWithoutTextEndsWithTheLineBreak)
{
    // Taken from around the codes that have a text: 9999 and 10000 lie below 10004, 10067 just
    // past 10066, 10999 below 11001. The sign is kept too: -5 gives "Socket Error # -5\r\n".
    for (const int code : {0, 1, 9999, 10000, 10067, 10999, 12345, -5}) {
        EXPECT_EQ(socketErrorText(code), "") << code;
        EXPECT_EQ(socketErrorMessage(code), "Socket Error # "s + std::to_string(code) + "\r\n");
    }
}

TEST(SocketErrorMessage, socketErrorIsAChannelError)
{
    try {
        throw SocketError(SocketStage::Connect, 10060);
    } catch (const ChannelError& error) {
        // Caught by reference to the base type, so the SocketError is not sliced and keeps its own
        // message.
        EXPECT_STREQ(error.what(), "Socket Error # 10060\r\nConnection timed out.");
    }
}

TEST(ChannelErrorMessage, keepsEveryByteANulIncluded)
{
    // The literal is split after \0 because an octal escape takes up to three digits: unsplit,
    // \070 would be the character "8". The sv suffix keeps the length, where a plain C string
    // would end at the NUL.
    const ChannelError error(FailureKind::ConnectFailed, "'14\0" "70' is not a valid integer value"sv);
    EXPECT_EQ(error.message(), "'14\0" "70' is not a valid integer value"sv);
    EXPECT_TRUE(error.text() == u"'14\0" "70' is not a valid integer value"s);
    // A C string ends at the first NUL, so whoever must show the whole message needs message() or
    // text().
    EXPECT_STREQ(error.what(), "'14");
}

TEST(ChannelErrorMessage, quotesTextThatWindows1252CannotHoldAsTyped)
{
    const ChannelError error(FailureKind::ConnectFailed, messages::fillIn(messages::InvalidInteger, u"\uFF11\uFF14\U0001F600"));
    EXPECT_TRUE(error.text() == u"'\uFF11\uFF14\U0001F600' is not a valid integer value");
    // Where only Windows-1252 goes, each character without a code reads "?".
    EXPECT_EQ(error.message(), "'??\?' is not a valid integer value");
}

TEST(ChannelErrorMessage, windowsTextIsDecodedForTheUser)
{
    // Split after \xE9 because a hex escape takes every hex digit that follows, and the "c" and
    // "e" of "ception" are hex digits. Byte 0x80 is the euro sign in Windows-1252, so a Latin-1
    // decoding would fail here.
    EXPECT_TRUE(ChannelError(FailureKind::RefusedInput, "R\xE9" "ception \x80").text() == u"Réception €");
}

struct FillInCase {
    std::string_view message;
    // One or two values; a row with none would make the test read past the end of the vector.
    std::vector<std::string_view> values;
    std::string_view filled;
};

void PrintTo(const FillInCase& c, std::ostream* out) { *out << '"' << c.message << '"'; }

class FillIn : public testing::TestWithParam<FillInCase> {};

TEST_P(FillIn, replacesEachPlaceholderInOrder)
{
    const FillInCase& c = GetParam();
    // The number of values picks the overload of fillIn.
    const std::string filled = c.values.size() == 1 ? messages::fillIn(c.message, c.values[0])
                                                    : messages::fillIn(c.message, c.values[0], c.values[1]);
    EXPECT_EQ(filled, c.filled);
}

// A value is put in as typed and is not searched for placeholders again. In the last row the first
// value is "%s", and 65536 must still land between the brackets, not in the text that the first
// value brought in.
INSTANTIATE_TEST_SUITE_P(Messages, FillIn, testing::Values(
    FillInCase{messages::InvalidInteger, {"14 70"}, "'14 70' is not a valid integer value"},
    FillInCase{messages::InvalidInteger, {""}, "'' is not a valid integer value"},
    FillInCase{messages::InvalidInteger, {"%s"}, "'%s' is not a valid integer value"},
    FillInCase{messages::PortOutOfRange, {"$FFFFFFFF", "-1"}, "Port '$FFFFFFFF' (-1) is not between 0 and 65535"},
    FillInCase{messages::PortOutOfRange, {"%s", "65536"}, "Port '%s' (65536) is not between 0 and 65535"}));

} // namespace
