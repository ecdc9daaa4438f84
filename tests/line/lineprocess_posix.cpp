// The program run through posix_spawn, its three standard streams on pipes.
#include "lineprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

struct LineProcess::Handles {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    int error = -1;
};

namespace {

void closeIfOpen(int& descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

} // namespace

LineProcess::LineProcess(const std::vector<std::string>& arguments) : LineProcess(arguments, LineStart{}) {}

LineProcess::LineProcess(const std::vector<std::string>& arguments, int closed)
    : LineProcess(arguments, LineStart{.closed = closed})
{
}

LineProcess::LineProcess(const std::vector<std::string>& arguments, const LineStart& start) : handles_(new Handles)
{
    // A program that ends before reading all its input must not end the test with it.
    ::signal(SIGPIPE, SIG_IGN);
    int input[2], output[2], error[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(error, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);
    if (start.closed >= 0)
        posix_spawn_file_actions_addclose(&actions, start.closed);
    // The child holds no reading end (O_CLOEXEC): with the test's closed too, nobody reads.
    if (start.outputReaderGone)
        closeIfOpen(output[0]);
    // Whatever the test's threads block or ignore, the program starts as a shell starts it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        if (number != start.ignored)
            sigaddset(&signals, number);
    }
    // An ignored signal stays ignored in the program, as it does across a shell's exec.
    struct sigaction ignoring {}, kept {};
    ignoring.sa_handler = SIG_IGN;
    if (start.ignored != 0)
        ::sigaction(start.ignored, &ignoring, &kept);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> all{TQX_LINE_PROGRAM};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&handles_->pid, TQX_LINE_PROGRAM, &actions, &attributes, argv.data(), environ);
    if (start.ignored != 0)
        ::sigaction(start.ignored, &kept, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(input[0]);
    ::close(output[1]);
    ::close(error[1]);
    handles_->input = input[1];
    handles_->output = output[0];
    handles_->error = error[0];
    if (spawned != 0)
        throw std::runtime_error("posix_spawn failed");
}

LineProcess::~LineProcess()
{
    if (handles_->pid > 0) {
        ::kill(handles_->pid, SIGKILL);
        ::waitpid(handles_->pid, nullptr, 0);
    }
    closeIfOpen(handles_->input);
    closeIfOpen(handles_->output);
    closeIfOpen(handles_->error);
    delete handles_;
}

bool LineProcess::writeInput(std::string_view bytes)
{
    while (!bytes.empty()) {
        // SIGPIPE is ignored (see the constructor): a program that has gone fails the write.
        const ssize_t written = ::write(handles_->input, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(std::size_t(written));
    }
    return true;
}

void LineProcess::closeInput() { closeIfOpen(handles_->input); }

void LineProcess::sendSignal(int signal) { ::kill(handles_->pid, signal); }

LineRun LineProcess::finish(std::chrono::milliseconds limit)
{
    closeInput();
    LineRun run;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (handles_->output >= 0 || handles_->error >= 0) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timedOut = true;
            break;
        }
        pollfd streams[2] = {{handles_->output, POLLIN, 0}, {handles_->error, POLLIN, 0}};
        if (::poll(streams, 2, int(left.count())) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            int& descriptor = i == 0 ? handles_->output : handles_->error;
            if (descriptor < 0 || streams[i].revents == 0)
                continue;
            char buffer[65536];
            const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
            if (got > 0)
                (i == 0 ? run.output : run.error).append(buffer, std::size_t(got));
            else if (got == 0 || errno != EINTR)
                closeIfOpen(descriptor);
        }
    }
    if (run.timedOut)
        ::kill(handles_->pid, SIGKILL);
    int status = 0;
    ::waitpid(handles_->pid, &status, 0);
    handles_->pid = -1;
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    return run;
}

LineRun runLine(const std::vector<std::string>& arguments, std::string_view input)
{
    LineProcess process(arguments);
    process.writeInput(input);
    return process.finish();
}
