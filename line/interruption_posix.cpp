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

const char16_t InterruptionHelp[] = u"SIGINT, SIGTERM, SIGHUP and SIGQUIT disconnect, then end the program by that signal;\n"
                                    u"one that the program was started with ignored (nohup) stays ignored.\n";

void disconnectOnInterruption()
{
    // SIGHUP: the terminal closed or the ssh session dropped; SIGQUIT: Ctrl+\ at the terminal.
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
}
