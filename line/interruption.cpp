// The interruption handlers. Each uses only calls that are safe in a signal handler (POSIX)
// or from the console's control thread (Windows).
#include "interruption.h"

#include "sessionend.h"

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#else
#include <csignal>
#endif

namespace {

#ifdef _WIN32

// Windows keeps no table of open sockets: the one the command opens, read atomically by
// the console's control thread.
std::atomic<SocketHandle> openSocket{InvalidSocket};
static_assert(std::atomic<SocketHandle>::is_always_lock_free, "read from the console's control thread");

char scratch[DiscardChunk]; // not on the stack of whatever the control thread interrupts

// The real system calls, with the socket that is open known to the control handler.
class WatchedSystemCalls final : public SystemCalls {
public:
    int socket(SocketHandle& socket) override
    {
        const int error = SystemCalls::socket(socket);
        if (error == 0)
            openSocket = socket;
        return error;
    }

    int close(SocketHandle socket) override
    {
        // Forgotten first: the handler never touches a handle that the system may give again.
        SocketHandle watched = socket;
        openSocket.compare_exchange_strong(watched, InvalidSocket);
        return SystemCalls::close(socket);
    }
};

BOOL WINAPI endOnControl(DWORD)
{
    const SocketHandle socket = openSocket.exchange(InvalidSocket);
    if (socket != InvalidSocket) {
        SystemCalls& system = SystemCalls::system();
        system.shutdown(socket);
        for (int chunk = 0; chunk < DiscardChunks; ++chunk) {
            std::size_t received = 0;
            if (system.recv(socket, scratch, sizeof scratch, Blocking::DontWait, received) != 0 || received == 0)
                break;
        }
        system.close(socket);
    }
    ExitProcess(InterruptedStatus);
}

#else

extern "C" void endOnSignal(int signal)
{
    closeOpenSocketsAtOnce();
    // Ended by the signal itself, so that a shell or a parent sees why.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

#endif

} // namespace

SystemCalls& disconnectOnInterruption()
{
#ifdef _WIN32
    static WatchedSystemCalls system;
    SetConsoleCtrlHandler(endOnControl, TRUE);
    return system;
#else
    // SIGHUP: the terminal closed or the ssh session dropped; SIGQUIT: Ctrl+\\ at the terminal.
    constexpr int ending[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction action {};
    action.sa_handler = endOnSignal;
    sigemptyset(&action.sa_mask);
    // Each waits while another is handled.
    for (const int signal : ending)
        sigaddset(&action.sa_mask, signal);
    for (const int signal : ending) {
        struct sigaction inherited {};
        // One the program was started with ignored (nohup, a script's background job) stays
        // ignored, as whoever started it asked.
        if (::sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
    // The channel's own seam: it keeps every open socket where the handler finds it.
    return SystemCalls::system();
#endif
}
