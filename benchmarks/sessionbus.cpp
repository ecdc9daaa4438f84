// Starts and stops the private session bus.
#include "sessionbus.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Runs dbus-daemon as a child process and puts its address in this process's environment, where
// children spawned later with environ find it. The constructor spawns the daemon and reads the
// address from a pipe; stop, shared by the destructor and the failure path, ends and reaps it. A
// daemon_ of -1 means there is no child to end.
extern char** environ;

namespace {

constexpr int StartLimitMs = 10 * 1000;
// A bus address is short; a longer answer is no address.
constexpr std::size_t AddressLimit = 4096;

} // namespace

SessionBus::SessionBus()
{
    // dbus-daemon writes its address to this pipe once it accepts connections.
    int ready[2];
    if (::pipe(ready) != 0)
        throw std::runtime_error("pipe");
    ::fcntl(ready[0], F_SETFD, FD_CLOEXEC);
    char daemon[] = "dbus-daemon";
    char session[] = "--session";
    char noFork[] = "--nofork";
    // The daemon inherits the write end under this same number, so only the read end is marked
    // close-on-exec.
    std::string printAddress = "--print-address=" + std::to_string(ready[1]);
    char* arguments[] = {daemon, session, noFork, printAddress.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&daemon_, "dbus-daemon", &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    if (spawned != 0) {
        ::close(ready[0]);
        daemon_ = -1;
        throw std::runtime_error("cannot start dbus-daemon (Debian package dbus-daemon)");
    }
    std::string address;
    while (address.size() < AddressLimit) {
        pollfd readable{ready[0], POLLIN, 0};
        char c = 0;
        // With our write end closed, a daemon that dies early gives end of file here, not a full
        // wait. The time limit applies to each byte.
        if (::poll(&readable, 1, StartLimitMs) <= 0 || ::read(ready[0], &c, 1) != 1 || c == '\n')
            break;
        address += c;
    }
    ::close(ready[0]);
    if (address.empty() || address.size() >= AddressLimit) {
        // The destructor does not run when the constructor throws, so the child is ended here.
        stop();
        throw std::runtime_error("dbus-daemon gave no address");
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

SessionBus::~SessionBus() { stop(); }

void SessionBus::stop() noexcept
{
    // Given -1, kill would signal every process it may.
    if (daemon_ <= 0)
        return;
    ::kill(daemon_, SIGTERM);
    int status = 0;
    while (::waitpid(daemon_, &status, 0) < 0 && errno == EINTR) {
    }
    daemon_ = -1;
}
