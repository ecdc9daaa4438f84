// A storm of signals across connect, send and receive: nothing fails, and the 100 ms wait stays
// 100 ms. The session's end, which the program's signal handler brings, ends each of those waits.
#include "childprocess.h"
#include "clientsettings.h"
#include "failureof.h"
#include "figures.h"
#include "operations.h"
#include "scriptedsystemcalls.h"
#include "loopbackpeer.h"
#include "servingpeer.h"
#include "opensockets.h"
#include "sessionend_posix.h"
#include "sessionending.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::atomic<int> signalsCaught{0};

extern "C" void countSignal(int) { signalsCaught.fetch_add(1, std::memory_order_relaxed); }

// SIGALRM every millisecond, its handler installed without SA_RESTART, so that each
// blocking call of the test's thread returns early with EINTR or a partial count.
// Nothing is printed meanwhile: output could be cut by the signals too.
class SignalStorm {
public:
    SignalStorm()
    {
        struct sigaction action{};
        action.sa_handler = countSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGALRM, &action, &previous_);
        const itimerval everyMillisecond{{0, 1000}, {0, 1000}};
        setitimer(ITIMER_REAL, &everyMillisecond, nullptr);
        start_ = signalsCaught.load();
    }
    ~SignalStorm()
    {
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &previous_, nullptr);
    }
    SignalStorm(const SignalStorm&) = delete;
    SignalStorm& operator=(const SignalStorm&) = delete;

    int caught() const { return signalsCaught.load() - start_; }

private:
    struct sigaction previous_{};
    int start_ = 0;
};

// A listener whose accept queue is full: the kernel drops a new connection's SYN and the
// connecting side retries it about a second later, by when the queue has room again.
class CrowdedListener {
public:
    CrowdedListener() : listener_(0), filler_(connectLoopback(listener_.port())) // room for one connection not accepted yet
    {
        // Makes room a little later, then takes the filler and the next connection.
        thread_ = threadWithoutSignals([this] {
            std::this_thread::sleep_for(milliseconds(500)); // well after the client's first SYN, before its retry
            const auto deadline = Clock::now() + std::chrono::seconds(10);
            while (accepted_.size() < 2 && Clock::now() < deadline && !stopping_) {
                if (waitReady(listener_.socket(), WaitFor::Reading, stopping_))
                    accepted_.push_back(listener_.accept());
            }
        });
    }
    ~CrowdedListener()
    {
        stopping_ = true;
        thread_.join();
    }
    CrowdedListener(const CrowdedListener&) = delete;
    CrowdedListener& operator=(const CrowdedListener&) = delete;

    std::string portText() const { return listener_.portText(); }

private:
    LoopbackListener listener_;
    TestSocket filler_;
    std::atomic<bool> stopping_{false};
    std::vector<TestSocket> accepted_;
    std::thread thread_;
};

TEST(SignalStorm, connectWaitsThroughTheSignalsUntilTheConnectionIsMade)
{
    CrowdedListener listener;
    ScriptedSystemCalls system;
    TIdTCPClient client(ClientSettings, system);
    std::string outcome;
    int caught = 0;
    const auto start = Clock::now();
    {
        SignalStorm storm;
        outcome = failureOf([&] { connectChannel(client, "127.0.0.1", listener.portText()); });
        caught = storm.caught();
    }
    const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();

    EXPECT_EQ(outcome, "");
    EXPECT_EQ(client.state(), ConnectionState::Open);
    // The connect was interrupted and its outcome read from the socket afterwards.
    EXPECT_EQ(system.calls(Call::PendingError), 1);
    EXPECT_GT(caught, 0);
    recordFigures("signalStorm/connect", "connected after %lld ms through %d signals, %d polls",
                  static_cast<long long>(elapsed), caught, system.calls(Call::Poll));
}

TEST(SignalStorm, sendDeliversEveryByteThroughTheSignals)
{
    constexpr std::size_t LineLength = 8 * 1024 * 1024;
    std::size_t peerReceived = 0;
    std::uint64_t peerSum = 0;
    ServingPeer peer([&](TestSocket& connection, const std::atomic<bool>& stopping) {
        // A slow reader, so that the client's send blocks again and again.
        char piece[16 * 1024];
        while (waitReady(connection, WaitFor::Reading, stopping)) {
            const auto [outcome, n] = connection.receive(piece, sizeof piece, IfNothing::Wait);
            if (outcome == TestSocket::Outcome::Ended || outcome == TestSocket::Outcome::Failed)
                return;
            for (std::size_t i = 0; i < n; ++i)
                peerSum = peerSum * 31 + static_cast<unsigned char>(piece[i]);
            peerReceived += n;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::string line(LineLength, '\0');
    for (std::size_t i = 0; i < line.size(); ++i)
        line[i] = static_cast<char>('a' + i % 26);
    std::uint64_t sum = 0;
    for (const char c : line + "\r\n")
        sum = sum * 31 + static_cast<unsigned char>(c);

    ScriptedSystemCalls system;
    TIdTCPClient client(ClientSettings, system);
    connectChannel(client, "127.0.0.1", peer.portText());
    std::string outcome;
    int caught = 0;
    {
        SignalStorm storm;
        outcome = failureOf([&] { sendLine(client, line); });
        caught = storm.caught();
    }
    disconnectChannel(client);
    ASSERT_TRUE(peer.waitServed(1));

    EXPECT_EQ(outcome, "");
    EXPECT_EQ(peerReceived, LineLength + 2);
    EXPECT_EQ(peerSum, sum);
    EXPECT_GT(system.calls(Call::Send), 1); // the send came back early at least once
    EXPECT_GT(caught, 0);
    recordFigures("signalStorm/send", "%zu bytes in %d sends through %d signals", LineLength + 2,
                  system.calls(Call::Send), caught);
}

TEST(SignalStorm, receiveGetsTheLineAndStillWaitsTheFullHundredMilliseconds)
{
    ServingPeer peer([](TestSocket& connection, const std::atomic<bool>& stopping) {
        // One line in pieces 10 ms apart, well inside the 100 ms allowed between them.
        for (const char* piece : {"  pie", "ces ", "of ", "one ", "line", " that ", "comes ", "slowly", "\r\n"}) {
            if (!sendAll(connection, piece, std::strlen(piece), stopping))
                return;
            std::this_thread::sleep_for(milliseconds(10));
        }
        readToEnd(connection, stopping);
    });
    ScriptedSystemCalls system;
    TIdTCPClient client(ClientSettings, system);
    connectChannel(client, "127.0.0.1", peer.portText());
    std::string line;
    std::string first;
    std::string second;
    Clock::duration wait{};
    int caught = 0;
    {
        SignalStorm storm;
        first = failureOf([&] { line = receiveLine(client); });
        const auto start = Clock::now();
        second = failureOf([&] { receiveLine(client); });
        wait = Clock::now() - start;
        caught = storm.caught();
    }
    disconnectChannel(client);
    const auto waited = std::chrono::duration_cast<milliseconds>(wait).count();

    EXPECT_EQ(first, "");
    EXPECT_EQ(line, "pieces of one line that comes slowly");
    EXPECT_EQ(second, "Read Timeout");
    EXPECT_GE(waited, 100);
    EXPECT_LT(waited, 600); // a wait restarted whole at each signal would not end at all
    EXPECT_GT(caught, 0);
    recordFigures("signalStorm/receive", "the line whole, then Read Timeout after %lld ms; %d polls, %d signals",
                  static_cast<long long>(waited), system.calls(Call::Poll), caught);
}

// Whether some connection towards the port is waiting for the SYN's answer (/proc/net/tcp state 02).
bool synSentTowards(std::uint16_t port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        unsigned remotePort = 0, state = 0;
        if (std::sscanf(line.c_str(), " %*d: %*x:%*x %*x:%x %x", &remotePort, &state) == 2 && remotePort == port &&
            state == 2)
            return true;
    }
    return false;
}

// One wait a peer can keep going for ever, and the moment the session ends during it.
struct EndlessWait {
    const char* name;
    // Runs the wait on the client, and ends the session from another thread once it waits;
    // the failure it ends with.
    std::function<std::string(TIdTCPClient& client, const SessionEnding& ending)> run;
    ConnectionState stateAfter;
};

void PrintTo(const EndlessWait& wait, std::ostream* out) { *out << wait.name; }

// Runs `until` in a thread of its own, then ends the session; joined on scope exit.
class EndWhen {
public:
    EndWhen(const SessionEnding& ending, std::function<bool()> until)
        : thread_(threadWithoutSignals([&ending, until = std::move(until), this] {
              const auto deadline = Clock::now() + std::chrono::seconds(10);
              while (!stopping_ && !until() && Clock::now() < deadline)
                  std::this_thread::sleep_for(milliseconds(5));
              ending.signal();
          }))
    {
    }
    ~EndWhen()
    {
        stopping_ = true;
        thread_.join();
    }
    EndWhen(const EndWhen&) = delete;
    EndWhen& operator=(const EndWhen&) = delete;

private:
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

const EndlessWait EndlessWaits[] = {
    {"blockedConnect",
     [](TIdTCPClient& client, const SessionEnding& ending) {
         LoopbackListener listener(0);
         const TestSocket filler = connectLoopback(listener.port()); // the one connection the queue holds
         const EndWhen end(ending, [&] { return synSentTowards(listener.port()); });
         return failureOf([&] { connectChannel(client, "127.0.0.1", listener.portText()); });
     },
     ConnectionState::Closed},
    {"endlessReceive",
     [](TIdTCPClient& client, const SessionEnding& ending) {
         std::atomic<int> drips{0};
         ServingPeer peer([&](TestSocket& connection, const std::atomic<bool>& stopping) {
             // Blank lines for at most 5 s: a receive that the end does not end fails with "Read Timeout".
             while (!stopping && drips < 100 && sendAll(connection, "\r\n", 2, stopping)) {
                 ++drips;
                 if (connection.waitReady(WaitFor::Reading, 50))
                     return;
             }
         });
         connectChannel(client, "127.0.0.1", peer.portText());
         const EndWhen end(ending, [&] { return drips > 3; });
         return failureOf([&] { receiveLine(client); });
     },
     ConnectionState::Open},
    {"blockedSend",
     [](TIdTCPClient& client, const SessionEnding& ending) {
         std::atomic<std::size_t> read{0};
         ServingPeer peer([&](TestSocket& connection, const std::atomic<bool>& stopping) {
             // Reads a little, then no more for 5 s: the client's send fills both buffers and
             // waits. A send that the end does not end then gets the rest through.
             char piece[4096];
             while (read < 64 * 1024 && waitReady(connection, WaitFor::Reading, stopping)) {
                 const auto [outcome, n] = connection.receive(piece, sizeof piece, IfNothing::Wait);
                 if (outcome != TestSocket::Outcome::Moved)
                     return;
                 read += n;
             }
             const auto resume = Clock::now() + std::chrono::seconds(5);
             while (!stopping && Clock::now() < resume)
                 std::this_thread::sleep_for(milliseconds(5));
             readToEnd(connection, stopping);
         });
         connectChannel(client, "127.0.0.1", peer.portText());
         const EndWhen end(ending, [&] { return read >= 64 * 1024; });
         return failureOf([&] { sendLine(client, std::string(64 * 1024 * 1024, 'x')); });
     },
     ConnectionState::Open},
};

class SessionEndDuringWait : public ::testing::TestWithParam<EndlessWait> {};

// The wait fails as interrupted, at once; a receive or a send leaves the connection open for
// the disconnect that the program's end makes, with its FIN.
TEST_P(SessionEndDuringWait, theWaitFailsAsInterrupted)
{
    const EndlessWait& wait = GetParam();
    const SessionEnding ending;
    TIdTCPClient client(ClientSettings);
    const std::string outcome = wait.run(client, ending);
    EXPECT_EQ(outcome, "Socket Error # 10004\r\nInterrupted system call.");
    EXPECT_EQ(client.state(), wait.stateAfter);
    EXPECT_TRUE(waitsCancelled());
}

INSTANTIATE_TEST_SUITE_P(Waits, SessionEndDuringWait, ::testing::ValuesIn(EndlessWaits),
                         [](const ::testing::TestParamInfo<EndlessWait>& param) { return param.param.name; });

// Signalled before it starts to wait, a connect does not wait at all: the signal can come
// just before the wait, and must not be lost there.
TEST(SessionEnd, aConnectAfterTheEndFailsAtOnce)
{
    LoopbackListener listener(0);
    const TestSocket filler = connectLoopback(listener.port());
    const SessionEnding ending;
    ending.signal();
    TIdTCPClient client(ClientSettings);
    EXPECT_EQ(failureOf([&] { connectChannel(client, "127.0.0.1", listener.portText()); }),
              "Socket Error # 10004\r\nInterrupted system call.");
}

// Armed as in the program, a send that hits the peer's reset fails as it does unarmed. The
// peer resets once the first line has come: the armed connect learns its outcome after
// the handshake, and a reset that came before that would fail the connect instead.
TEST(SessionEnd, anArmedSendHittingAResetFailsWithTheSocketError)
{
    LoopbackPeer peer(PeerScript().waitForBytes(7).reset());
    const SessionEnding ending;
    ScriptedSystemCalls system;
    TIdTCPClient client(ClientSettings, system);
    connectChannel(client, "127.0.0.1", peer.portText());
    sendLine(client, "first");
    ASSERT_TRUE(system.waitForEnd());
    EXPECT_EQ(failureOf([&] { sendLine(client, "lost"); }), "Socket Error # 10054\r\nConnection reset by peer.");
    EXPECT_EQ(client.state(), ConnectionState::Closed);
    disconnectChannel(client);
}

// What a second signal does before the process ends: each open socket is closed with a FIN,
// its peer's unread line discarded first, so that the close does not reset the connection.
// In a child process, which ends there, as the program does.
TEST(SessionEnd, closingTheSocketsAtOnceGivesEachPeerAFin)
{
    ForkedChild child([](const ForkedChild::NextNumber& next) {
        TIdTCPClient one(ClientSettings);
        TIdTCPClient two(ClientSettings);
        connectChannel(one, "127.0.0.1", std::to_string(next()));
        connectChannel(two, "127.0.0.1", std::to_string(next()));
        // Once both lines lie unread in the sockets, where a plain close would reset.
        if (next() == 0)
            return 2;
        closeOpenSocketsAtOnce();
        return 0;
    });
    LoopbackPeer first(PeerScript().send("never received\r\n"));
    LoopbackPeer second(PeerScript().send("never received either\r\n"));
    child.hand(first.port());
    child.hand(second.port());
    const bool sent = first.waitUntilDone() && second.waitUntilDone();
    child.hand(1);
    const std::optional<int> status = child.waitForExit();
    ASSERT_TRUE(status) << "the child did not end";
    ASSERT_TRUE(sent) << "the child never connected";
    ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    for (const LoopbackPeer* peer : {&first, &second}) {
        const PeerConnection seen = peer->waitUntilEnded(0);
        EXPECT_TRUE(seen.endOfStream);
        EXPECT_FALSE(seen.reset);
    }
}

// Until the session ends, a wait that watches its end is a wait like any other: a send that
// fills the socket's buffers waits for room, and a signal only interrupts that wait.
class SendBeforeTheEnd : public testing::TestWithParam<bool> {};

TEST_P(SendBeforeTheEnd, waitsForRoomUntilEveryByteIsTaken)
{
    const bool signalled = GetParam();
    constexpr std::size_t LineLength = 8 * 1024 * 1024;
    std::atomic<std::size_t> peerReceived{0};
    std::string peerBytes;
    ServingPeer peer([&](TestSocket& connection, const std::atomic<bool>& stopping) {
        // A slow reader that never sends, so that the client's send waits for room again and again.
        char piece[16 * 1024];
        while (waitReady(connection, WaitFor::Reading, stopping)) {
            const auto [outcome, n] = connection.receive(piece, sizeof piece, IfNothing::Wait);
            if (outcome != TestSocket::Outcome::Moved)
                return;
            peerBytes.append(piece, n);
            peerReceived += n;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // Each byte of the line tells its place, so that a piece sent twice or skipped shows.
    std::string line(LineLength, '\0');
    for (std::size_t i = 0; i < line.size(); ++i)
        line[i] = static_cast<char>('a' + i % 26);
    const SessionEnding ending;
    EXPECT_FALSE(waitsCancelled());
    ScriptedSystemCalls system;
    TIdTCPClient client(ClientSettings, system);
    connectChannel(client, "127.0.0.1", peer.portText());
    std::string outcome;
    int caught = 0;
    {
        // Ends the session only once the peer has every byte, or after 10 s: a send that
        // waits for something else than room fails then, as interrupted.
        const EndWhen end(ending, [&] { return peerReceived == LineLength + 2; });
        std::optional<SignalStorm> storm;
        if (signalled)
            storm.emplace();
        outcome = failureOf([&] { sendLine(client, line); });
        caught = storm ? storm->caught() : 0;
    }
    disconnectChannel(client);
    ASSERT_TRUE(peer.waitServed(1));

    EXPECT_EQ(outcome, "");
    EXPECT_EQ(peerReceived, LineLength + 2);
    EXPECT_TRUE(peerBytes == line + "\r\n");
    EXPECT_GT(system.calls(Call::Send), 1); // the buffers filled: the line went in pieces
    EXPECT_EQ(caught > 0, signalled);
}

INSTANTIATE_TEST_SUITE_P(Sends, SendBeforeTheEnd, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) { return param.param ? "throughSignals" : "quiet"; });

// A socket the channel has closed leaves the table of open sockets: its number goes to the
// next descriptor opened, which a second signal must leave alone. In a child process, whose
// descriptors the test chooses.
TEST(SessionEnd, closingTheSocketsAtOnceLeavesAloneWhatAClosedSocketsNumberNowNames)
{
    ForkedChild child([](const ForkedChild::NextNumber& next) {
        // The lowest free number, which the socket takes, then the file opened after it.
        const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(lowest);
        const std::string port = std::to_string(next());
        TIdTCPClient client(ClientSettings);
        connectChannel(client, "127.0.0.1", port);
        disconnectChannel(client);
        const int file = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (file != lowest)
            return 2;
        closeOpenSocketsAtOnce();
        return ::fcntl(file, F_GETFD) == -1 ? 3 : 0;
    });
    LoopbackPeer peer(PeerScript().waitForEnd());
    child.hand(peer.port());
    const std::optional<int> found = child.waitForExit();
    ASSERT_TRUE(found) << "the child did not end";
    const int status = *found;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 2) << "the file did not take the closed socket's number";
    EXPECT_NE(WEXITSTATUS(status), 3) << "the second signal's close reached the file";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
