// The interruption handlers. Each uses only calls that are safe in a signal handler (POSIX)
// or from the console's control thread (Windows), and the socket's handle read atomically.
#include "interruption.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

std::atomic<SocketHandle> openSocket{InvalidSocket};
static_assert(std::atomic<SocketHandle>::is_always_lock_free, "read inside a signal handler");

// As the disconnect of the channel: at most this many reads of unread data, so that the close
// does not turn into a reset that could destroy the last line sent.
constexpr int DiscardChunks = 256;
char scratch[32768]; // not on the stack of whatever the signal interrupted

#ifdef _WIN32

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
    const SocketHandle socket = openSocket.exchange(InvalidSocket);
    if (socket != InvalidSocket) {
        const int descriptor = static_cast<int>(socket);
        ::shutdown(descriptor, SHUT_WR);
        for (int chunk = 0; chunk < DiscardChunks; ++chunk) {
            if (::recv(descriptor, scratch, sizeof scratch, MSG_DONTWAIT) <= 0)
                break;
        }
        ::close(descriptor);
    }
    // Ended by the signal itself, so that a shell or a parent sees why.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

#endif

} // namespace

int WatchedSystemCalls::socket(SocketHandle& socket)
{
    const int error = SystemCalls::socket(socket);
    if (error == 0)
        openSocket = socket;
    return error;
}

int WatchedSystemCalls::close(SocketHandle socket)
{
    // Forgotten first: the handler never touches a handle that the system may give again.
    SocketHandle watched = socket;
    openSocket.compare_exchange_strong(watched, InvalidSocket);
    return SystemCalls::close(socket);
}

void disconnectOnInterruption()
{
#ifdef _WIN32
    SetConsoleCtrlHandler(endOnControl, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = endOnSignal;
    sigemptyset(&action.sa_mask);
    // Either signal waits while the other is handled.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // A closed standard output fails the write instead of ending the program unannounced.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}
