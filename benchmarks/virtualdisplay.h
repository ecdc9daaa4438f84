// A private X server (Xvfb) for the benchmarks that need a real display, so that every
// run, with or without a desktop, shows its windows under the same server.
#pragma once

#include <string>
#include <sys/types.h>

class VirtualDisplay {
public:
    // Starts Xvfb on a free display number and points DISPLAY at it; throws if it cannot.
    VirtualDisplay();
    // Stops the server it started.
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const noexcept { return name_; }

private:
    void stop() noexcept;

    pid_t server_ = -1;
    std::string name_;
};
