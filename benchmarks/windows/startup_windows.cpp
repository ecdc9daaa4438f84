// Start-up of the Windows program: from process creation to its window shown, against an
// empty Qt window built the same way, runs interleaved; and the size of the executable.
// Prints its figures as the FIGURE lines of ./bench.
#include "harness.h"
#include "windowsprogram.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double ShowLimitSeconds = 30;

// Seconds from CreateProcess to the program's window shown; the process is then ended at
// once, as the Linux benchmark does with SIGTERM: how it closes is not measured, and under
// Wine a close takes seconds.
double launch(const char* program)
{
    const double start = monotonicSeconds();
    const testkit::StartedProgram started(program);
    while (monotonicSeconds() - start < ShowLimitSeconds) {
        if (started.shownWindow() != nullptr)
            return monotonicSeconds() - start;
        if (::WaitForSingleObject(started.handle(), 1) != WAIT_TIMEOUT)
            break;
    }
    throw std::runtime_error(std::string(program) + " showed no window");
}

double fileMegabytes(const char* path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        throw std::runtime_error(std::string("cannot read the size of ") + path);
    return double((std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const BenchOptions options = parseOptions(argc, argv);
        const int rounds = options.smoke ? 1 : 21;
        if (!options.smoke) {
            launch(TQX_PROGRAM); // warm-up: both from the page cache, and Wine's services started
            launch(TQX_EMPTY_WINDOW);
        }
        std::vector<double> programTimes, emptyTimes, ratios;
        for (int round = 0; round < rounds; ++round) {
            const auto [program, empty] =
                alternated(round, [] { return launch(TQX_PROGRAM); }, [] { return launch(TQX_EMPTY_WINDOW); });
            programTimes.push_back(program);
            emptyTimes.push_back(empty);
            ratios.push_back(program / empty);
        }
        const double ratio = median(ratios);
        std::printf("start-up: program %.1f ms, empty window %.1f ms, ratio %.3f (range %.3f-%.3f) over %d rounds\n",
                    median(programTimes) * 1e3, median(emptyTimes) * 1e3, ratio, minimum(ratios), maximum(ratios),
                    rounds);
        printFigure(options, "Windows start-up", "process created to window shown, vs an empty Qt window built the same way",
                    fixed(median(programTimes) * 1e3, 1) + " ms / " + fixed(median(emptyTimes) * 1e3, 1) + " ms = " +
                        fixed(ratio, 3) + " x",
                    "<= 1.3 x", ratio <= 1.3);
        const double program = fileMegabytes(TQX_PROGRAM), empty = fileMegabytes(TQX_EMPTY_WINDOW);
        std::printf("size: tqx-r27.exe %.2f MB, empty window %.2f MB\n", program, empty);
        printFigure(options, "Windows size", "tqx-r27.exe, the one file (empty Qt window: " + fixed(empty, 1) + " MB)",
                    fixed(program, 1) + " MB", "< 25 MB", program < 25);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_startup: %s\n", error.what());
        return 1;
    }
    return 0;
}
