// The real program in a desktop session of the test's own: an X server, and a message bus or none.
#include "loopbackpeer.h"
#include "servingpeer.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Starting an X server, a bus or the program can take seconds on a loaded machine.
constexpr std::chrono::milliseconds StartLimit = 30s;
constexpr std::chrono::milliseconds EndLimit = 10s;

constexpr char MainWindowCaption[] = "TQX-R27 Test QV";

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A process of the test's own, started with exactly the environment it is given.
class ChildProcess {
public:
    enum class Output { Inherited, Captured };

    // Whether SIGHUP reaches it, or is ignored as nohup has it.
    enum class Hangup { Delivered, Ignored };

    ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 Output output = Output::Inherited, Hangup hangup = Hangup::Delivered)
    {
        // Everything the child needs is built before the fork: after it, only exec.
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& variable : environment)
            envp.push_back(const_cast<char*>(variable.c_str()));
        envp.push_back(nullptr);
        int pipeFds[2] = {-1, -1};
        if (output == Output::Captured && ::pipe2(pipeFds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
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
            ::execvpe(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (output == Output::Captured) {
            ::close(pipeFds[1]);
            output_ = pipeFds[0];
        }
        processFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        if (processFd_ < 0)
            throw std::runtime_error("pidfd_open failed");
    }
    ~ChildProcess()
    {
        if (!status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(processFd_);
        if (output_ >= 0)
            ::close(output_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const noexcept { return pid_; }
    void signal(int number) const { ::kill(pid_, number); }

    // Its wait status once it has ended; nothing if it runs on after `limit`.
    std::optional<int> waitForExit(std::chrono::milliseconds limit)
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

    // The next line it writes, without its line break; nothing after `limit` or at its end.
    std::optional<std::string> readLine(std::chrono::milliseconds limit)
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

    // Everything it writes until it ends.
    std::optional<std::string> readAll(std::chrono::milliseconds limit)
    {
        const Clock::time_point deadline = Clock::now() + limit;
        std::string all;
        while (const std::optional<std::string> line = readLine(std::chrono::milliseconds(remainingMs(deadline))))
            all += *line + "\n";
        if (!waitForExit(std::chrono::milliseconds(remainingMs(deadline))))
            return std::nullopt;
        return all + pending_;
    }

private:
    pid_t pid_ = -1;
    int processFd_ = -1;
    int output_ = -1;
    std::string pending_;
    std::optional<int> status_;
};

// Runs a tool to its end; its output, or nothing if it failed or took longer than `limit`.
std::optional<std::string> outputOf(const std::vector<std::string>& arguments,
                                    const std::vector<std::string>& environment,
                                    std::chrono::milliseconds limit = StartLimit)
{
    ChildProcess tool(arguments, environment, ChildProcess::Output::Captured);
    const std::optional<std::string> output = tool.readAll(limit);
    if (!output || !tool.waitForExit(0ms) || *tool.waitForExit(0ms) != 0)
        return std::nullopt;
    return output;
}

std::string pathVariable() { return std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"); }

// An X server of the test's own, on a display number it chose itself.
class PrivateDisplay {
public:
    PrivateDisplay()
        : server_({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"}, {pathVariable()},
                  ChildProcess::Output::Captured)
    {
        const std::optional<std::string> number = server_.readLine(StartLimit);
        if (!number || number->empty())
            throw std::runtime_error("Xvfb did not start");
        name_ = ":" + *number;
    }

    const std::string& name() const noexcept { return name_; }
    pid_t pid() const noexcept { return server_.pid(); }

private:
    ChildProcess server_;
    std::string name_;
};

// A fresh, empty home and runtime folder, removed afterwards.
class FreshHome {
public:
    FreshHome()
    {
        char pattern[] = "/tmp/tqx-session-XXXXXX";
        root_ = ::mkdtemp(pattern);
        std::filesystem::create_directory(home());
        std::filesystem::create_directory(runtime());
        std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
    }
    ~FreshHome() { std::filesystem::remove_all(root_); }
    FreshHome(const FreshHome&) = delete;
    FreshHome& operator=(const FreshHome&) = delete;

    std::string home() const { return root_ + "/home"; }
    std::string runtime() const { return root_ + "/runtime"; }

private:
    std::string root_;
};

// The processes whose parent is the test, with their names and whether they have ended
// (zombies not reaped yet). As a subreaper the test also adopts every orphaned descendant,
// such as a daemon that forked itself away from the program.
struct Child {
    std::string name;
    bool ended;
};

std::map<pid_t, Child> childrenOfTest()
{
    std::map<pid_t, Child> children;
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

// The processes still running that were not among `before`, as " name (pid)" each.
std::string runningSince(const std::map<pid_t, Child>& before)
{
    std::string running;
    for (const auto& [pid, child] : childrenOfTest()) {
        if (!child.ended && !before.count(pid))
            running += " " + child.name + " (" + std::to_string(pid) + ")";
    }
    return running;
}

// Ends every process the test has adopted, by its pid, and reaps it. Each one ended hands its
// own children to the test (the accessibility bus's launcher its dbus-daemon), so the passes
// go on until one finds none; a bounded number, as a process tree is not endless.
void endAdoptedProcesses(const std::set<pid_t>& keep)
{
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

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\n");
    const std::size_t last = text.find_last_not_of(" \t\n");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// The program, its fresh home and the display it shows its window on.
class SessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

    void TearDown() override { endAdoptedProcesses({display_.pid()}); }

    // The environment of a desktop session: the display, the home, the runtime folder.
    std::vector<std::string> sessionEnvironment(const std::vector<std::string>& more = {}) const
    {
        std::vector<std::string> environment{pathVariable(), "HOME=" + home_.home(),
                                             "XDG_RUNTIME_DIR=" + home_.runtime(), "DISPLAY=" + display_.name(),
                                             "QT_QPA_PLATFORM=xcb"};
        environment.insert(environment.end(), more.begin(), more.end());
        return environment;
    }

    // Waits until the program's main window is on the screen; its X window id.
    std::optional<std::string> waitForMainWindow()
    {
        return outputOf({"xdotool", "search", "--sync", "--onlyvisible", "--name",
                         std::string("^") + MainWindowCaption + "$"},
                        sessionEnvironment());
    }

    // Waits for the main window, focuses it and takes the keyboard from Button1, where the
    // focus starts, to Host1: twelve Tabs.
    ::testing::AssertionResult focusHost1()
    {
        const std::optional<std::string> window = waitForMainWindow();
        if (!window)
            return ::testing::AssertionFailure() << "the main window never showed";
        if (!xdotool({"windowfocus", "--sync", trimmed(*window)}))
            return ::testing::AssertionFailure() << "the main window could not take the focus";
        std::vector<std::string> keys{"key", "--delay", "20"};
        keys.insert(keys.end(), 12, "Tab");
        if (!xdotool(keys))
            return ::testing::AssertionFailure() << "xdotool could not type the Tabs";
        return ::testing::AssertionSuccess();
    }

    // Runs xdotool on the test's display; whether it succeeded.
    bool xdotool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command{"xdotool"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return outputOf(command, sessionEnvironment()).has_value();
    }

    PrivateDisplay display_;
    FreshHome home_;
};

// Without a bus ---------------------------------------------------------------------------

TEST_F(SessionTest, withoutASessionBusTheProgramLeavesNoProcessAndNoFileBehind)
{
    const std::map<pid_t, Child> before = childrenOfTest();
    {
        ChildProcess program({TQX_PROGRAM}, sessionEnvironment());
        ASSERT_TRUE(waitForMainWindow()) << "the main window never showed";
        program.signal(SIGTERM);
        ASSERT_TRUE(program.waitForExit(EndLimit)) << "the program did not end";
    }
    EXPECT_EQ(runningSince(before), "") << "still running after the program ended";
    EXPECT_FALSE(std::filesystem::exists(home_.home() + "/.dbus")) << "~/.dbus was written";
}

// Ended by a signal ------------------------------------------------------------------------

// How the session asks the program to end, and on how many channels it is connected then.
struct SessionEnd {
    int signal;
    const char* name;
    int channels;
};

void PrintTo(const SessionEnd& end, std::ostream* out) { *out << end.name << " on " << end.channels << " channel(s)"; }

class SessionEndTest : public SessionTest, public ::testing::WithParamInterface<SessionEnd> {};

// Log-out and shutdown send SIGTERM, the terminal that started the program sends SIGHUP as it
// closes, Ctrl+C there sends SIGINT. Each ends the program as a log-off does: the event loop
// ends, the window's destruction closes the connections as a disconnect does, with a FIN even
// with unread input (a close with unread input would reset), and the process exits with 0.
TEST_P(SessionEndTest, theSignalClosesEveryConnectionWithAFinAndTheProgramExitsNormally)
{
    const SessionEnd end = GetParam();
    // Each peer sends a line the program never asks for.
    std::vector<std::unique_ptr<LoopbackPeer>> peers;
    for (int channel = 0; channel < end.channels; ++channel)
        peers.push_back(std::make_unique<LoopbackPeer>(PeerScript().send("never received\r\n")));

    ChildProcess program({TQX_PROGRAM}, sessionEnvironment());
    // From Host1, Port1, Host2 and Port2 follow, and the Tab after Port2 comes back to
    // Button1. Six Tabs from there reach Button3.
    ASSERT_TRUE(focusHost1());
    for (int channel = 0; channel < 2; ++channel) {
        if (channel < end.channels) {
            ASSERT_TRUE(xdotool({"type", "--delay", "20", "127.0.0.1"}));
            ASSERT_TRUE(xdotool({"key", "Tab"}));
            ASSERT_TRUE(xdotool({"type", "--delay", "20", peers[channel]->portText()}));
            ASSERT_TRUE(xdotool({"key", "Tab"}));
        } else {
            ASSERT_TRUE(xdotool({"key", "--delay", "20", "Tab", "Tab"}));
        }
    }
    ASSERT_TRUE(xdotool({"key", "space"})); // Connecter of channel 1
    if (end.channels == 2) {
        ASSERT_TRUE(xdotool({"key", "--delay", "20", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"}));
    }
    // Every line has been sent to the program, which holds it unread.
    for (const std::unique_ptr<LoopbackPeer>& peer : peers)
        ASSERT_TRUE(peer->waitUntilDone(StartLimit)) << "the program never connected";

    program.signal(end.signal);
    const std::optional<int> status = program.waitForExit(EndLimit);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0);
    EXPECT_EQ(WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, 0);
    for (std::size_t channel = 0; channel < peers.size(); ++channel) {
        const Clock::time_point deadline = Clock::now() + PeerWaitLimit;
        PeerConnection seen = peers[channel]->connection(0);
        while (!seen.endOfStream && !seen.reset && Clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            seen = peers[channel]->connection(0);
        }
        EXPECT_TRUE(seen.endOfStream) << "channel " << channel + 1 << ": no FIN";
        EXPECT_FALSE(seen.reset) << "channel " << channel + 1 << ": reset";
        EXPECT_EQ(peers[channel]->connectionCount(), 1u) << "channel " << channel + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Desktop, SessionEndTest,
                         ::testing::Values(SessionEnd{SIGTERM, "SIGTERM", 1}, SessionEnd{SIGHUP, "SIGHUP", 1},
                                           SessionEnd{SIGINT, "SIGINT", 1}, SessionEnd{SIGTERM, "SIGTERM", 2},
                                           SessionEnd{SIGHUP, "SIGHUP", 2}, SessionEnd{SIGINT, "SIGINT", 2}),
                         [](const ::testing::TestParamInfo<SessionEnd>& param) {
                             return std::string(param.param.name) + "_channels" +
                                    std::to_string(param.param.channels);
                         });

// Started under nohup, the program outlives the terminal that started it, and still ends
// normally when the session ends.
TEST_F(SessionTest, aHangupIgnoredByWhoeverStartedTheProgramStaysIgnored)
{
    ChildProcess program({TQX_PROGRAM}, sessionEnvironment(), ChildProcess::Output::Inherited,
                         ChildProcess::Hangup::Ignored);
    ASSERT_TRUE(waitForMainWindow()) << "the main window never showed";
    program.signal(SIGHUP);
    EXPECT_FALSE(program.waitForExit(1s)) << "the program ended on a hangup it was started to ignore";
    program.signal(SIGTERM);
    const std::optional<int> status = program.waitForExit(EndLimit);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// While a receive holds the event loop, the first signal waits for it to end; a second one
// ends the program at once, as the signal's default action does.
TEST_F(SessionTest, aSecondSignalEndsTheProgramWhileAReceiveHoldsIt)
{
    // Blank lines keep a receive going for as long as they come. Far more of them than the
    // buffers hold before the program reads (its receive buffer, the peer's small send
    // buffer): once they are all sent, it is reading.
    constexpr std::size_t Flood = 8 * 1024 * 1024;
    std::atomic<bool> connected = false;
    std::atomic<bool> receiving = false;
    ServingPeer peer([&](TestSocket& connection, const std::atomic<bool>& stopping) {
        connection.setSendBuffer(64 * 1024);
        connected = true;
        const std::string blankLines(Flood, '\n');
        if (!sendAll(connection, blankLines.data(), blankLines.size(), stopping))
            return;
        receiving = true;
        while (!stopping && sendAll(connection, "\n", 1, stopping))
            std::this_thread::sleep_for(10ms);
    });

    ChildProcess program({TQX_PROGRAM}, sessionEnvironment());
    // Three Tabs after Port1 come back to Button1.
    ASSERT_TRUE(focusHost1());
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "127.0.0.1"}));
    ASSERT_TRUE(xdotool({"key", "Tab"}));
    ASSERT_TRUE(xdotool({"type", "--delay", "20", peer.portText()}));
    ASSERT_TRUE(xdotool({"key", "--delay", "20", "Tab", "Tab", "Tab", "space"})); // Connecter
    const Clock::time_point deadline = Clock::now() + StartLimit;
    while (!connected && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(connected) << "the program never connected";
    // Ten Tabs from Button1 reach Recevoir.
    std::vector<std::string> toReceive{"key", "--delay", "20"};
    toReceive.insert(toReceive.end(), 10, "Tab");
    toReceive.push_back("space");
    ASSERT_TRUE(xdotool(toReceive));
    while (!receiving && Clock::now() < deadline + StartLimit)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(receiving) << "the program never read the blank lines";

    program.signal(SIGTERM);
    ASSERT_FALSE(program.waitForExit(500ms)) << "the program ended inside the receive";
    program.signal(SIGTERM);
    const std::optional<int> status = program.waitForExit(EndLimit);
    ASSERT_TRUE(status) << "the second signal did not end the program";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
}

// With a bus ------------------------------------------------------------------------------

// Where a desktop tells its programs about its session bus.
enum class BusAnnounced { ByAddressVariable, AsUserBusInRuntimeFolder };

class SessionBusTest : public SessionTest, public ::testing::WithParamInterface<BusAnnounced> {
protected:
    // Asks a bus something; the reply as dbus-send prints it.
    std::optional<std::string> askBus(const std::string& address, const std::vector<std::string>& call)
    {
        std::vector<std::string> arguments{"dbus-send", "--bus=" + address, "--print-reply=literal",
                                           "--dest=org.freedesktop.DBus"};
        arguments.insert(arguments.end(), call.begin(), call.end());
        return outputOf(arguments, sessionEnvironment());
    }

    // Whether a process has a connection on the bus at that address.
    bool connectedToBus(const std::string& address, pid_t pid)
    {
        const std::optional<std::string> names = askBus(address, {"/", "org.freedesktop.DBus.ListNames"});
        if (!names)
            return false;
        std::istringstream words(*names);
        std::string name;
        while (words >> name) {
            if (name.empty() || name[0] != ':')
                continue;
            const std::optional<std::string> owner =
                askBus(address, {"/", "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:" + name});
            if (owner && trimmed(*owner) == "uint32 " + std::to_string(pid))
                return true;
        }
        return false;
    }
};

TEST_P(SessionBusTest, withASessionBusTheProgramJoinsTheAccessibilityBus)
{
    const bool inRuntimeFolder = GetParam() == BusAnnounced::AsUserBusInRuntimeFolder;
    std::vector<std::string> busArguments{"dbus-daemon", "--session", "--nofork", "--print-address=1"};
    if (inRuntimeFolder)
        busArguments.push_back("--address=unix:path=" + home_.runtime() + "/bus");
    ChildProcess bus(busArguments, sessionEnvironment(), ChildProcess::Output::Captured);
    const std::optional<std::string> busAddress = bus.readLine(StartLimit);
    ASSERT_TRUE(busAddress) << "the session bus did not start";

    // A desktop session starts its accessibility bus as the user logs in.
    const std::optional<std::string> accessibilityAddress = outputOf(
        {"dbus-send", "--bus=" + *busAddress, "--print-reply=literal", "--dest=org.a11y.Bus", "/org/a11y/bus",
         "org.a11y.Bus.GetAddress"},
        sessionEnvironment());
    ASSERT_TRUE(accessibilityAddress) << "the accessibility bus did not start";

    std::vector<std::string> more{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
    if (!inRuntimeFolder)
        more.push_back("DBUS_SESSION_BUS_ADDRESS=" + *busAddress);
    ChildProcess program({TQX_PROGRAM}, sessionEnvironment(more));
    ASSERT_TRUE(waitForMainWindow()) << "the main window never showed";
    const Clock::time_point deadline = Clock::now() + StartLimit;
    bool joined = false;
    while (!joined && Clock::now() < deadline) {
        joined = connectedToBus(trimmed(*accessibilityAddress), program.pid());
        if (!joined)
            std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(joined) << "the program never connected to the accessibility bus";
    program.signal(SIGTERM);
    EXPECT_TRUE(program.waitForExit(EndLimit)) << "the program did not end";
}

INSTANTIATE_TEST_SUITE_P(Desktop, SessionBusTest,
                         ::testing::Values(BusAnnounced::ByAddressVariable, BusAnnounced::AsUserBusInRuntimeFolder),
                         [](const ::testing::TestParamInfo<BusAnnounced>& param) {
                             return param.param == BusAnnounced::ByAddressVariable ? "addressVariable"
                                                                                  : "userBusInRuntimeFolder";
                         });

} // namespace
