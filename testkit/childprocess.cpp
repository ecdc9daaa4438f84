// A process of the test's own: started with fork and exec, watched through a pidfd. Fork
// rather than posix_spawn, which cannot start a child with a signal ignored.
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
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

void closeIfOpen(int& descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

// Appends what a stream that poll found ready holds; closes it at its end.
void readReady(const pollfd& stream, int& descriptor, std::string& read)
{
    if (descriptor < 0 || stream.revents == 0)
        return;
    char buffer[65536];
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got > 0)
        read.append(buffer, static_cast<std::size_t>(got));
    else if (got == 0 || errno != EINTR)
        closeIfOpen(descriptor);
}

// The environment with the run's sanitizer options (and leak suppressions) added, unless it
// gives the program its own: they hold for every program the run starts.
std::vector<std::string> withSanitizerOptions(std::vector<std::string> environment)
{
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const std::string prefix = std::string(name) + "=";
        const char* value = std::getenv(name);
        const bool given = std::any_of(environment.begin(), environment.end(),
                                       [&](const std::string& variable) { return variable.rfind(prefix, 0) == 0; });
        if (value && !given)
            environment.push_back(prefix + value);
    }
    return environment;
}

std::vector<char*> pointersTo(const std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (const std::string& text : texts)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// The two ends of the pipe a stream needs, if any; closed on exec, so that no other child
// started meanwhile holds them.
struct PipeEnds {
    int read = -1;
    int write = -1;
};

PipeEnds pipeFor(StandardStream stream)
{
    PipeEnds ends;
    if (stream != StandardStream::Pipe && stream != StandardStream::ReaderGone)
        return ends;
    int descriptors[2];
    if (::pipe2(descriptors, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    ends = {descriptors[0], descriptors[1]};
    // Closed before the fork, so that the child holds no reader either.
    if (stream == StandardStream::ReaderGone)
        closeIfOpen(ends.read);
    return ends;
}

// Standard input has no reader to lose, and only standard error goes into a file.
void check(const ChildStart& start)
{
    if (start.input == StandardStream::ReaderGone || start.input == StandardStream::File
        || start.output == StandardStream::File)
        throw std::invalid_argument("a standard stream started as it cannot be");
}

int errorFileFor(const ChildStart& start)
{
    if (start.error != StandardStream::File)
        return -1;
    const int file = ::open(start.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0)
        throw std::runtime_error("cannot create " + start.errorFile);
    return file;
}

// In the forked child, as `place`: only calls that are safe after a fork.
void resetSignals(int ignored)
{
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaulted {}, ignoring {};
    defaulted.sa_handler = SIG_DFL;
    ignoring.sa_handler = SIG_IGN;
    // SIGKILL, SIGSTOP and the C library's own refuse: they are left as they are.
    for (int number = 1; number < NSIG; ++number)
        ::sigaction(number, number == ignored ? &ignoring : &defaulted, nullptr);
}

void place(int descriptor, StandardStream stream, int source)
{
    if (stream == StandardStream::Closed)
        ::close(descriptor);
    else if (source == descriptor) // dup2 onto itself would leave it closed on exec
        ::fcntl(descriptor, F_SETFD, 0);
    else if (source >= 0)
        ::dup2(source, descriptor);
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                           const ChildStart& start)
{
    // Everything the child needs is built before the fork: after it, only exec.
    const std::vector<char*> argv = pointersTo(arguments);
    const std::vector<std::string> variables = withSanitizerOptions(environment);
    const std::vector<char*> envp = pointersTo(variables);
    check(start);
    // A child that ends before reading all its input must not end the test with it.
    if (start.input == StandardStream::Pipe)
        ::signal(SIGPIPE, SIG_IGN);
    PipeEnds input = pipeFor(start.input);
    PipeEnds output = pipeFor(start.output);
    PipeEnds error = pipeFor(start.error);
    int errorFile = errorFileFor(start);
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        resetSignals(start.ignored);
        place(STDIN_FILENO, start.input, input.read);
        place(STDOUT_FILENO, start.output, output.write);
        place(STDERR_FILENO, start.error, errorFile >= 0 ? errorFile : error.write);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    for (int* childs : {&input.read, &output.write, &error.write, &errorFile})
        closeIfOpen(*childs);
    input_ = input.write;
    output_ = output.read;
    error_ = error.read;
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
    for (int* descriptor : {&processFd_, &input_, &output_, &error_})
        closeIfOpen(*descriptor);
}

void ChildProcess::signal(int number) const { ::kill(pid_, number); }

bool ChildProcess::writeInput(std::string_view bytes)
{
    while (!bytes.empty()) {
        // SIGPIPE is ignored (see the constructor): a child that has gone fails the write.
        const ssize_t written = ::write(input_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void ChildProcess::closeInput() { closeIfOpen(input_); }

// Gives the raw status of waitpid, not the exit code: an exit with 1 reads as 256. Null while the
// process runs on past the limit. A limit of 0 only looks.
std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds limit)
{
    if (!status_) {
        pollfd ended{processFd_, POLLIN, 0};
        if (::poll(&ended, 1, static_cast<int>(limit.count())) <= 0)
            return std::nullopt;
        int status = 0;
        // waitpid reaps the child just once, so the status is kept and later calls return it
        // again.
        if (::waitpid(pid_, &status, 0) == pid_)
            status_ = status;
    }
    return status_;
}

// Reads what has come on its output and error, both at once so that neither fills up while
// the other is waited for; false once `deadline` has passed or both have ended.
bool ChildProcess::readSome(Clock::time_point deadline)
{
    pollfd streams[2] = {{output_, POLLIN, 0}, {error_, POLLIN, 0}};
    if (output_ < 0 && error_ < 0)
        return false;
    const int ready = ::poll(streams, 2, remainingMs(deadline));
    if (ready < 0)
        return errno == EINTR;
    if (ready == 0)
        return false;
    readReady(streams[0], output_, outputRead_);
    readReady(streams[1], error_, errorRead_);
    return true;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        if (const std::size_t end = outputRead_.find('\n'); end != std::string::npos) {
            std::string line = outputRead_.substr(0, end);
            outputRead_.erase(0, end + 1);
            return line;
        }
        if (output_ < 0 || !readSome(deadline))
            return std::nullopt;
    }
}

ChildRun ChildProcess::finish(std::chrono::milliseconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    closeInput();
    while (readSome(deadline)) {
    }
    ChildRun run{std::exchange(outputRead_, {}), std::exchange(errorRead_, {}),
                 waitForExit(std::chrono::milliseconds(remainingMs(deadline)))};
    if (!run.status) {
        signal(SIGKILL);
        waitForExit(EndLimit);
    }
    return run;
}

std::vector<std::string> ownEnvironment()
{
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable)
        variables.emplace_back(*variable);
    return variables;
}

#ifdef TQX_COVERAGE
extern "C" void __gcov_dump();
#endif

void endForkedChild(int status)
{
#ifdef TQX_COVERAGE
    // _exit skips the exit handlers that would write the coverage counters, so they are written
    // here first.
    __gcov_dump();
#endif
    ::_exit(status);
}

ForkedChild::ForkedChild(const std::function<int(const NextNumber& next)>& body)
{
    int numbers[2];
    if (::pipe2(numbers, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::close(numbers[1]);
        const NextNumber next = [reader = numbers[0]] {
            unsigned number = 0;
            return ::read(reader, &number, sizeof number) == sizeof number ? number : 0u;
        };
        endForkedChild(body(next));
    }
    ::close(numbers[0]);
    numbers_ = numbers[1];
}

ForkedChild::~ForkedChild()
{
    closeIfOpen(numbers_);
    if (!status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void ForkedChild::hand(unsigned number)
{
    [[maybe_unused]] const ssize_t written = ::write(numbers_, &number, sizeof number);
}

std::optional<int> ForkedChild::waitForExit(std::chrono::milliseconds limit)
{
    if (status_)
        return status_;
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    pollfd ended{process, POLLIN, 0};
    const bool gone = process >= 0 && ::poll(&ended, 1, static_cast<int>(limit.count())) > 0;
    if (process >= 0)
        ::close(process);
    int status = 0;
    if (gone && ::waitpid(pid_, &status, 0) == pid_)
        status_ = status;
    return status_;
}

std::optional<std::string> outputOf(const std::vector<std::string>& arguments,
                                    const std::vector<std::string>& environment, std::chrono::milliseconds limit)
{
    ChildProcess tool(arguments, environment, {.output = StandardStream::Pipe});
    ChildRun run = tool.finish(limit);
    if (run.status != 0)
        return std::nullopt;
    return std::move(run.output);
}

std::string pathVariable()
{
    const char* path = std::getenv("PATH");
    return std::string("PATH=") + (path ? path : "/usr/bin:/bin");
}

std::optional<std::string> missingTool(std::initializer_list<const char*> tools)
{
    // Drops the five characters of "PATH=".
    const std::string path = pathVariable().substr(5);
    for (const char* tool : tools) {
        bool found = false;
        std::istringstream folders(path);
        std::string folder;
        while (!found && std::getline(folders, folder, ':')) {
            if (!folder.empty())
                found = ::access((folder + "/" + tool).c_str(), X_OK) == 0;
        }
        // Names the first tool that is in none of the folders; null means that all were found.
        if (!found)
            return std::string(tool);
    }
    return std::nullopt;
}

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\n");
    const std::size_t last = text.find_last_not_of(" \t\n");
    // For "  a b\n" first is 2 and last is 4, so three characters remain: "a b". Text of blanks
    // alone gives an empty string.
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// Orphaned descendants are then handed to the test instead of init, which is how childrenOfTest
// comes to see them.
void becomeSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

std::map<pid_t, AdoptedProcess> childrenOfTest()
{
    std::map<pid_t, AdoptedProcess> children;
    DIR* proc = ::opendir("/proc");
    while (const dirent* entry = ::readdir(proc)) {
        // atoi gives 0 for names that are no number, such as "self", and these are skipped.
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        // A process may end after its folder was listed. Its line is then empty, and the test for
        // parentheses skips it.
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t open = line.find('(');
        // The last parenthesis, since a name may hold some itself: "42 (a) b) S 7" gives the name
        // "a) b", the state S and the parent 7.
        const std::size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        // State Z marks a child that has ended but is not reaped yet.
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
            // A child that had already ended counts too, since reaping it also changes the list.
            ended = true;
        }
        if (!ended)
            return;
    }
}

namespace {

std::vector<std::string> busArguments(const std::string& socket)
{
    // --nofork keeps the daemon in the very process that ChildProcess watches and kills. The
    // address goes to descriptor 1, the captured standard output.
    std::vector<std::string> arguments{"dbus-daemon", "--session", "--nofork", "--print-address=1"};
    if (!socket.empty())
        arguments.push_back("--address=unix:path=" + socket);
    return arguments;
}

} // namespace

SessionBus::SessionBus(const std::vector<std::string>& environment, const std::string& socket)
    : daemon_(busArguments(socket), environment, {.output = StandardStream::Pipe})
{
    address_ = daemon_.readLine(StartLimit).value_or(std::string());
}
