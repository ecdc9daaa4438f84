// A private D-Bus session bus for the benchmarks that start windows, so that every window of
// a run finds the same bus and none has libdbus autolaunch one of its own on the way.
#pragma once

#include <sys/types.h>

class SessionBus {
public:
    // Starts dbus-daemon and points DBUS_SESSION_BUS_ADDRESS at it; throws if it cannot.
    SessionBus();
    // Stops the bus it started, and with it what the bus started (the accessibility bus).
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

private:
    void stop() noexcept;

    pid_t daemon_ = -1;
};
