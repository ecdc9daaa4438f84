// Starts and stops the private Xvfb.
#include "virtualdisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// The constructor spawns Xvfb, reads back the display number through a pipe and publishes it in
// this process's environment. server_ holds the child's process id while there is one to stop, and
// -1 otherwise, so stop() serves both a failed start and the destructor.
extern char** environ;

namespace {

constexpr int StartLimitMs = 10 * 1000;

} // namespace

VirtualDisplay::VirtualDisplay()
{
    // Xvfb writes the display number it chose to this pipe once it accepts clients.
    int ready[2];
    if (::pipe(ready) != 0)
        throw std::runtime_error("pipe");
    ::fcntl(ready[0], F_SETFD, FD_CLOEXEC);
    char xvfb[] = "Xvfb";
    char displayFd[] = "-displayfd";
    char screen[] = "-screen";
    char zero[] = "0";
    char geometry[] = "1280x800x24";
    char noListen[] = "-nolisten";
    char tcp[] = "tcp";
    // The child inherits the write end under this same number, as only the read end is
    // close-on-exec.
    std::string fdText = std::to_string(ready[1]);
    char* arguments[] = {xvfb, displayFd, fdText.data(), screen, zero, geometry, noListen, tcp, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&server_, "Xvfb", &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    if (spawned != 0) {
        ::close(ready[0]);
        server_ = -1;
        throw std::runtime_error("cannot start Xvfb (Debian package xvfb)");
    }
    std::string number;
    for (;;) {
        pollfd readable{ready[0], POLLIN, 0};
        char c = 0;
        // An Xvfb that exits early ends the loop by end of file, because the parent has closed its
        // own write end. The limit applies to each byte's wait.
        if (::poll(&readable, 1, StartLimitMs) <= 0 || ::read(ready[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(ready[0]);
    if (number.empty()) {
        // A constructor that throws gets no destructor call, so the child is ended here.
        stop();
        throw std::runtime_error("Xvfb did not start");
    }
    name_ = ":" + number;
    ::setenv("DISPLAY", name_.c_str(), 1);
}

VirtualDisplay::~VirtualDisplay() { stop(); }

void VirtualDisplay::stop() noexcept
{
    // Given 0 or -1, kill() would signal a whole process group or every process it may.
    if (server_ <= 0)
        return;
    ::kill(server_, SIGTERM);
    int status = 0;
    while (::waitpid(server_, &status, 0) < 0 && errno == EINTR) {
    }
    server_ = -1;
}
