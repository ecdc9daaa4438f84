// A process of the test's own (a server, a tool, the program itself), and the tools a test needs. POSIX only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Starting an X server, a bus or the program can take seconds on a loaded machine.
inline constexpr std::chrono::milliseconds StartLimit = std::chrono::seconds(30);
inline constexpr std::chrono::milliseconds EndLimit = std::chrono::seconds(10);

// Started with exactly the environment it is given; killed and reaped by the destructor if
// it has not ended by then.
class ChildProcess {
public:
    enum class Output { Inherited, Captured };

    // Whether SIGHUP reaches it, or is ignored as nohup has it.
    enum class Hangup { Delivered, Ignored };

    // Standard error goes into `errorFile` when one is named, else to the test's own. The
    // standard descriptors in `closed` are closed in the child, as a shell's `<&-` or `>&-` does.
    ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 Output output = Output::Inherited, Hangup hangup = Hangup::Delivered,
                 const std::string& errorFile = {}, const std::vector<int>& closed = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const noexcept { return pid_; }
    void signal(int number) const;

    // Its wait status once it has ended; nothing if it runs on after `limit`.
    std::optional<int> waitForExit(std::chrono::milliseconds limit);

    // The next line it writes, without its line break; nothing after `limit` or at its end.
    std::optional<std::string> readLine(std::chrono::milliseconds limit);

    // Everything it writes until it ends.
    std::optional<std::string> readAll(std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
    int processFd_ = -1;
    int output_ = -1;
    std::string pending_;
    std::optional<int> status_;
};

// Ends a forked child with _exit, which writes no coverage counts: a coverage build's are
// written first, so that what the child ran counts.
[[noreturn]] void endForkedChild(int status);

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
