// The test's window manager.
#include "windowmanager.h"

#include <chrono>
#include <csignal>
#include <thread>

#include <unistd.h>

namespace {

std::vector<std::string> environmentOf(const PrivateDisplay& display, const TemporaryHome& home)
{
    std::vector<std::string> environment{pathVariable(), display.variable()};
    const std::vector<std::string> variables = home.variables();
    environment.insert(environment.end(), variables.begin(), variables.end());
    return environment;
}

} // namespace

// Openbox runs its --startup command once it manages the screen, the windows already there
// included. The name it sets on the root window is no sign of that: it comes earlier, and it
// stays on the root window after an earlier manager of the same X server has ended.
WindowManager::WindowManager(const PrivateDisplay& display)
    : manager_({"openbox", "--startup", "touch " + home_.work() + "/started"}, environmentOf(display, home_),
               ChildProcess::Output::Inherited)
{
    // Nothing tells when a file appears: looked for again until it is there.
    const std::string started = home_.work() + "/started";
    const auto deadline = std::chrono::steady_clock::now() + StartLimit;
    while (!(running_ = ::access(started.c_str(), F_OK) == 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

WindowManager::~WindowManager()
{
    manager_.signal(SIGTERM);
    manager_.waitForExit(EndLimit);
}
