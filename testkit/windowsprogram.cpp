/*
 * Starts a program, finds the window it shows and ends it when its owner goes. The constructor
 * fills process_, and shownWindow passes the process id in a Search through EnumWindows to
 * matchWindow, which stores the first match there. The destructor ends the program through the
 * same process_ and closes both handles.
 */
#include "windowsprogram.h"

#include <stdexcept>
#include <string_view>

namespace testkit {

namespace {

constexpr DWORD EndLimitMs = 15 * 1000;
constexpr int CaptionCapacity = 256;

struct Search {
    DWORD process;
    const wchar_t* caption;
    HWND window;
};

BOOL CALLBACK matchWindow(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<Search*>(parameter);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    // TRUE moves on to the next window. Owned windows, as dialogs usually are, are passed over.
    if (owner != search->process || !::IsWindowVisible(window) || ::GetWindow(window, GW_OWNER) != nullptr)
        return TRUE;
    if (search->caption != nullptr) {
        wchar_t text[CaptionCapacity] = {};
        // At most 255 characters fit beside the closing NUL, so a longer caption never matches in
        // full.
        const int length = ::GetWindowTextW(window, text, CaptionCapacity);
        if (std::wstring_view(text, length) != search->caption)
            return TRUE;
    }
    search->window = window;
    // Stopping early makes EnumWindows return FALSE as well, so shownWindow goes by search.window
    // alone.
    return FALSE;
}

} // namespace

StartedProgram::StartedProgram(const std::string& path)
{
    // The path as the build spells it: ASCII, so widening each character is exact.
    std::wstring commandLine = L"\"" + std::wstring(path.begin(), path.end()) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // The quotes keep a path with spaces in one piece. CreateProcessW may write into the command
    // line, so it gets a mutable buffer.
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process_))
        throw std::runtime_error("cannot start " + path + ": error " + std::to_string(::GetLastError()));
}

StartedProgram::~StartedProgram()
{
    // A wait of 0 only asks whether the program still runs.
    if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(process_.hProcess, 99);
        ::WaitForSingleObject(process_.hProcess, EndLimitMs);
    }
    ::CloseHandle(process_.hThread);
    ::CloseHandle(process_.hProcess);
}

HWND StartedProgram::shownWindow(const wchar_t* caption) const
{
    Search search{process_.dwProcessId, caption, nullptr};
    ::EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
    return search.window;
}

} // namespace testkit
