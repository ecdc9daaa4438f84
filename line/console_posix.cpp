// Standard input and output on POSIX: UTF-8 bytes through the descriptors, unbuffered.
#include "console.h"

#include "standardstreams.h"
#include "utf8.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

// 0, or the errno of the write that failed.
int writeAll(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        if (written == 0)
            return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

} // namespace

const char16_t StreamsHelp[] = u"Standard input is read as UTF-8; a byte order mark at its start is skipped. Output is\n"
                                u"UTF-8.\n";

Console::Console()
{
    holdClosedStandardStreams();
    // A pipe whose reader has gone fails the write (EPIPE), which is reported, instead of
    // ending the program without a word.
    std::signal(SIGPIPE, SIG_IGN);
}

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

bool Console::writeOutput(std::u16string_view text)
{
    const int error = writeAll(STDOUT_FILENO, toUtf8(text));
    if (error != 0)
        outputFailure_ = fromUtf8(std::strerror(error)); // the program keeps the C locale: English
    return error == 0;
}

bool Console::writeError(std::u16string_view text) { return writeAll(STDERR_FILENO, toUtf8(text)) == 0; }
