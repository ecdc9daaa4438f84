// POSIX only: the mapping of errno values and look-up results to Windows Sockets codes.
#include "errnocodes.h"
#include "errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <netdb.h>

namespace {

struct ErrnoCase {
    int error; // errno
    int code;  // Windows Sockets code
};

void PrintTo(const ErrnoCase& c, std::ostream* out) { *out << "errno " << c.error << " -> " << c.code; }

class ErrnoTable : public testing::TestWithParam<ErrnoCase> {};

TEST_P(ErrnoTable, MapsToItsWindowsSocketsCode)
{
    const ErrnoCase& c = GetParam();
    EXPECT_EQ(socketErrorFromErrno(c.error), c.code);
}

INSTANTIATE_TEST_SUITE_P(CodesTheChannelMeets, ErrnoTable, testing::Values(
    ErrnoCase{EADDRINUSE, 10048},
    ErrnoCase{EADDRNOTAVAIL, 10049},
    ErrnoCase{ENETDOWN, 10050},
    ErrnoCase{ENETUNREACH, 10051},
    ErrnoCase{ECONNABORTED, 10053},
    ErrnoCase{ECONNRESET, 10054},
    ErrnoCase{ENOBUFS, 10055},
    ErrnoCase{ENOTCONN, 10057},
    ErrnoCase{ESHUTDOWN, 10058},
    ErrnoCase{ETIMEDOUT, 10060},
    ErrnoCase{ECONNREFUSED, 10061},
    ErrnoCase{EHOSTDOWN, 10064},
    ErrnoCase{EHOSTUNREACH, 10065}));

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

TEST(SocketErrorMapping, UnknownErrnoKeepsItsNumber)
{
    EXPECT_EQ(socketErrorFromErrno(0), 0);
    EXPECT_EQ(socketErrorFromErrno(ENOTBLK), ENOTBLK);
}

} // namespace
