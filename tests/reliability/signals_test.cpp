// A storm of signals across connect, send and receive: nothing fails, and the 100 ms wait stays 100 ms.
#include "clientsettings.h"
#include "failureof.h"
#include "figures.h"
#include "operations.h"
#include "scriptedsystemcalls.h"
#include "servingpeer.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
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

} // namespace
