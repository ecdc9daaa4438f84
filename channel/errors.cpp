// Windows Sockets codes, their texts, and the POSIX errors that map onto them.
#include "errors.h"

#include "messages.h"

#include <cerrno>
#include <netdb.h>

namespace {

struct CodeText {
    int code;
    std::string_view text;
};

constexpr CodeText codeTexts[] = {
    {10004, "Interrupted system call."},
    {10009, "Bad file number."},
    {10013, "Access denied."},
    {10014, "Bad address."},
    {10022, "Invalid argument."},
    {10024, "Too many open files."},
    {10035, "Operation would block."},
    {10036, "Operation now in progress."},
    {10037, "Operation already in progress."},
    {10038, "Socket operation on non-socket."},
    {10039, "Destination address required."},
    {10040, "Message too long."},
    {10041, "Protocol wrong type for socket."},
    {10042, "Bad protocol option."},
    {10043, "Protocol not supported."},
    {10044, "Socket type not supported."},
    {10045, "Operation not supported on socket."},
    {10046, "Protocol family not supported."},
    {10047, "Address family not supported by protocol family."},
    {10048, "Address already in use."},
    {10049, "Cannot assign requested address."},
    {10050, "Network is down."},
    {10051, "Network is unreachable."},
    {10052, "Net dropped connection or reset."},
    {10053, "Software caused connection abort."},
    {10054, "Connection reset by peer."},
    {10055, "No buffer space available."},
    {10056, "Socket is already connected."},
    {10057, "Socket is not connected."},
    {10058, "Cannot send or receive after socket is closed."},
    {10059, "Too many references, cannot splice."},
    {10060, "Connection timed out."},
    {10061, "Connection refused."},
    {10062, "Too many levels of symbolic links."},
    {10063, "File name too long."},
    {10064, "Host is down."},
    {10065, "No route to host."},
    {10066, "Directory not empty."},
    {11001, "Host not found."},
};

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

} // namespace

SocketError::SocketError(int code) : ChannelError(socketErrorMessage(code)), code_(code) {}

std::string_view socketErrorText(int code)
{
    for (const auto& entry : codeTexts) {
        if (entry.code == code)
            return entry.text;
    }
    return {};
}

std::string socketErrorMessage(int code)
{
    const std::string_view text = socketErrorText(code);
    const std::string number = std::to_string(code);
    std::string message;
    message.reserve(messages::SocketErrorPrefix.size() + number.size() + 2 + text.size());
    message.append(messages::SocketErrorPrefix).append(number).append("\r\n").append(text);
    return message;
}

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
    switch (result) {
    case EAI_NONAME:
        return 11001; // host not found
    case EAI_AGAIN:
        return 11002; // temporary failure, try again
    case EAI_FAIL:
        return 11003; // non-recoverable failure
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
        return 11004; // the name exists but has no IPv4 address
    case EAI_MEMORY:
        return 10055;
    case EAI_SYSTEM:
        return socketErrorFromErrno(error);
    default:
        return 11003;
    }
}
