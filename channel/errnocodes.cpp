// The POSIX errors of socket calls and look-ups, and the Windows Sockets codes they map onto.
#include "errnocodes.h"

#include <cerrno>
#include <netdb.h>

namespace {

struct ErrnoCode {
    int error;
    int code;
};

constexpr ErrnoCode errnoCodes[] = {
    {EINTR, 10004},
    {EBADF, 10009},
    {EACCES, 10013},        // a connect or bind the system forbids
    {EPERM, 10013},         // a connect that a firewall rule refuses
    {EFAULT, 10014},
    {EINVAL, 10022},
    {EMFILE, 10024},
    {ENFILE, 10024},        // the system's table is full rather than ours
    {EWOULDBLOCK, 10035},
    {EINPROGRESS, 10036},
    {EALREADY, 10037},
    {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},
    {ENETUNREACH, 10051},
    {ENETRESET, 10052},
    {ECONNABORTED, 10053},
    {ECONNRESET, 10054},
    {ENOBUFS, 10055},
    {ENOMEM, 10055},        // the kernel ran out of socket memory
    {EISCONN, 10056},
    {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},
    {EPIPE, 10058},         // writing after the stream has ended
    {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},
    {ELOOP, 10062},
    {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
    {ENOTEMPTY, 10066},
};

// getaddrinfo() results, as the Windows resolver reports the same outcomes. EAI_SYSTEM
// is not here: its errno says what failed.
struct LookupCode {
    int result;
    int code;
};

constexpr int NoRecovery = 11003;

constexpr LookupCode lookupCodes[] = {
    {EAI_NONAME, 11001},     // no such name
    {EAI_AGAIN, 11002},      // the name server did not answer: try again later
    {EAI_FAIL, NoRecovery},  // the name server failed for good
    {EAI_NODATA, 11004},     // the name exists, with no address
    {EAI_ADDRFAMILY, 11004}, // the name has addresses, none of them IPv4
    {EAI_MEMORY, 10055},     // out of memory, like a socket out of buffers
    {EAI_FAMILY, 10047},     // IPv4 not supported
    {EAI_SOCKTYPE, 10044},   // stream sockets not supported
    {EAI_SERVICE, 10109},    // no such service: we ask for none
    {EAI_BADFLAGS, 10022},   // hints the resolver does not take
};

} // namespace

int socketErrorFromErrno(int error)
{
    for (const auto& entry : errnoCodes) {
        if (entry.error == error)
            return entry.code;
    }
    // Unknown to Windows Sockets: keep the number, the message then has no text.
    return error;
}

int socketErrorFromLookup(int result, int error)
{
    if (result == EAI_SYSTEM)
        return socketErrorFromErrno(error);
    for (const auto& entry : lookupCodes) {
        if (entry.result == result)
            return entry.code;
    }
    // Whatever else the resolver reports, it found no address.
    return NoRecovery;
}
