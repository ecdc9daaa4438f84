// An X server of the test's own: Xvfb tells the display number it took on a pipe.
#include "privatedisplay.h"

#include <cstdio>

#include <stdexcept>

// -noreset: without it the server starts afresh each time its last client leaves, and the
// root window's properties that a tool set are gone.
PrivateDisplay::PrivateDisplay(const std::string& screen)
    : server_({"Xvfb", "-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", screen}, {pathVariable()},
              ChildProcess::Output::Captured)
{
    const std::optional<std::string> number = server_.readLine(StartLimit);
    if (!number || number->empty())
        throw std::runtime_error("Xvfb did not start");
    name_ = ":" + *number;
}

std::optional<std::string> PrivateDisplay::property(const std::string& window, const std::string& name) const
{
    std::vector<std::string> arguments{"xprop", "-display", name_};
    if (window == "root")
        arguments.push_back("-root");
    else
        arguments.insert(arguments.end(), {"-id", window});
    arguments.push_back(name);
    const std::optional<std::string> output = outputOf(arguments, {pathVariable()});
    if (!output || output->find("not found") != std::string::npos || output->find("no such atom") != std::string::npos)
        return std::nullopt;
    return trimmed(*output);
}

bool PrivateDisplay::setRootProperty(const std::string& name, const std::string& format, const std::string& value) const
{
    return outputOf({"xprop", "-display", name_, "-root", "-format", name, format, "-set", name, value},
                    {pathVariable()})
        .has_value();
}

std::string PrivateDisplay::windowId(std::uintptr_t window)
{
    char id[2 + 2 * sizeof window + 1];
    std::snprintf(id, sizeof id, "0x%jx", static_cast<std::uintmax_t>(window));
    return id;
}
