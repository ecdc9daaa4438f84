// A window manager of the test's own, Openbox, on the test's own X server.
#pragma once

#include "childprocess.h"
#include "privatedisplay.h"
#include "temporaryhome.h"

// Started with a home of its own, so that no user's settings reach it; running once it says it
// manages the screen. Ended with the object.
class WindowManager {
public:
    explicit WindowManager(const PrivateDisplay& display);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // False when it did not start within StartLimit.
    bool running() const { return running_; }

private:
    TemporaryHome home_;
    int started_ = -1; // the read end of the pipe Openbox's start-up command writes to
    ChildProcess manager_;
    bool running_ = false;
};
