// The real tqx-r27.exe started as a user starts it: its main window appears with its caption,
// and closing that window ends the process.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Starting the program can take seconds on a loaded machine, the first start of Wine more.
constexpr auto StartLimit = 60s;
constexpr auto EndLimit = 15s;
constexpr wchar_t Caption[] = L"TQX-R27 Test QV";

struct Search {
    DWORD process;
    HWND window;
};

// The process's visible top-level window with the caption, if there is one yet.
HWND shownWindowOf(DWORD process)
{
    Search search{process, nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* found = reinterpret_cast<Search*>(parameter);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            wchar_t text[64] = {};
            ::GetWindowTextW(window, text, 64);
            if (owner == found->process && ::IsWindowVisible(window) && std::wstring(text) == Caption) {
                found->window = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.window;
}

class Started {
public:
    Started()
    {
        const std::string path = TQX_PROGRAM;
        std::wstring commandLine = L"\"" + std::wstring(path.begin(), path.end()) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        started_ = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                    &startup, &process_);
    }
    ~Started()
    {
        if (!started_)
            return;
        if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT)
            ::TerminateProcess(process_.hProcess, 99);
        ::CloseHandle(process_.hThread);
        ::CloseHandle(process_.hProcess);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    bool started() const { return started_ != FALSE; }
    DWORD id() const { return process_.dwProcessId; }
    HANDLE handle() const { return process_.hProcess; }

private:
    BOOL started_ = FALSE;
    PROCESS_INFORMATION process_{};
};

TEST(ProgramStart, WindowAppearsWithItsCaptionAndClosingItEndsTheProcess)
{
    const Clock::time_point start = Clock::now();
    Started program;
    ASSERT_TRUE(program.started()) << "CreateProcess " << TQX_PROGRAM << ": error " << ::GetLastError();

    HWND window = nullptr;
    while (window == nullptr && Clock::now() - start < StartLimit) {
        ASSERT_EQ(::WaitForSingleObject(program.handle(), 50), static_cast<DWORD>(WAIT_TIMEOUT))
            << "the program ended before showing its window";
        window = shownWindowOf(program.id());
    }
    ASSERT_NE(window, nullptr) << "no window captioned TQX-R27 Test QV";
    std::printf("window shown after %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));

    // What the close button sends.
    ASSERT_TRUE(::PostMessageW(window, WM_CLOSE, 0, 0));
    const DWORD limit = static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(EndLimit).count());
    ASSERT_EQ(::WaitForSingleObject(program.handle(), limit), static_cast<DWORD>(WAIT_OBJECT_0))
        << "the process went on after its window was closed";
    DWORD exitCode = 1;
    ASSERT_TRUE(::GetExitCodeProcess(program.handle(), &exitCode));
    EXPECT_EQ(exitCode, 0u);
}

} // namespace
