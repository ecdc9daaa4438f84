#pragma once
// A Windows program started as a user starts it, for the tests and the benchmark that watch
// its window appear. Windows only.
#include <windows.h>

#include <string>

namespace testkit {

class StartedProgram {
public:
    // Throws std::runtime_error, with the system's error code, when the program cannot start.
    explicit StartedProgram(const std::string& path);
    // Ends the program if it still runs, and waits a bounded time for it to be gone, so that
    // the next start does not overlap it.
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    DWORD id() const { return process_.dwProcessId; }
    HANDLE handle() const { return process_.hProcess; }

    // The process's visible top-level window, with this caption where one is given, or
    // nullptr while it has shown none.
    HWND shownWindow(const wchar_t* caption = nullptr) const;

private:
    PROCESS_INFORMATION process_{};
};

} // namespace testkit
