// The test's window manager.
#include "windowmanager.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

namespace {

std::vector<std::string> environmentOf(const PrivateDisplay& display, const TemporaryHome& home)
{
    std::vector<std::string> environment{pathVariable(), display.variable()};
    const std::vector<std::string> variables = home.variables();
    environment.insert(environment.end(), variables.begin(), variables.end());
    return environment;
}

// The named pipe Openbox's start-up command writes to, open for reading without waiting for
// a writer.
std::string startPipe(const TemporaryHome& home) { return home.work() + "/started"; }

int openStartPipe(const TemporaryHome& home)
{
    if (::mkfifo(startPipe(home).c_str(), 0600) != 0)
        return -1;
    return ::open(startPipe(home).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

} // namespace

// Openbox runs its --startup command once it manages the screen, the windows already there
// included. The name it sets on the root window is no sign of that: it comes earlier, and it
// stays on the root window after an earlier manager of the same X server has ended.
WindowManager::WindowManager(const PrivateDisplay& display)
    : started_(openStartPipe(home_)),
      manager_({"openbox", "--startup", "sh -c 'echo started >" + startPipe(home_) + "'"}, environmentOf(display, home_))
{
    // A pipe no writer has opened yet reports nothing; the command's line makes it readable.
    pollfd readable{started_, POLLIN, 0};
    running_ = started_ >= 0 && ::poll(&readable, 1, static_cast<int>(StartLimit.count())) == 1;
}

WindowManager::~WindowManager()
{
    if (started_ >= 0)
        ::close(started_);
    manager_.signal(SIGTERM);
    manager_.waitForExit(EndLimit);
}
