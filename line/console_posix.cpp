// Standard input and output on POSIX: UTF-8 bytes through the descriptors, unbuffered.
#include "console.h"

#include "utf8.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool writeAll(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

// A standard stream that the caller closed (`<&-`, `>&-`) is held on /dev/null, opened the way
// that fails its use as the closed one fails: else the socket would take its number, the
// peer's lines would be read as input, and the output and the messages would go to the peer.
Console::Console()
{
    for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free number: this one, as the ones below are open by now.
        [[maybe_unused]] const int held = ::open("/dev/null", descriptor == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    }
}

long Console::readInput(char* bytes, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, bytes, size);
        if (got < 0 && errno == EINTR)
            continue;
        return static_cast<long>(got);
    }
}

bool Console::writeOutput(std::u16string_view text) { return writeAll(STDOUT_FILENO, toUtf8(text)); }

bool Console::writeError(std::u16string_view text) { return writeAll(STDERR_FILENO, toUtf8(text)); }
