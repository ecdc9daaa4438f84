// The session's end as the desktop program's first signal brings it, for the tests of what it
// ends: a byte in a pipe that every wait of the channels watches. POSIX only, as that end is.
#pragma once

#ifndef _WIN32

#include "sessionend_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

// Process-wide, for as long as it lives; nothing is cancelled until signal().
class SessionEnding {
public:
    SessionEnding()
    {
        if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error("pipe failed");
        cancelWaitsWhenReadable(pipe_[0]);
    }
    ~SessionEnding()
    {
        cancelWaitsWhenReadable(-1);
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }
    SessionEnding(const SessionEnding&) = delete;
    SessionEnding& operator=(const SessionEnding&) = delete;

    // What the handler does with the first signal.
    void signal() const { [[maybe_unused]] const ssize_t written = ::write(pipe_[1], "", 1); }

private:
    int pipe_[2] = {-1, -1};
};

#endif
