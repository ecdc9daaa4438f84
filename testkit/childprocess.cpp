// A process of the test's own: started with fork and exec, watched through a pidfd.
#include "childprocess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                           Output output, Hangup hangup, const std::string& errorFile,
                           const std::vector<int>& closed)
{
    // Everything the child needs is built before the fork: after it, only exec.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : environment)
        envp.push_back(const_cast<char*>(variable.c_str()));
    // The run's sanitizer options (and leak suppressions) hold for every program it starts,
    // unless the test gives the program its own.
    std::vector<std::string> sanitizerOptions;
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const std::string prefix = std::string(name) + "=";
        const char* value = std::getenv(name);
        const bool given = std::any_of(environment.begin(), environment.end(),
                                       [&](const std::string& variable) { return variable.rfind(prefix, 0) == 0; });
        if (value && !given)
            sanitizerOptions.push_back(prefix + value);
    }
    for (std::string& variable : sanitizerOptions)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (output == Output::Captured && ::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    int error = -1;
    if (!errorFile.empty()) {
        error = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (error < 0)
            throw std::runtime_error("cannot create " + errorFile);
    }
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The signals the program cares about reach it as they would from a desktop.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const int number : {SIGTERM, SIGHUP, SIGINT})
            ::signal(number, SIG_DFL);
        if (hangup == Hangup::Ignored)
            ::signal(SIGHUP, SIG_IGN);
        if (output == Output::Captured)
            ::dup2(pipeFds[1], STDOUT_FILENO);
        if (error >= 0)
            ::dup2(error, STDERR_FILENO);
        for (const int descriptor : closed)
            ::close(descriptor);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (error >= 0)
        ::close(error);
    if (output == Output::Captured) {
        ::close(pipeFds[1]);
        output_ = pipeFds[0];
    }
    processFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (processFd_ < 0)
        throw std::runtime_error("pidfd_open failed");
}

ChildProcess::~ChildProcess()
{
    if (!status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::close(processFd_);
    if (output_ >= 0)
        ::close(output_);
}

void ChildProcess::signal(int number) const { ::kill(pid_, number); }

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds limit)
{
    if (!status_) {
        pollfd ended{processFd_, POLLIN, 0};
        if (::poll(&ended, 1, static_cast<int>(limit.count())) <= 0)
            return std::nullopt;
        int status = 0;
        if (::waitpid(pid_, &status, 0) == pid_)
            status_ = status;
    }
    return status_;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        pollfd readable{output_, POLLIN, 0};
        if (::poll(&readable, 1, remainingMs(deadline)) <= 0)
            return std::nullopt;
        char buffer[4096];
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n <= 0)
            return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> ChildProcess::readAll(std::chrono::milliseconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    std::string all;
    while (const std::optional<std::string> line = readLine(std::chrono::milliseconds(remainingMs(deadline))))
        all += *line + "\n";
    if (!waitForExit(std::chrono::milliseconds(remainingMs(deadline))))
        return std::nullopt;
    return all + pending_;
}

#ifdef TQX_COVERAGE
extern "C" void __gcov_dump();
#endif

void endForkedChild(int status)
{
#ifdef TQX_COVERAGE
    __gcov_dump();
#endif
    ::_exit(status);
}

std::optional<std::string> outputOf(const std::vector<std::string>& arguments,
                                    const std::vector<std::string>& environment, std::chrono::milliseconds limit)
{
    ChildProcess tool(arguments, environment, ChildProcess::Output::Captured);
    const std::optional<std::string> output = tool.readAll(limit);
    if (!output || !tool.waitForExit(std::chrono::milliseconds(0)) || *tool.waitForExit(std::chrono::milliseconds(0)) != 0)
        return std::nullopt;
    return output;
}

std::string pathVariable()
{
    const char* path = std::getenv("PATH");
    return std::string("PATH=") + (path ? path : "/usr/bin:/bin");
}

std::optional<std::string> missingTool(std::initializer_list<const char*> tools)
{
    const std::string path = pathVariable().substr(5);
    for (const char* tool : tools) {
        bool found = false;
        std::istringstream folders(path);
        std::string folder;
        while (!found && std::getline(folders, folder, ':')) {
            if (!folder.empty())
                found = ::access((folder + "/" + tool).c_str(), X_OK) == 0;
        }
        if (!found)
            return std::string(tool);
    }
    return std::nullopt;
}

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\n");
    const std::size_t last = text.find_last_not_of(" \t\n");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

void becomeSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

std::map<pid_t, AdoptedProcess> childrenOfTest()
{
    std::map<pid_t, AdoptedProcess> children;
    DIR* proc = ::opendir("/proc");
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t open = line.find('(');
        const std::size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid())
            children[pid] = {line.substr(open + 1, close - open - 1), state == 'Z'};
    }
    ::closedir(proc);
    return children;
}

namespace {

// LeakSanitizer starts its symbolizer at a sanitized program's exit, and the symbolizer ends
// on its own once that program has: it is waited for (a while), not counted as left behind.
bool symbolizerEnds(const AdoptedProcess& child, pid_t pid)
{
    if (child.name != "llvm-symbolizer")
        return false;
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (process < 0)
        return errno == ESRCH;
    pollfd ended{process, POLLIN, 0};
    const bool endedInTime = ::poll(&ended, 1, 10000) == 1;
    ::close(process);
    return endedInTime;
}

} // namespace

std::string runningSince(const std::map<pid_t, AdoptedProcess>& before)
{
    std::string running;
    for (const auto& [pid, child] : childrenOfTest()) {
        if (!child.ended && !before.count(pid) && !symbolizerEnds(child, pid))
            running += " " + child.name + " (" + std::to_string(pid) + ")";
    }
    return running;
}

void endAdoptedProcesses(const std::set<pid_t>& keep)
{
    // Each one ended hands its own children to the test (the accessibility bus's launcher its
    // dbus-daemon), so the passes go on until one finds none; a bounded number, as a process
    // tree is not endless.
    constexpr int Passes = 64;
    for (int pass = 0; pass < Passes; ++pass) {
        bool ended = false;
        for (const auto& [pid, child] : childrenOfTest()) {
            if (keep.count(pid))
                continue;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            ended = true;
        }
        if (!ended)
            return;
    }
}

namespace {

std::vector<std::string> busArguments(const std::string& socket)
{
    std::vector<std::string> arguments{"dbus-daemon", "--session", "--nofork", "--print-address=1"};
    if (!socket.empty())
        arguments.push_back("--address=unix:path=" + socket);
    return arguments;
}

} // namespace

SessionBus::SessionBus(const std::vector<std::string>& environment, const std::string& socket)
    : daemon_(busArguments(socket), environment, ChildProcess::Output::Captured)
{
    address_ = daemon_.readLine(StartLimit).value_or(std::string());
}
