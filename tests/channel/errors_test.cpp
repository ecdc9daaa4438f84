// The socket error messages and the mapping of errno and look-up results to their codes.
#include "errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <netdb.h>
#include <string>
#include <string_view>

using namespace std::string_literals;

namespace {

struct CodeCase {
    int error; // errno
    int code;  // Windows Sockets code
    std::string_view text;
};

void PrintTo(const CodeCase& c, std::ostream* out)
{
    *out << "errno " << c.error << " -> " << c.code << " \"" << c.text << '"';
}

class SocketErrorTable : public testing::TestWithParam<CodeCase> {};

TEST_P(SocketErrorTable, ErrnoMapsToTheCodeAndItsText)
{
    const CodeCase& c = GetParam();
    EXPECT_EQ(socketErrorFromErrno(c.error), c.code);
    EXPECT_EQ(socketErrorText(c.code), c.text);
    const std::string message = "Socket Error # "s + std::to_string(c.code) + "\r\n" + std::string(c.text);
    EXPECT_EQ(socketErrorMessage(c.code), message);
    const SocketError error(c.code);
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.what(), message);
}

INSTANTIATE_TEST_SUITE_P(CodesTheChannelMeets, SocketErrorTable, testing::Values(
    CodeCase{EADDRINUSE, 10048, "Address already in use."},
    CodeCase{EADDRNOTAVAIL, 10049, "Cannot assign requested address."},
    CodeCase{ENETDOWN, 10050, "Network is down."},
    CodeCase{ENETUNREACH, 10051, "Network is unreachable."},
    CodeCase{ECONNABORTED, 10053, "Software caused connection abort."},
    CodeCase{ECONNRESET, 10054, "Connection reset by peer."},
    CodeCase{ENOBUFS, 10055, "No buffer space available."},
    CodeCase{ENOTCONN, 10057, "Socket is not connected."},
    CodeCase{ESHUTDOWN, 10058, "Cannot send or receive after socket is closed."},
    CodeCase{ETIMEDOUT, 10060, "Connection timed out."},
    CodeCase{ECONNREFUSED, 10061, "Connection refused."},
    CodeCase{EHOSTDOWN, 10064, "Host is down."},
    CodeCase{EHOSTUNREACH, 10065, "No route to host."}));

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

TEST(SocketErrorMapping, BrokenPipeEndsTheConnection)
{
    // Linux reports a write to a connection that the peer reset, once the reset has been
    // read, as EPIPE: it must be one of the codes after which the client is Closed.
    const int code = socketErrorFromErrno(EPIPE);
    EXPECT_TRUE(code == wsa::Shutdown || code == wsa::ConnectionReset || code == wsa::ConnectionAborted) << code;
}

TEST(SocketErrorMapping, OtherErrnoValuesMapToTheirWindowsSocketsCodes)
{
    EXPECT_EQ(socketErrorFromErrno(EINTR), 10004);
    EXPECT_EQ(socketErrorFromErrno(EACCES), 10013);
    EXPECT_EQ(socketErrorFromErrno(EINVAL), 10022);
    EXPECT_EQ(socketErrorFromErrno(EMFILE), 10024);
    EXPECT_EQ(socketErrorFromErrno(EWOULDBLOCK), 10035);
    EXPECT_EQ(socketErrorFromErrno(EISCONN), 10056);
}

TEST(SocketErrorMapping, LookupFailuresAreHostNotFoundOrTheSystemError)
{
    EXPECT_EQ(socketErrorFromLookup(EAI_NONAME, 0), wsa::HostNotFound);
    EXPECT_EQ(socketErrorFromLookup(EAI_SYSTEM, ECONNREFUSED), 10061);
    EXPECT_EQ(socketErrorFromLookup(EAI_SYSTEM, ENETUNREACH), 10051);
}

} // namespace
