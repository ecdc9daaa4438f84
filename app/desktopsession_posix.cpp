// The desktop session on X11 and Wayland systems: its message bus.
#include "desktopsession.h"

#include <sys/stat.h>
#include <unistd.h>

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

} // namespace

void forgoAutolaunchedSessionBus()
{
    // With no address and no user bus, libdbus "autolaunches" a bus for the X display:
    // a dbus-launch and a dbus-daemon that run on after the program until the X server
    // ends, and a file in ~/.dbus. An address of no known kind makes the connection fail
    // at once instead; Qt then does without the session bus, as it does without a display.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") || userBusExists())
        return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
}
