// Connect cycles, refusals, failed look-ups and a full descriptor table leave the
// process with exactly the descriptors it had.
#include "clientsettings.h"
#include "connectionstates.h"
#include "errors.h"
#include "failureof.h"
#include "figures.h"
#include "loopbackpeer.h"
#include "operations.h"
#include "scriptedsystemcalls.h"
#include "servingpeer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace {

void drainUntilEnd(TestSocket& connection, const std::atomic<bool>& stopping) { readToEnd(connection, stopping); }

enum class Target {
    ListeningPeer, // every connect succeeds
    RefusingPort,  // nothing listens: every connect is refused
    UnknownHost,   // the resolver seam knows no host
};

struct CycleCase {
    const char* name;
    Target target;
    int cycles;
    std::string failure; // empty: each connect succeeds
};

void PrintTo(const CycleCase& test, std::ostream* out) { *out << test.name; }

class ConnectCycles : public testing::TestWithParam<CycleCase> {};

TEST_P(ConnectCycles, leaveTheProcessWithTheDescriptorsItHad)
{
    const CycleCase& test = GetParam();
    ServingPeer peer(drainUntilEnd);
    RefusingPort refusing;
    ScriptedSystemCalls system; // the real calls, and a resolver that never asks the system
    TIdTCPClient client(ClientSettings, system);
    int connected = 0;
    client.OnConnected = [&] { ++connected; };
    const std::string host = test.target == Target::UnknownHost ? "Host1" : "127.0.0.1";
    const std::string port = test.target == Target::RefusingPort ? refusing.portText() : peer.portText();
    const ConnectionState afterConnect = test.failure.empty() ? ConnectionState::Open : ConnectionState::Closed;

    const std::size_t before = openDescriptorCount();
    const auto start = std::chrono::steady_clock::now();
    for (int cycle = 0; cycle < test.cycles; ++cycle) {
        const std::string outcome = failureOf([&] { connectChannel(client, host, port); });
        ASSERT_EQ(outcome, test.failure) << "cycle " << cycle;
        ASSERT_EQ(client.state(), afterConnect) << "cycle " << cycle;
        disconnectChannel(client);
    }
    if (test.target == Target::ListeningPeer) {
        ASSERT_TRUE(peer.waitServed(test.cycles)) << peer.served() << " of " << test.cycles << " served";
    }
    const std::size_t after = openDescriptorCount();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(after, before);
    EXPECT_EQ(system.openSockets(), 0u);
    EXPECT_EQ(system.calls(Call::Socket), test.cycles);
    EXPECT_EQ(system.calls(Call::Close), test.cycles);
    EXPECT_EQ(connected, test.failure.empty() ? test.cycles : 0);
    recordFigures(test.name, "%d cycles in %.2f s; descriptors before %zu, after %zu; %d sockets made, %d closed",
                  test.cycles, elapsed.count(), before, after, system.calls(Call::Socket), system.calls(Call::Close));
}

INSTANTIATE_TEST_SUITE_P(
    Soak, ConnectCycles,
    testing::Values(CycleCase{"connectAndDisconnect", Target::ListeningPeer, 10'000, ""},
                    CycleCase{"refusedConnect", Target::RefusingPort, 1'000,
                              "Socket Error # 10061\r\nConnection refused."},
                    CycleCase{"failedLookUp", Target::UnknownHost, 1'000, "Socket Error # 11001\r\nHost not found."}),
    [](const auto& cycle) { return std::string(cycle.param.name); });

// The count every leak check here and in the channel tests rests on: a socket or a file
// counts, and a pipe does not, since UBSan opens and closes one in any thread at any time.
TEST(DescriptorCount, countsSocketsAndFilesButNotPipes)
{
    const std::size_t before = openDescriptorCount();
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    EXPECT_EQ(openDescriptorCount(), before);
    {
        std::uint16_t port = 0;
        const TestSocket socket = bindLoopback(port);
        EXPECT_EQ(openDescriptorCount(), before + 1);
        const int file = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(openDescriptorCount(), before + 2);
        ::close(file);
    }
    EXPECT_EQ(openDescriptorCount(), before);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

// Lowers the soft descriptor limit to the lowest free descriptor, so that every slot
// under it is taken and no new descriptor can be made; restores the limit after.
class DescriptorTableFull {
public:
    DescriptorTableFull()
    {
        getrlimit(RLIMIT_NOFILE, &saved_);
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(lowestFree);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorTableFull() { setrlimit(RLIMIT_NOFILE, &saved_); }
    DescriptorTableFull(const DescriptorTableFull&) = delete;
    DescriptorTableFull& operator=(const DescriptorTableFull&) = delete;

private:
    rlimit saved_{};
};

TEST(DescriptorLimit, connectFailsWithCannotAllocateSocketAndLeavesNothingOpen)
{
    constexpr int Attempts = 1'000;
    ServingPeer peer(drainUntilEnd);
    TIdTCPClient client(ClientSettings);
    // Under a full table only the connects run. UBSan checks the type behind a virtual
    // call that it has not met before through a pipe, which a full table makes fail:
    // a connect beforehand shows it the seam, and the messages are read afterwards.
    ASSERT_EQ(failureOf([&] { connectChannel(client, "127.0.0.1", peer.portText()); }), "");
    disconnectChannel(client);
    ASSERT_TRUE(peer.waitServed(1));
    std::vector<std::exception_ptr> failures;
    std::vector<ConnectionState> states;
    failures.reserve(Attempts);
    states.reserve(Attempts);

    const std::size_t before = openDescriptorCount();
    {
        DescriptorTableFull full;
        for (int attempt = 0; attempt < Attempts; ++attempt) {
            try {
                connectChannel(client, "127.0.0.1", peer.portText());
                failures.emplace_back();
            } catch (const ChannelError&) {
                failures.push_back(std::current_exception());
            }
            states.push_back(client.state());
        }
    }
    const std::size_t after = openDescriptorCount();

    for (int attempt = 0; attempt < Attempts; ++attempt) {
        std::string outcome = "connected";
        try {
            if (failures[attempt])
                std::rethrow_exception(failures[attempt]);
        } catch (const ChannelError& error) {
            outcome = error.what();
        }
        ASSERT_EQ(outcome, "Cannot allocate socket.") << "attempt " << attempt;
        ASSERT_EQ(states[attempt], ConnectionState::Closed) << "attempt " << attempt;
    }
    EXPECT_EQ(after, before);

    // With room again, the same client connects at once.
    EXPECT_EQ(failureOf([&] { connectChannel(client, "127.0.0.1", peer.portText()); }), "");
    EXPECT_EQ(client.state(), ConnectionState::Open);
    disconnectChannel(client);
    recordFigures("descriptorLimit", "%d attempts; descriptors before %zu, after %zu", Attempts, before, after);
}

} // namespace
