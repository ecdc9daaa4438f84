// Start-up of the Windows program: from process creation to its window shown, against an
// empty Qt window built the same way, runs interleaved; and the size of the executable.
// Prints its figures as the FIGURE lines of ./bench.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr DWORD ShowLimitMs = 30 * 1000;
constexpr DWORD EndLimitMs = 15 * 1000;

double monotonicSeconds()
{
    static const double frequency = [] {
        LARGE_INTEGER ticks;
        ::QueryPerformanceFrequency(&ticks);
        return double(ticks.QuadPart);
    }();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return double(now.QuadPart) / frequency;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

void printFigure(bool smoke, const std::string& figure, const std::string& measuredCase, const std::string& measured,
                 const std::string& goal, bool met)
{
    std::printf("FIGURE\t%s\t%s\t%s\t%s\t%s\n", figure.c_str(), measuredCase.c_str(), measured.c_str(), goal.c_str(),
                smoke ? "smoke" : met ? "met" : "MISSED");
    std::fflush(stdout);
}

std::wstring widened(const char* text) { return std::wstring(text, text + std::strlen(text)); }

struct Search {
    DWORD process;
    HWND window;
};

// A visible top-level window of the process, if it has shown one yet.
HWND shownWindowOf(DWORD process)
{
    Search search{process, nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* found = reinterpret_cast<Search*>(parameter);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner == found->process && ::IsWindowVisible(window) && ::GetWindow(window, GW_OWNER) == nullptr) {
                found->window = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.window;
}

// Seconds from CreateProcess to the program's window shown; the process is then ended.
double launch(const char* program)
{
    std::wstring commandLine = L"\"" + widened(program) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const double start = monotonicSeconds();
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        throw std::runtime_error(std::string("cannot start ") + program);
    double shown = -1;
    while (monotonicSeconds() - start < ShowLimitMs / 1e3) {
        if (shownWindowOf(process.dwProcessId) != nullptr) {
            shown = monotonicSeconds();
            break;
        }
        if (::WaitForSingleObject(process.hProcess, 1) != WAIT_TIMEOUT)
            break;
    }
    // Ended at once, as the Linux benchmark does with SIGTERM: how it closes is not measured,
    // and under Wine a close takes seconds.
    ::TerminateProcess(process.hProcess, 0);
    ::WaitForSingleObject(process.hProcess, EndLimitMs);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    if (shown < 0)
        throw std::runtime_error(std::string(program) + " showed no window");
    return shown - start;
}

double fileMegabytes(const char* path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(widened(path).c_str(), GetFileExInfoStandard, &data))
        throw std::runtime_error(std::string("cannot read the size of ") + path);
    return double((std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const int rounds = smoke ? 1 : 21;
    try {
        if (!smoke) {
            launch(TQX_PROGRAM); // warm-up: both from the page cache, and Wine's services started
            launch(TQX_EMPTY_WINDOW);
        }
        std::vector<double> programTimes, emptyTimes, ratios;
        for (int round = 0; round < rounds; ++round) {
            double program = 0, empty = 0;
            if (round % 2) {
                empty = launch(TQX_EMPTY_WINDOW);
                program = launch(TQX_PROGRAM);
            } else {
                program = launch(TQX_PROGRAM);
                empty = launch(TQX_EMPTY_WINDOW);
            }
            programTimes.push_back(program);
            emptyTimes.push_back(empty);
            ratios.push_back(program / empty);
        }
        const double ratio = median(ratios);
        std::printf("start-up: program %.1f ms, empty window %.1f ms, ratio %.3f (range %.3f-%.3f) over %d rounds\n",
                    median(programTimes) * 1e3, median(emptyTimes) * 1e3, ratio,
                    *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                    rounds);
        printFigure(smoke, "Windows start-up", "process created to window shown, vs an empty Qt window built the same way",
                    fixed(median(programTimes) * 1e3, 1) + " ms / " + fixed(median(emptyTimes) * 1e3, 1) + " ms = " +
                        fixed(ratio, 3) + " x",
                    "<= 1.3 x", ratio <= 1.3);
        const double program = fileMegabytes(TQX_PROGRAM), empty = fileMegabytes(TQX_EMPTY_WINDOW);
        std::printf("size: tqx-r27.exe %.2f MB, empty window %.2f MB\n", program, empty);
        printFigure(smoke, "Windows size", "tqx-r27.exe, the one file (empty Qt window: " + fixed(empty, 1) + " MB)",
                    fixed(program, 1) + " MB", "< 25 MB", program < 25);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_startup: %s\n", error.what());
        return 1;
    }
    return 0;
}
