// The real program in a desktop session of the test's own: an X server, and a message bus or none.
#include "childprocess.h"
#include "designedlayout.h"
#include "figures.h"
#include "loopbackpeer.h"
#include "privatedisplay.h"
#include "servingpeer.h"
#include "stallingpeers.h"
#include "temporaryhome.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char MainWindowCaption[] = "TQX-R27 Test QV";

// Each channel's host and port boxes, and the control the Tab after its port reaches.
struct ChannelBoxes {
    const char* host;
    const char* port;
    const char* next;
};
constexpr std::array<ChannelBoxes, 2> ChannelsBoxes{{{"Host1", "Port1", "Host2"}, {"Host2", "Port2", "Button1"}}};

// The program, its fresh home and the display it shows its window on.
class SessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { becomeSubreaper(); }

    // Without the tools there is no desktop session to run the program in: skipped, not failed.
    void SetUp() override
    {
        if (const std::optional<std::string> tool = missingTool({"Xvfb", "xdotool", "dbus-daemon", "dbus-send"}))
            GTEST_SKIP() << *tool << " is not installed";
        display_.emplace();
    }

    void TearDown() override
    {
        if (display_)
            endAdoptedProcesses({display_->pid()});
    }

    // The environment of a desktop session: the display, the home, the runtime folder.
    std::vector<std::string> sessionEnvironment(const std::vector<std::string>& more = {}) const
    {
        std::vector<std::string> environment{pathVariable(), "HOME=" + home_.home(),
                                             "XDG_RUNTIME_DIR=" + home_.runtime(), display_->variable(),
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
    // focus starts, to Host1.
    ::testing::AssertionResult focusHost1()
    {
        const std::optional<std::string> window = waitForMainWindow();
        if (!window)
            return ::testing::AssertionFailure() << "the main window never showed";
        if (!xdotool({"windowfocus", "--sync", trimmed(*window)}))
            return ::testing::AssertionFailure() << "the main window could not take the focus";
        return tabFromTo("Button1", "Host1");
    }

    // Takes the keyboard from one control to another with as many Tabs as the designed tab
    // order has between them, then presses the other control's keys, if any.
    ::testing::AssertionResult tabFromTo(const char* from, const char* to, const std::vector<std::string>& then = {})
    {
        const int tabs = tabsFromTo(QString::fromLatin1(from), QString::fromLatin1(to));
        if (tabs < 0)
            return ::testing::AssertionFailure() << from << " or " << to << " is not in the tab order";
        std::vector<std::string> keys{"key", "--delay", "20"};
        keys.insert(keys.end(), std::size_t(tabs), "Tab");
        keys.insert(keys.end(), then.begin(), then.end());
        if (keys.size() == 3)
            return ::testing::AssertionSuccess();
        if (!xdotool(keys))
            return ::testing::AssertionFailure() << "xdotool could not type the keys from " << from << " to " << to;
        return ::testing::AssertionSuccess();
    }

    // Runs xdotool on the test's display; whether it succeeded.
    bool xdotool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command{"xdotool"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return outputOf(command, sessionEnvironment()).has_value();
    }

    std::optional<PrivateDisplay> display_;
    TemporaryHome home_;
};

// Without a bus ---------------------------------------------------------------------------

TEST_F(SessionTest, withoutASessionBusTheProgramLeavesNoProcessAndNoFileBehind)
{
    const std::map<pid_t, AdoptedProcess> before = childrenOfTest();
    {
        ChildProcess program({TQX_PROGRAM}, sessionEnvironment());
        ASSERT_TRUE(waitForMainWindow()) << "the main window never showed";
        program.signal(SIGTERM);
        ASSERT_TRUE(program.waitForExit(EndLimit)) << "the program did not end";
    }
    EXPECT_EQ(runningSince(before), "") << "still running after the program ended";
    EXPECT_FALSE(std::filesystem::exists(home_.home() + "/.dbus")) << "~/.dbus was written";
}

// Started without its standard streams ------------------------------------------------------

// What a descriptor of the process is, as /proc names it ("/dev/null", "socket:[...]").
std::string descriptorTarget(pid_t pid, int descriptor)
{
    std::error_code error;
    const auto target = std::filesystem::read_symlink(
        "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(descriptor), error);
    return error ? "closed" : target.string();
}

// A desktop or a script may start the program with standard streams closed (`<&- >&- 2>&-`).
// Neither the display's connection nor a channel's socket may take their numbers: Qt's
// messages would go into the X connection or to a peer, and a peer's bytes read as input.
TEST_F(SessionTest, startedWithoutItsStandardStreamsTheProgramHoldsThemOnDevNull)
{
    LoopbackPeer peer(PeerScript().send("never received\r\n"));
    ChildProcess program({TQX_PROGRAM}, sessionEnvironment(),
                         {.input = StandardStream::Closed, .output = StandardStream::Closed, .error = StandardStream::Closed});
    // Channel 1 connected: its socket exists beside the display's connection.
    ASSERT_TRUE(focusHost1());
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "127.0.0.1"}));
    ASSERT_TRUE(tabFromTo("Host1", "Port1"));
    ASSERT_TRUE(xdotool({"type", "--delay", "20", peer.portText()}));
    ASSERT_TRUE(tabFromTo("Port1", "Host2"));
    ASSERT_TRUE(tabFromTo("Host2", "Button1", {"space"}));
    ASSERT_TRUE(peer.waitUntilDone(StartLimit)) << "the program never connected";
    for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        EXPECT_EQ(descriptorTarget(program.pid(), descriptor), "/dev/null") << "descriptor " << descriptor;
    program.signal(SIGTERM);
    EXPECT_TRUE(program.waitForExit(EndLimit)) << "the program did not end";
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
    // Each channel's host and port, then Connecter of channel 1 and, if asked, of channel 2.
    ASSERT_TRUE(focusHost1());
    for (int channel = 0; channel < 2; ++channel) {
        const ChannelBoxes& boxes = ChannelsBoxes[channel];
        if (channel < end.channels) {
            ASSERT_TRUE(xdotool({"type", "--delay", "20", "127.0.0.1"}));
            ASSERT_TRUE(tabFromTo(boxes.host, boxes.port));
            ASSERT_TRUE(xdotool({"type", "--delay", "20", peers[channel]->portText()}));
            ASSERT_TRUE(tabFromTo(boxes.port, boxes.next));
        } else {
            ASSERT_TRUE(tabFromTo(boxes.host, boxes.next));
        }
    }
    ASSERT_TRUE(xdotool({"key", "space"})); // Connecter of channel 1
    if (end.channels == 2) {
        ASSERT_TRUE(tabFromTo("Button1", "Button3", {"space"}));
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
        const PeerConnection seen = peers[channel]->waitUntilEnded(0);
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
    ChildProcess program({TQX_PROGRAM}, sessionEnvironment(), {.ignored = SIGHUP});
    ASSERT_TRUE(waitForMainWindow()) << "the main window never showed";
    program.signal(SIGHUP);
    EXPECT_FALSE(program.waitForExit(1s)) << "the program ended on a hangup it was started to ignore";
    program.signal(SIGTERM);
    const std::optional<int> status = program.waitForExit(EndLimit);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// Ended by a signal during a wait ------------------------------------------------------------

// One row of the kernel's TCP table (/proc/net/tcp): the ports, the state, the unread bytes.
struct TcpRow {
    unsigned localPort;
    unsigned remotePort;
    unsigned state; // 1 established, 2 SYN sent
    unsigned long unread;
};

std::vector<TcpRow> tcpTable()
{
    std::vector<TcpRow> rows;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        unsigned localAddress = 0, localPort = 0, remoteAddress = 0, remotePort = 0, state = 0;
        unsigned long sending = 0, unread = 0;
        if (std::sscanf(line.c_str(), " %*d: %x:%x %x:%x %x %lx:%lx", &localAddress, &localPort, &remoteAddress,
                        &remotePort, &state, &sending, &unread) == 7)
            rows.push_back({localPort, remotePort, state, unread});
    }
    return rows;
}

// Whether some connection towards the port is in the state and holds at most `unread` bytes
// not read yet by its owner.
bool connectionTowards(std::uint16_t port, unsigned state, unsigned long unread = ~0ul)
{
    for (const TcpRow& row : tcpTable()) {
        if (row.remotePort == port && row.state == state && row.unread <= unread)
            return true;
    }
    return false;
}

// Waits until the condition holds, looking again every 10 ms; false after StartLimit.
template <typename Condition>
bool eventually(Condition condition)
{
    const Clock::time_point deadline = Clock::now() + StartLimit;
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The program with channel 1 connected to a peer whose line it never reads, and the
// keyboard on Button1.
class SignalDuringWaitTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        if (IsSkipped())
            return;
        program_.emplace(std::vector<std::string>{TQX_PROGRAM}, sessionEnvironment());
    }

    // Types both channels' hosts and ports, connects channel 1 and waits until its peer's
    // line has reached the program, the keyboard left on Button1.
    ::testing::AssertionResult connectChannel1(const std::string& port2)
    {
        ::testing::AssertionResult focused = focusHost1();
        if (!focused)
            return focused;
        const std::array<std::string, 2> ports{unread_.portText(), port2};
        for (std::size_t channel = 0; channel < ports.size(); ++channel) {
            const ChannelBoxes& boxes = ChannelsBoxes[channel];
            if (!xdotool({"type", "--delay", "20", "127.0.0.1"}))
                return ::testing::AssertionFailure() << "xdotool could not type into " << boxes.host;
            if (::testing::AssertionResult moved = tabFromTo(boxes.host, boxes.port); !moved)
                return moved;
            if (!xdotool({"type", "--delay", "20", ports[channel]}))
                return ::testing::AssertionFailure() << "xdotool could not type into " << boxes.port;
            if (::testing::AssertionResult moved = tabFromTo(boxes.port, boxes.next); !moved)
                return moved;
        }
        if (!xdotool({"key", "space"}))
            return ::testing::AssertionFailure() << "xdotool could not press Connecter";
        if (!unread_.waitUntilDone(StartLimit))
            return ::testing::AssertionFailure() << "channel 1 never connected";
        return ::testing::AssertionSuccess();
    }

    // From Button1, Connecter of channel 2; from there, its Recevoir.
    ::testing::AssertionResult pressConnectOfChannel2() { return tabFromTo("Button1", "Button3", {"space"}); }
    ::testing::AssertionResult pressReceiveOfChannel2() { return tabFromTo("Button3", "Button7", {"space"}); }

    // Signals the program; its wait status and how long it took to end after the signal.
    std::pair<std::optional<int>, long long> signalAndWait(int number)
    {
        const Clock::time_point start = Clock::now();
        program_->signal(number);
        const std::optional<int> status = program_->waitForExit(EndLimit);
        return {status, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()};
    }

    // Connects channel 2 to the peer and presses its Recevoir, until the program receives:
    // blank lines keep coming, and its socket holds none of them unread.
    ::testing::AssertionResult startEndlessReceive(const DrippingPeer& peer)
    {
        ::testing::AssertionResult connected = connectChannel1(peer.portText());
        if (!connected)
            return connected;
        if (!pressConnectOfChannel2() || !pressReceiveOfChannel2())
            return ::testing::AssertionFailure() << "xdotool could not press the buttons";
        const int before = peer.drips();
        if (!eventually([&] { return peer.drips() > before + 2 && connectionTowards(peer.port(), 1, 0); }))
            return ::testing::AssertionFailure() << "the program never received";
        return ::testing::AssertionSuccess();
    }

    LoopbackPeer unread_{PeerScript().send("never received\r\n")};
    std::optional<ChildProcess> program_;
};

void expectNormalExit(const std::optional<int>& status)
{
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0);
    EXPECT_EQ(WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, 0);
}

void expectFinWithoutReset(const LoopbackPeer& peer)
{
    const PeerConnection seen = peer.waitUntilEnded(0);
    EXPECT_TRUE(seen.endOfStream) << "channel 1: no FIN";
    EXPECT_FALSE(seen.reset) << "channel 1: reset";
}

void expectFinWithoutReset(DrippingPeer& peer)
{
    ASSERT_TRUE(peer.waitServed()) << "channel 2: the connection did not end";
    EXPECT_TRUE(peer.endOfStream()) << "channel 2: no FIN";
    EXPECT_FALSE(peer.reset()) << "channel 2: reset";
}

// A connect waiting for a listener whose backlog is full ends with the signal, as if it had
// failed, and the program takes the log-off path: channel 1 closed with a FIN, exit 0.
TEST_F(SignalDuringWaitTest, aSignalEndsABlockedConnectAndTheProgramExitsNormally)
{
    FullBacklog listener;
    ASSERT_TRUE(connectChannel1(listener.portText()));
    ASSERT_TRUE(pressConnectOfChannel2());
    ASSERT_TRUE(eventually([&] { return connectionTowards(listener.port(), 2); })) << "the program never sent its SYN";

    const auto [status, ms] = signalAndWait(SIGTERM);
    expectNormalExit(status);
    expectFinWithoutReset(unread_);
    recordFigures("session/blockedConnect", "ended %lld ms after SIGTERM", ms);
}

// A receive that blank lines keep waiting ends with the signal in the same way, and its own
// peer sees a FIN too.
TEST_F(SignalDuringWaitTest, aSignalEndsAnEndlessReceiveAndTheProgramExitsNormally)
{
    DrippingPeer dripping;
    ASSERT_TRUE(startEndlessReceive(dripping));

    const auto [status, ms] = signalAndWait(SIGTERM);
    expectNormalExit(status);
    expectFinWithoutReset(unread_);
    expectFinWithoutReset(dripping);
    recordFigures("session/endlessReceive", "ended %lld ms after SIGTERM, %d blank lines sent", ms, dripping.drips());
}

// Two signals that reach the program at once: the second ends it at once, as its default
// action does, and still every peer sees a FIN rather than a reset.
TEST_F(SignalDuringWaitTest, aSecondSignalEndsTheProgramAtOnceAndEveryPeerStillSeesAFin)
{
    DrippingPeer dripping;
    ASSERT_TRUE(startEndlessReceive(dripping));

    // Stopped, it takes both when it goes on, the second before its event loop could act on the first.
    program_->signal(SIGSTOP);
    program_->signal(SIGTERM);
    program_->signal(SIGINT);
    const auto [status, ms] = signalAndWait(SIGCONT);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_TRUE(WIFSIGNALED(*status)) << "exited with " << (WIFEXITED(*status) ? WEXITSTATUS(*status) : -1);
    expectFinWithoutReset(unread_);
    expectFinWithoutReset(dripping);
    recordFigures("session/secondSignal", "ended %lld ms after both signals", ms);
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
    const SessionBus bus(sessionEnvironment(), inRuntimeFolder ? home_.runtime() + "/bus" : std::string());
    ASSERT_FALSE(bus.address().empty()) << "the session bus did not start";
    const std::string& busAddress = bus.address();

    // A desktop session starts its accessibility bus as the user logs in.
    const std::optional<std::string> accessibilityAddress = outputOf(
        {"dbus-send", "--bus=" + busAddress, "--print-reply=literal", "--dest=org.a11y.Bus", "/org/a11y/bus",
         "org.a11y.Bus.GetAddress"},
        sessionEnvironment());
    ASSERT_TRUE(accessibilityAddress) << "the accessibility bus did not start";

    std::vector<std::string> more{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
    if (!inRuntimeFolder)
        more.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress);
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
