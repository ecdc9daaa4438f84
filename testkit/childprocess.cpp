#include "childprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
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
                           const std::string& errorFile)
{
    // Everything the child needs is made before the fork: after it, only dup2 and exec.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : environment)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    int outputPipe[2] = {-1, -1};
    if (::pipe2(outputPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    int error = -1;
    if (!errorFile.empty()) {
        error = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (error < 0) {
            ::close(outputPipe[0]);
            ::close(outputPipe[1]);
            throw std::runtime_error("cannot create " + errorFile);
        }
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const int number : {SIGTERM, SIGHUP, SIGINT})
            ::signal(number, SIG_DFL);
        ::dup2(outputPipe[1], STDOUT_FILENO);
        if (error >= 0)
            ::dup2(error, STDERR_FILENO);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outputPipe[1]);
    if (error >= 0)
        ::close(error);
    output_ = outputPipe[0];
    if (pid_ < 0) {
        ::close(output_);
        throw std::runtime_error("fork failed");
    }
    processFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (processFd_ < 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::close(output_);
        throw std::runtime_error("pidfd_open failed");
    }
}

ChildProcess::~ChildProcess()
{
    if (!status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::close(processFd_);
    ::close(output_);
}

void ChildProcess::signal(int number) const
{
    // Never once it is reaped: its pid may be another process's by then.
    if (!status_)
        ::kill(pid_, number);
}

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

std::string pathVariable()
{
    const char* path = std::getenv("PATH");
    return std::string("PATH=") + (path ? path : "/usr/bin:/bin");
}
