// An X server of the test's own, on a display number it chose itself, with no window manager. POSIX only.
#pragma once

#include "childprocess.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class PrivateDisplay {
public:
    // The screen's size and depth, as Xvfb takes it: "1280x1024x24".
    explicit PrivateDisplay(const std::string& screen = "1280x1024x24");

    // ":" and the display number.
    const std::string& name() const noexcept { return name_; }
    pid_t pid() const noexcept { return server_.pid(); }
    // "DISPLAY=" and the name, for a child's environment.
    std::string variable() const { return "DISPLAY=" + name_; }

    // A property of a window ("root" for the root window) as xprop prints it; nothing when
    // the window or the property does not exist.
    std::optional<std::string> property(const std::string& window, const std::string& name) const;
    // Sets a property of the root window, as a desktop's panel or window manager would:
    // `format` and `value` as xprop's -format and -set take them, such as "32c" and "0, 0, 1024, 560".
    bool setRootProperty(const std::string& name, const std::string& format, const std::string& value) const;

    // A window's id as xprop and xwininfo take it: 0x and hexadecimal digits.
    static std::string windowId(std::uintptr_t window);

private:
    ChildProcess server_;
    std::string name_;
};
