// The real tqx-r27.exe started as a user starts it: its main window appears with its caption,
// and closing that window ends the process. The build's program, or the installed one that the
// installer test names in TQX_INSTALLED_PROGRAM.
#include <windows.h>

#include "windowsprogram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Starting the program can take seconds on a loaded machine, the first start of Wine more.
constexpr auto StartLimit = 60s;
constexpr auto EndLimit = 15s;
constexpr wchar_t Caption[] = L"TQX-R27 Test QV";

std::string programUnderTest()
{
    const char* installed = std::getenv("TQX_INSTALLED_PROGRAM");
    return installed != nullptr ? installed : TQX_PROGRAM;
}

TEST(ProgramStart, windowAppearsWithItsCaptionAndClosingItEndsTheProcess)
{
    const Clock::time_point start = Clock::now();
    const testkit::StartedProgram program(programUnderTest());

    HWND window = nullptr;
    while (window == nullptr && Clock::now() - start < StartLimit) {
        ASSERT_EQ(::WaitForSingleObject(program.handle(), 50), static_cast<DWORD>(WAIT_TIMEOUT))
            << "the program ended before showing its window";
        window = program.shownWindow(Caption);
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
