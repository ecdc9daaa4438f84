// A process of the test's own (a server, a tool, the program itself), and the tools a test needs. POSIX only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Starting an X server, a bus or the program can take seconds on a loaded machine.
inline constexpr std::chrono::milliseconds StartLimit = std::chrono::seconds(30);
inline constexpr std::chrono::milliseconds EndLimit = std::chrono::seconds(10);

// Where one of a child's standard streams goes.
enum class StandardStream {
    Inherited,  // the test's own
    Pipe,       // a pipe to or from the test
    Closed,     // closed, as a shell's `<&-` or `>&-` does
    ReaderGone, // a pipe whose reader has gone, as in `| head -1` once head has exited (not input)
    File,       // into ChildStart::errorFile (standard error only)
};

// How a child starts besides its arguments and environment. Whatever the test blocks or
// ignores, the child starts with no signal blocked and each at its default, as a shell's exec
// starts it, but for `ignored`.
struct ChildStart {
    StandardStream input = StandardStream::Inherited;
    StandardStream output = StandardStream::Inherited;
    StandardStream error = StandardStream::Inherited;
    std::string errorFile = {};
    int ignored = 0; // this signal ignored, as nohup (SIGHUP) or a background job starts it
};

// How a child ended after `finish`: what it wrote on the streams the test read.
struct ChildRun {
    std::string output;
    std::string error;
    std::optional<int> status; // its wait status; nothing if it ran past the limit
};

// Started with exactly the environment it is given (ownEnvironment() for the test's own);
// killed and reaped by the destructor if it has not ended by then.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 const ChildStart& start = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const noexcept { return pid_; }
    void signal(int number) const;

    // Writes to its standard input; false once it has gone.
    bool writeInput(std::string_view bytes);
    void closeInput();

    // Its wait status once it has ended; nothing if it runs on after `limit`.
    std::optional<int> waitForExit(std::chrono::milliseconds limit);

    // The next line it writes, without its line break; nothing after `limit` or at its end.
    std::optional<std::string> readLine(std::chrono::milliseconds limit);

    // Closes its input, reads its output and error to their ends and waits for it, for at
    // most `limit` in all; killed if it runs past that.
    ChildRun finish(std::chrono::milliseconds limit);

private:
    bool readSome(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int processFd_ = -1;
    int input_ = -1;
    int output_ = -1;
    int error_ = -1;
    std::string outputRead_;
    std::string errorRead_;
    std::optional<int> status_;
};

// The test's own environment, as a child started by a shell gets it.
std::vector<std::string> ownEnvironment();

// Ends a forked child with _exit, which writes no coverage counts: a coverage build's are
// written first, so that what the child ran counts.
[[noreturn]] void endForkedChild(int status);

// A child that runs a part of the test itself, forked before the test starts a thread: a
// child forked while another thread holds a lock (the allocator's, a peer's) may wait for it
// for ever. The test hands it numbers afterwards, such as the ports of the peers it starts
// once the child exists, and a go; the child takes each in turn. Killed and reaped by the
// destructor if it has not ended by then.
class ForkedChild {
public:
    // The next number the test hands over; 0 once the test has ended its side.
    using NextNumber = std::function<unsigned(void)>;

    // Forks; the child runs `body` and ends with the status it returns.
    explicit ForkedChild(const std::function<int(const NextNumber& next)>& body);
    ~ForkedChild();
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    void hand(unsigned number);
    // Its wait status once it has ended; nothing if it runs on after `limit`.
    std::optional<int> waitForExit(std::chrono::milliseconds limit = EndLimit);

private:
    pid_t pid_ = -1;
    int numbers_ = -1;
    std::optional<int> status_;
};

// Runs a tool to its end; its output, or nothing if it failed or took longer than `limit`.
std::optional<std::string> outputOf(const std::vector<std::string>& arguments,
                                    const std::vector<std::string>& environment,
                                    std::chrono::milliseconds limit = StartLimit);

// "PATH=" and the test's own search path.
std::string pathVariable();

// The first of the tools that is not on the search path; nothing when all are there.
std::optional<std::string> missingTool(std::initializer_list<const char*> tools);

// The text without the spaces, tabs and line breaks around it.
std::string trimmed(const std::string& text);

// The processes whose parent is the test, with their names and whether they have ended
// (zombies not reaped yet). As a subreaper (becomeSubreaper) the test also adopts every
// orphaned descendant, such as a daemon that forked itself away from the program.
struct AdoptedProcess {
    std::string name;
    bool ended;
};
void becomeSubreaper();
std::map<pid_t, AdoptedProcess> childrenOfTest();
// The processes still running that were not among `before`, as " name (pid)" each.
std::string runningSince(const std::map<pid_t, AdoptedProcess>& before);
// Ends every process the test has adopted but those it keeps, by its pid, and reaps it.
void endAdoptedProcesses(const std::set<pid_t>& keep);

// A session bus of the test's own; at `socket`, a path, when given (a user bus lives in the
// runtime folder), else where dbus-daemon chooses.
class SessionBus {
public:
    SessionBus(const std::vector<std::string>& environment, const std::string& socket = {});

    // Its address; empty if it did not start.
    const std::string& address() const noexcept { return address_; }

private:
    ChildProcess daemon_;
    std::string address_;
};
