// The shared benchmark helpers that every system has.
#include "harness.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>

// An unknown option throws, so a mistyped --smoke cannot start a full run.
BenchOptions parseOptions(int argc, char** argv)
{
    BenchOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--smoke")
            options.smoke = true;
        else
            throw std::invalid_argument("unknown option: " + std::string(argument));
    }
    return options;
}

void printFigure(const BenchOptions& options, std::string_view figure, std::string_view measuredCase,
                 std::string_view measured, std::string_view goal, bool met)
{
    // Smoke outranks the result, so a smoke run never prints MISSED.
    const std::string_view verdict = options.smoke ? "smoke" : met ? "met" : "MISSED";
    // The views need not end in a NUL, hence a length with each one.
    std::printf("FIGURE\t%.*s\t%.*s\t%.*s\t%.*s\t%.*s\n", int(figure.size()), figure.data(),
                int(measuredCase.size()), measuredCase.data(), int(measured.size()), measured.data(),
                int(goal.size()), goal.data(), int(verdict.size()), verdict.data());
    std::fflush(stdout);
}

// The clock's starting point is arbitrary; only the difference between two readings means
// anything.
double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Takes a copy, since sorting reorders it. An even count averages the middle two: 1, 2, 3, 4 gives
// 2.5. No values give 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double maximum(const std::vector<double>& values)
{
    // max_element returns the end iterator for an empty vector, which must not be dereferenced.
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

double minimum(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string grouped(double value)
{
    const std::string digits = fixed(std::round(std::fabs(value)), 0);
    std::string text = value < 0 ? "-" : "";
    for (std::size_t at = 0; at < digits.size(); ++at) {
        // A space goes in wherever a multiple of three digits remains: 1250000 has six left after
        // the 1 and three after the 250.
        if (at > 0 && (digits.size() - at) % 3 == 0)
            text += ' ';
        text += digits[at];
    }
    return text;
}

// A write to a volatile must really happen, so the value stored has to be computed first.
volatile std::size_t keptValue;

void keep(std::size_t value) { keptValue = value; }
