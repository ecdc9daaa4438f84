// What every benchmark shares: the smoke flag, clocks, medians and the figure lines that ./bench collects.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Parsed from the command line: --smoke runs each case once, briefly, for CTest.
struct BenchOptions {
    bool smoke = false;
};
BenchOptions parseOptions(int argc, char** argv);

// Prints one row of the results table: "FIGURE<tab>figure<tab>case<tab>measured<tab>goal<tab>verdict".
// A smoke run reports "smoke" instead of a verdict: it asserts nothing.
void printFigure(const BenchOptions& options, std::string_view figure, std::string_view measuredCase,
                 std::string_view measured, std::string_view goal, bool met);

double monotonicSeconds();
// POSIX systems only, as is pinThisThread.
double threadCpuSeconds();
double processCpuSeconds();

// Runs both sides of a comparison once each, the one first in even rounds and the other in
// odd ones, so that neither always runs on a warmer machine; their results in that order.
template <class First, class Second>
auto alternated(int round, First&& first, Second&& second) -> std::pair<decltype(first()), decltype(second())>
{
    if (round % 2) {
        auto b = second();
        auto a = first();
        return {std::move(a), std::move(b)};
    }
    auto a = first();
    auto b = second();
    return {std::move(a), std::move(b)};
}

double median(std::vector<double> values);
double maximum(const std::vector<double>& values);
double minimum(const std::vector<double>& values);

// The value with `decimals` digits after the point.
std::string fixed(double value, int decimals);
// A count with thousands separated by spaces: "1 250 000".
std::string grouped(double value);

// POSIX systems only: seconds from posix_spawn of the program (arguments[0], a path) to its
// exit, its standard input read from `input`, its output to /dev/null; throws unless it exits 0.
double spawnAndWait(std::vector<std::string> arguments, const char* input = "/dev/null");

// Binds the calling thread to the slot-th processor the process may use (modulo their
// number), so that a peer and a client keep one processor each and do not migrate between runs.
void pinThisThread(int slot);

// The screen of the X server that the window benchmarks start for themselves, as Xvfb takes it.
inline constexpr const char* BenchScreen = "1280x800x24";

// Keeps the compiler from dropping a computation whose result is unused.
void keep(std::size_t value);
