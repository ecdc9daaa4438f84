// The built tqx-r27-line run as a process: its arguments and standard input given, its
// standard output and error and its end taken, as a script sees them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How the process ended.
#ifndef _WIN32
// How a shell may start the program, besides its three standard streams on pipes.
struct LineStart {
    int closed = -1;               // this standard descriptor closed, as `<&-` or `>&-` does
    bool outputReaderGone = false; // standard output a pipe whose reader has gone, as in
                                   // `| head -1` once head has exited
    int ignored = 0;               // this signal ignored, as nohup or a background job starts it
};
#else
// How Windows may start the program, besides its three standard streams on pipes.
struct LineStart {
    // 0: with no console, as a service or a scheduled task starts it. Else from cmd, in a
    // console of this code page (chcp), as a user's console starts it: the pipes are then
    // not the console, but the console is there.
    unsigned consoleCodePage = 0;
    bool outputReaderGone = false; // standard output a pipe whose reader has gone, as in
                                   // `| findstr /m x` once findstr has exited
};
#endif

struct LineRun {
    std::string output;  // standard output, as bytes
    std::string error;   // standard error, as bytes
    int exitCode = -1;   // -1 unless it exited
    int signal = 0;      // the signal that ended it (POSIX), 0 otherwise
    bool timedOut = false; // still running after the limit: killed
};

class LineProcess {
public:
    // Starts the program with the arguments (UTF-8) and its standard input on a pipe.
    explicit LineProcess(const std::vector<std::string>& arguments);
#ifndef _WIN32
    // The same, but with the standard descriptor `closed` (0, 1 or 2) closed, as a shell's
    // `<&-` or `>&-` starts it: nothing is read from it or written to it.
    LineProcess(const std::vector<std::string>& arguments, int closed);
#endif
    LineProcess(const std::vector<std::string>& arguments, const LineStart& start);
    ~LineProcess();
    LineProcess(const LineProcess&) = delete;
    LineProcess& operator=(const LineProcess&) = delete;

    // Writes to its standard input; false if it is gone.
    bool writeInput(std::string_view bytes);
    void closeInput();
    // Sends it a signal (POSIX only).
    void sendSignal(int signal);
    // Closes its input, reads its output to the end and waits for it, for at most `limit`.
    LineRun finish(std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    struct Handles;
    Handles* handles_;
};

// Runs it once with `input` on its standard input.
LineRun runLine(const std::vector<std::string>& arguments, std::string_view input = {});
