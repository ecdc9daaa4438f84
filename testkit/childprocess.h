// A program that a test starts with exactly the environment it gives (POSIX systems): its
// output read line by line, its standard error kept in a file, its end waited for within a limit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class ChildProcess {
public:
    // Standard output comes through a pipe for readLine; standard error goes into errorFile
    // when one is named, else to the test's own. The signals a desktop sends reach it with
    // their default actions. Throws std::runtime_error when it cannot be started.
    ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 const std::string& errorFile = {});
    // One still running is killed and reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const noexcept { return pid_; }
    void signal(int number) const;

    // Its wait status once it has ended; nothing if it runs on after `limit`.
    std::optional<int> waitForExit(std::chrono::milliseconds limit);
    // The next line it writes, without its line break; nothing after `limit` or at its end.
    std::optional<std::string> readLine(std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
    int processFd_ = -1;
    int output_ = -1;
    std::string pending_;
    std::optional<int> status_;
};

// PATH=, as the test has it: the environment of a child names its programs by their names.
std::string pathVariable();
