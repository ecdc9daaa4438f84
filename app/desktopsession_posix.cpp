// The desktop session on X11 and Wayland systems: its message bus, and the signals that end the program.
#include "desktopsession.h"

#include "opensockets.h"
#include "sessionend_posix.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

namespace {

// The per-user bus that libdbus finds by itself when no address is given.
bool userBusExists()
{
    const char* runtimeDirectory = std::getenv("XDG_RUNTIME_DIR");
    if (!runtimeDirectory || !*runtimeDirectory)
        return false;
    struct stat status {};
    const std::string socket = std::string(runtimeDirectory) + "/bus";
    return ::stat(socket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) && status.st_uid == ::getuid();
}

// Log-out and shutdown (SIGTERM), the terminal that started the program closing (SIGHUP), Ctrl+C there (SIGINT).
constexpr std::array SessionEndSignals{SIGTERM, SIGHUP, SIGINT};

// The writing end of the pipe that carries a caught signal to the event loop.
volatile std::sig_atomic_t signalPipe = -1;
// Set by the first signal. Two signals can be handled at once on two threads (both pending
// when the process goes on, each taken by a thread that does not block it): only an atomic
// exchange makes exactly one of them the first.
std::atomic<bool> sessionEnding{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void noteSessionEnd(int number)
{
    // Only async-signal-safe calls here. The first signal writes to the pipe, which ends any
    // wait of the channels and then the event loop; the event loop does the rest.
    const int savedErrno = errno;
    if (!sessionEnding.exchange(true)) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(signalPipe, &byte, 1);
        errno = savedErrno;
        return;
    }
    // A second one ends the program at once, as the signal's default action does, but each
    // peer still sees the end of the stream rather than a reset.
    closeOpenSocketsAtOnce();
    ::signal(number, SIG_DFL);
    ::raise(number);
    errno = savedErrno;
}

// The pipe and the handlers, for as long as the application lives.
class SessionEndWatch : public QObject {
public:
    SessionEndWatch(QCoreApplication& application, const std::array<int, 2>& pipe)
        : QObject(&application), pipe_(pipe), notifier_(pipe[0], QSocketNotifier::Read, this)
    {
        signalPipe = pipe_[1];
        // The pipe is never read: once written, it cancels every wait that follows too.
        cancelWaitsWhenReadable(pipe_[0]);
        // exit, not quit: quit would close the window first, and run FormClose.
        connect(&notifier_, &QSocketNotifier::activated, this, [this] {
            notifier_.setEnabled(false);
            QCoreApplication::exit(0);
        });
        struct sigaction action {};
        action.sa_handler = noteSessionEnd;
        sigemptyset(&action.sa_mask);
        // The channels wait through poll, which the pipe ends, so nothing else needs to be
        // interrupted. The handler stays for the second signal, which ends the program at once.
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < SessionEndSignals.size(); ++i) {
            ::sigaction(SessionEndSignals[i], nullptr, &previous_[i]);
            // A signal ignored by whoever started the program (nohup, a shell's background job) stays ignored.
            if (previous_[i].sa_handler != SIG_IGN)
                ::sigaction(SessionEndSignals[i], &action, nullptr);
        }
    }
    ~SessionEndWatch() override
    {
        for (std::size_t i = 0; i < SessionEndSignals.size(); ++i)
            ::sigaction(SessionEndSignals[i], &previous_[i], nullptr);
        signalPipe = -1;
        cancelWaitsWhenReadable(-1);
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }
    SessionEndWatch(const SessionEndWatch&) = delete;
    SessionEndWatch& operator=(const SessionEndWatch&) = delete;

private:
    std::array<int, 2> pipe_;
    QSocketNotifier notifier_;
    std::array<struct sigaction, SessionEndSignals.size()> previous_{};
};

} // namespace

void forgoAutolaunchedSessionBus()
{
    // With no address and no user bus, libdbus "autolaunches" a bus for the X display:
    // a dbus-launch and a dbus-daemon that run on after the program until the X server
    // ends, and a file in ~/.dbus. libdbus knows no transport "disabled", so with that
    // address the connection fails at once instead, and Qt does without a session bus.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") || userBusExists())
        return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
}

void endEventLoopWhenTheSessionEnds(QCoreApplication& application)
{
    std::array<int, 2> pipe{};
    // Without a pipe the signals keep their default action, ending the process at once.
    if (::pipe2(pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    new SessionEndWatch(application, pipe);
}
