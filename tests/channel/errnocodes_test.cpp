// POSIX only: the mapping of errno values and look-up results to Windows Sockets codes.
#include "errnocodes.h"
#include "errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <netdb.h>
#include <string>
#include <string_view>

namespace {

// Checks how errno values and getaddrinfo results become Windows Sockets codes, and what message
// text those codes then carry. Table rows reach one test body as googletest parameters, so a wrong
// row fails by itself and its PrintTo names it. An errno without a counterpart must come back
// unchanged, while a look-up result that is not recognised must become 11003. The last table also
// sends the mapped code through SocketError, which ties the mapping to the text the user reads. No
// socket is opened and no name is looked up, and the tests share no state, so they may run in any
// order.
struct ErrnoCase {
    int error; // errno
    int code;  // Windows Sockets code
};

void PrintTo(const ErrnoCase& c, std::ostream* out) { *out << "errno " << c.error << " -> " << c.code; }

class ErrnoTable : public testing::TestWithParam<ErrnoCase> {};

// Serves both lists of rows below. The mapping is many to one, so it cannot be turned back: EACCES
// and EPERM both give 10013, EMFILE and ENFILE both give 10024.
TEST_P(ErrnoTable, mapsToItsWindowsSocketsCode)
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

// Every other row of the table.
INSTANTIATE_TEST_SUITE_P(FurtherCodes, ErrnoTable, testing::Values(
    ErrnoCase{EINTR, 10004},
    ErrnoCase{EBADF, 10009},
    ErrnoCase{EACCES, 10013},
    ErrnoCase{EPERM, 10013},
    ErrnoCase{EFAULT, 10014},
    ErrnoCase{EINVAL, 10022},
    ErrnoCase{EMFILE, 10024},
    ErrnoCase{ENFILE, 10024},
    ErrnoCase{EWOULDBLOCK, 10035},
    ErrnoCase{EINPROGRESS, 10036},
    ErrnoCase{EALREADY, 10037},
    ErrnoCase{ENOTSOCK, 10038},
    ErrnoCase{EDESTADDRREQ, 10039},
    ErrnoCase{EMSGSIZE, 10040},
    ErrnoCase{EPROTOTYPE, 10041},
    ErrnoCase{ENOPROTOOPT, 10042},
    ErrnoCase{EPROTONOSUPPORT, 10043},
    ErrnoCase{ESOCKTNOSUPPORT, 10044},
    ErrnoCase{EOPNOTSUPP, 10045},
    ErrnoCase{EPFNOSUPPORT, 10046},
    ErrnoCase{EAFNOSUPPORT, 10047},
    ErrnoCase{ENETRESET, 10052},
    ErrnoCase{ENOMEM, 10055},
    ErrnoCase{EISCONN, 10056},
    ErrnoCase{EPIPE, 10058},
    ErrnoCase{ETOOMANYREFS, 10059},
    ErrnoCase{ELOOP, 10062},
    ErrnoCase{ENAMETOOLONG, 10063},
    ErrnoCase{ENOTEMPTY, 10066}));

TEST(SocketErrorMapping, brokenPipeEndsTheConnection)
{
    // Linux reports a write to a connection that the peer reset, once the reset has been
    // read, as EPIPE: it must be one of the codes after which the client is Closed.
    const int code = socketErrorFromErrno(EPIPE);
    // Any of the three codes would satisfy the rule, while the EPIPE row in the table pins the
    // exact one, 10058. The code is streamed so that a failure shows which number came out.
    EXPECT_TRUE(code == wsa::Shutdown || code == wsa::ConnectionReset || code == wsa::ConnectionAborted) << code;
}

TEST(SocketErrorMapping, otherErrnoValuesMapToTheirWindowsSocketsCodes)
{
    EXPECT_EQ(socketErrorFromErrno(EINTR), 10004);
    EXPECT_EQ(socketErrorFromErrno(EACCES), 10013);
    EXPECT_EQ(socketErrorFromErrno(EINVAL), 10022);
    EXPECT_EQ(socketErrorFromErrno(EMFILE), 10024);
    EXPECT_EQ(socketErrorFromErrno(EWOULDBLOCK), 10035);
    EXPECT_EQ(socketErrorFromErrno(EISCONN), 10056);
}

TEST(SocketErrorMapping, lookupFailuresAreHostNotFoundOrTheSystemError)
{
    EXPECT_EQ(socketErrorFromLookup(EAI_NONAME, 0), wsa::HostNotFound);
    // EAI_SYSTEM leaves the reason to errno, so the result is the one socketErrorFromErrno gives
    // for the same value.
    EXPECT_EQ(socketErrorFromLookup(EAI_SYSTEM, ECONNREFUSED), 10061);
    EXPECT_EQ(socketErrorFromLookup(EAI_SYSTEM, ENETUNREACH), 10051);
}

TEST(SocketErrorMapping, unknownErrnoKeepsItsNumber)
{
    // Zero stays zero, so the absence of an error is not turned into a code.
    EXPECT_EQ(socketErrorFromErrno(0), 0);
    EXPECT_EQ(socketErrorFromErrno(ENOTBLK), ENOTBLK);
}

// An errno value that Windows Sockets has no code for keeps its number, so the message has no text.
TEST(SocketErrorMapping, unknownErrnoKeepsItsNumberAndHasNoText)
{
    // These errno values are small numbers, far below the 10000s, so one that is kept cannot be
    // taken for a Windows Sockets code.
    for (const int error : {ENOENT, EIO, ENOSPC, ERANGE}) {
        EXPECT_EQ(socketErrorFromErrno(error), error);
        // The line break stays even though no text follows it: an errno of 2 reads "Socket Error #
        // 2\r\n".
        EXPECT_EQ(socketErrorMessage(socketErrorFromErrno(error)), "Socket Error # " + std::to_string(error) + "\r\n");
    }
}

struct LookupCase {
    int result; // getaddrinfo()'s
    int error;  // errno, read for EAI_SYSTEM only
    int code;
    std::string_view message;
};

void PrintTo(const LookupCase& c, std::ostream* out)
{
    *out << "getaddrinfo " << c.result << " errno " << c.error << " -> " << c.code;
}

class LookupTable : public testing::TestWithParam<LookupCase> {};

// Checks the code first and then the message of the SocketError made from it, so a right code with
// a wrong text still fails. what() is a C string; with a std::string on the other side the
// contents are compared, not the addresses.
TEST_P(LookupTable, resultMapsToTheCodeTheUserSees)
{
    const LookupCase& c = GetParam();
    EXPECT_EQ(socketErrorFromLookup(c.result, c.error), c.code);
    EXPECT_EQ(SocketError(SocketStage::Connect, socketErrorFromLookup(c.result, c.error)).what(), std::string(c.message));
}

// An errno left over from an earlier call must not leak in: EAI_NONAME with ECONNREFUSED stays
// 11001 and does not become 10061. The rows -12345 and 12345 stand for results that getaddrinfo
// does not define and fall to 11003, the second even with an errno set. Codes such as 11002 have
// no text, so their message ends at the line break.
INSTANTIATE_TEST_SUITE_P(EveryResult, LookupTable, testing::Values(
    LookupCase{EAI_NONAME, 0, 11001, "Socket Error # 11001\r\nHost not found."},
    LookupCase{EAI_NONAME, ECONNREFUSED, 11001, "Socket Error # 11001\r\nHost not found."},
    LookupCase{EAI_AGAIN, 0, 11002, "Socket Error # 11002\r\n"},
    LookupCase{EAI_FAIL, 0, 11003, "Socket Error # 11003\r\n"},
    LookupCase{EAI_NODATA, 0, 11004, "Socket Error # 11004\r\n"},
    LookupCase{EAI_ADDRFAMILY, 0, 11004, "Socket Error # 11004\r\n"},
    LookupCase{EAI_MEMORY, 0, 10055, "Socket Error # 10055\r\nNo buffer space available."},
    LookupCase{EAI_FAMILY, 0, 10047, "Socket Error # 10047\r\nAddress family not supported by protocol family."},
    LookupCase{EAI_SOCKTYPE, 0, 10044, "Socket Error # 10044\r\nSocket type not supported."},
    LookupCase{EAI_SERVICE, 0, 10109, "Socket Error # 10109\r\n"},
    LookupCase{EAI_BADFLAGS, 0, 10022, "Socket Error # 10022\r\nInvalid argument."},
    LookupCase{EAI_SYSTEM, ECONNREFUSED, 10061, "Socket Error # 10061\r\nConnection refused."},
    LookupCase{EAI_SYSTEM, ENETUNREACH, 10051, "Socket Error # 10051\r\nNetwork is unreachable."},
    LookupCase{EAI_SYSTEM, EMFILE, 10024, "Socket Error # 10024\r\nToo many open files."},
    LookupCase{EAI_SYSTEM, ENOENT, ENOENT, "Socket Error # 2\r\n"},
    LookupCase{EAI_OVERFLOW, 0, 11003, "Socket Error # 11003\r\n"},
    LookupCase{-12345, 0, 11003, "Socket Error # 11003\r\n"},
    LookupCase{12345, ECONNREFUSED, 11003, "Socket Error # 11003\r\n"}));

} // namespace
