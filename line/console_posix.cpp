// Standard input and output on POSIX: UTF-8 bytes through the descriptors, unbuffered.
#include "console.h"

#include "standardstreams.h"
#include "utf8.h"

#include <cerrno>
#include <unistd.h>

namespace {

// One write may take only part of the bytes, so the loop offers the rest again: of 10 bytes with 4
// taken, 6 remain. Empty text succeeds without a write.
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

Console::Console() { holdClosedStandardStreams(); }

long Console::readInput(char* bytes, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, bytes, size);
        if (got < 0 && errno == EINTR)
            continue;
        // A short count is enough, since readLine trims its buffer to it and reads again until it
        // finds an LF.
        return static_cast<long>(got);
    }
}

// The converted text is a temporary that lives until writeAll returns, so the view of it stays
// valid.
bool Console::writeOutput(std::u16string_view text) { return writeAll(STDOUT_FILENO, toUtf8(text)); }

bool Console::writeError(std::u16string_view text) { return writeAll(STDERR_FILENO, toUtf8(text)); }
