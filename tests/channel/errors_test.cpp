// The socket error messages: each Windows Sockets code with its text.
#include "errors.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace std::string_literals;

namespace {

struct CodeCase {
    int code; // Windows Sockets code
    std::string_view text;
};

void PrintTo(const CodeCase& c, std::ostream* out)
{
    *out << c.code << " \"" << c.text << '"';
}

class SocketErrorTable : public testing::TestWithParam<CodeCase> {};

TEST_P(SocketErrorTable, CodeHasItsTextInTheMessage)
{
    const CodeCase& c = GetParam();
    EXPECT_EQ(socketErrorText(c.code), c.text);
    const std::string message = "Socket Error # "s + std::to_string(c.code) + "\r\n" + std::string(c.text);
    EXPECT_EQ(socketErrorMessage(c.code), message);
    const SocketError error(c.code);
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.what(), message);
}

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

TEST(SocketErrorMessage, ReadsExactlyAsTheUserSeesIt)
{
    EXPECT_EQ(socketErrorMessage(10061), "Socket Error # 10061\r\nConnection refused.");
    EXPECT_EQ(socketErrorMessage(11001), "Socket Error # 11001\r\nHost not found.");
    EXPECT_STREQ(SocketError(10054).what(), "Socket Error # 10054\r\nConnection reset by peer.");
}

TEST(SocketErrorMessage, CodeWithoutTextEndsWithTheLineBreak)
{
    for (const int code : {0, 1, 9999, 10000, 10067, 10999, 12345, -5}) {
        EXPECT_EQ(socketErrorText(code), "") << code;
        EXPECT_EQ(socketErrorMessage(code), "Socket Error # "s + std::to_string(code) + "\r\n");
    }
}

TEST(SocketErrorMessage, SocketErrorIsAChannelError)
{
    try {
        throw SocketError(10060);
    } catch (const ChannelError& error) {
        EXPECT_STREQ(error.what(), "Socket Error # 10060\r\nConnection timed out.");
    }
}

} // namespace
