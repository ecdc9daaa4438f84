// The figures a soak or fault test measured: printed, and kept for ./test's results file.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// Prints "scenario: figures". When TQX_FIGURES names a file (./test sets it), also appends the
// line "scenario<tab>figures" to it; one short write each, so lines of tests running side by
// side stay whole.
[[gnu::format(printf, 2, 3)]] inline void recordFigures(const char* scenario, const char* format, ...)
{
    char figures[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(figures, sizeof figures, format, arguments);
    va_end(arguments);
    std::printf("%s: %s\n", scenario, figures);
    const char* path = std::getenv("TQX_FIGURES");
    if (path == nullptr || *path == '\0')
        return;
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\t%s\n", scenario, figures);
        std::fclose(file);
    }
}
