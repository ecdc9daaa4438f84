// The interruption handler on POSIX: it uses only calls that are safe in a signal handler.
#include "interruption.h"

#include "opensockets.h"

#include <csignal>

namespace {

extern "C" void endOnSignal(int signal)
{
    closeOpenSocketsAtOnce();
    // Ended by the signal itself, so that a shell or a parent sees why.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

const char16_t InterruptionHelp[] = u"SIGINT and SIGTERM disconnect, then end the program by that signal.\n";

void disconnectOnInterruption()
{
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
}
