// The test's window manager.
#include "windowmanager.h"

#include <chrono>
#include <csignal>
#include <thread>

namespace {

std::vector<std::string> environmentOf(const PrivateDisplay& display, const TemporaryHome& home)
{
    std::vector<std::string> environment{pathVariable(), display.variable()};
    const std::vector<std::string> variables = home.variables();
    environment.insert(environment.end(), variables.begin(), variables.end());
    return environment;
}

} // namespace

WindowManager::WindowManager(const PrivateDisplay& display)
    : manager_({"openbox"}, environmentOf(display, home_), ChildProcess::Output::Inherited)
{
    // The X server tells no one when a property appears: asked again until it is there.
    const auto deadline = std::chrono::steady_clock::now() + StartLimit;
    while (!(running_ = display.property("root", "_NET_SUPPORTING_WM_CHECK").has_value())
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

WindowManager::~WindowManager()
{
    manager_.signal(SIGTERM);
    manager_.waitForExit(EndLimit);
}
