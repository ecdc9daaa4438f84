// The client's limits on waiting: a connect's own time limit, and a deadline that ends every
// wait of a connect, a receive and a send. Without them a client waits as long as the peer makes it.
#include "clientsettings.h"
#include "errors.h"
#include "figures.h"
#include "loopbackpeer.h"
#include "operations.h"
#include "scriptedsystemcalls.h"
#include "stallingpeers.h"
#include "tcpclient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Far longer than any limit a test sets, far shorter than the system's own connect timeout
// (about two minutes): a wait that its limit did not end fails the test on this one.
constexpr auto Safety = 20s;

struct Failure {
    FailureKind kind;
    std::string message;
    std::optional<int> code;       // a socket error's Windows Sockets code
    std::chrono::milliseconds after; // since the operation began
};

template <class Operation>
std::optional<Failure> failureOf(Operation&& operation)
{
    const auto start = Clock::now();
    try {
        operation();
    } catch (const ChannelError& error) {
        const auto* socketError = dynamic_cast<const SocketError*>(&error);
        return Failure{error.kind(), std::string(error.message()),
                       socketError ? std::optional<int>(socketError->code()) : std::nullopt,
                       std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)};
    }
    return std::nullopt;
}

long long ms(std::chrono::milliseconds duration) { return static_cast<long long>(duration.count()); }

class Deadlines : public testing::Test {
protected:
    void connectTo(std::uint16_t port) { connectChannel(client, "127.0.0.1", std::to_string(port)); }

    ScriptedSystemCalls system; // resolves no name
    TIdTCPClient client{ClientSettings, system};
};

// The window's settings set no limit: its connect, receive and send block as they always have.
TEST_F(Deadlines, theWindowsSettingsSetNone)
{
    EXPECT_EQ(ClientSettings.ConnectTimeout, 0);
    EXPECT_EQ(client.ConnectTimeout, 0);
    EXPECT_FALSE(client.RunDeadline.has_value());
}

// A connect still waiting at its limit fails with the Windows Sockets timeout, as a connect that
// the system timed out does; the run's deadline, when it comes first, fails it with its own kind.
struct ConnectLimitCase {
    const char* name;
    int connectTimeoutMs;                   // 0: none
    std::optional<std::chrono::milliseconds> deadline;
    FailureKind kind;
    const char* message;
    std::optional<int> code;
    std::chrono::milliseconds notBefore;    // the limit that ends it
};

void PrintTo(const ConnectLimitCase& c, std::ostream* out) { *out << c.name; }

class ConnectLimit : public Deadlines, public testing::WithParamInterface<ConnectLimitCase> {};

TEST_P(ConnectLimit, endsAConnectThatAFullBacklogHolds)
{
    const ConnectLimitCase& c = GetParam();
    FullBacklog listener;
    client.ConnectTimeout = c.connectTimeoutMs;
    const auto start = Clock::now();
    client.RunDeadline = start + c.deadline.value_or(Safety);
    const std::size_t descriptors = openDescriptorCount();

    const auto failure = failureOf([&] { connectTo(listener.port()); });
    ASSERT_TRUE(failure) << "connected to a listener whose queue is full";
    EXPECT_EQ(failureKindName(failure->kind), failureKindName(c.kind));
    EXPECT_EQ(failure->message, c.message);
    EXPECT_EQ(failure->code, c.code);
    EXPECT_GE(failure->after, c.notBefore);
    EXPECT_LT(failure->after, Safety);
    EXPECT_EQ(client.state(), ConnectionState::Closed);
    EXPECT_EQ(system.openSockets(), 0u);
    EXPECT_EQ(openDescriptorCount(), descriptors);
    recordFigures("deadline/connect", "%s: limit %lld ms, failed after %lld ms", c.name, ms(c.notBefore),
                  ms(failure->after));
}

INSTANTIATE_TEST_SUITE_P(Limits, ConnectLimit, testing::Values(
    ConnectLimitCase{"ConnectLimit", 200, std::nullopt, FailureKind::ConnectFailed,
                     "Socket Error # 10060\r\nConnection timed out.", 10060, 200ms},
    ConnectLimitCase{"RunDeadline", 0, 200ms, FailureKind::Deadline, "Deadline passed.", std::nullopt, 200ms},
    ConnectLimitCase{"ConnectLimitBeforeTheDeadline", 150, 3000ms, FailureKind::ConnectFailed,
                     "Socket Error # 10060\r\nConnection timed out.", 10060, 150ms},
    ConnectLimitCase{"DeadlineBeforeTheConnectLimit", 3000, 150ms, FailureKind::Deadline,
                     "Deadline passed.", std::nullopt, 150ms}),
    [](const testing::TestParamInfo<ConnectLimitCase>& row) { return std::string(row.param.name); });

// A host name's look-up cannot be cut short: a deadline that passed before it answered ends
// the connect once it has, before a connection is begun, and the client stays Closed.
TEST_F(Deadlines, aDeadlinePassedDuringTheLookUpBeginsNoConnection)
{
    system.resolvedAddress = Ipv4Address{127, 0, 0, 1};
    client.RunDeadline = Clock::now() - 1ms;
    const auto failure = failureOf([&] { connectChannel(client, "tqx-r27-station", "1470"); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failureKindName(failure->kind), "Deadline");
    EXPECT_EQ(failure->message, "Deadline passed.");
    EXPECT_EQ(system.lookedUpHosts, std::vector<std::string>{"tqx-r27-station"});
    EXPECT_EQ(system.calls(Call::Connect), 0);
    EXPECT_EQ(system.openSockets(), 0u);
    EXPECT_EQ(client.state(), ConnectionState::Closed);
}

// Under a limit, a refused connect is still refused, not left waiting for the limit.
TEST_F(Deadlines, aRefusedConnectUnderALimitIsRefused)
{
    RefusingPort refusing;
    client.ConnectTimeout = static_cast<int>(std::chrono::milliseconds(Safety).count());
    client.RunDeadline = Clock::now() + Safety;
    const auto failure = failureOf([&] { connectTo(refusing.port()); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, 10061);
    EXPECT_EQ(failure->message, "Socket Error # 10061\r\nConnection refused.");
    EXPECT_EQ(client.state(), ConnectionState::Closed);
}

// A connection made under both limits is a blocking one, as without them: a send far larger
// than the socket's buffers waits for a slow reader instead of failing with 10035, and a
// receive waits for a line that comes late.
TEST_F(Deadlines, aConnectionMadeUnderALimitStillBlocks)
{
    const std::string big(8 * 1024 * 1024, 'b');
    LoopbackPeer peer(PeerScript().readSlowly(big.size() + 2).pause(150ms).send("late\r\n").waitForEnd());
    client.ConnectTimeout = 5000;
    client.ReadTimeout = 5000;
    connectTo(peer.port());
    ASSERT_EQ(client.state(), ConnectionState::Open);
    sendLine(client, big);
    EXPECT_EQ(receiveLine(client), "late");
    ASSERT_TRUE(peer.waitForReceived(0, big.size() + 2, 30s));
}

// A peer that keeps sending blank lines, slowly or as fast as they are read, holds a receive
// until the deadline and no longer; the connection stays open and closes in order.
class ReceiveDeadline : public Deadlines, public testing::WithParamInterface<int> {};

TEST_P(ReceiveDeadline, endsAReceiveThatBlankLinesHold)
{
    DrippingPeer dripping(GetParam());
    connectTo(dripping.port());
    const auto limit = 300ms;
    client.RunDeadline = Clock::now() + limit;
    const auto failure = failureOf([&] { receiveLine(client); });
    ASSERT_TRUE(failure) << "a blank line ended the receive";
    EXPECT_EQ(failureKindName(failure->kind), "Deadline");
    EXPECT_EQ(failure->message, "Deadline passed.");
    EXPECT_GE(failure->after, limit - 1ms); // the deadline was set just before the receive began
    EXPECT_LT(failure->after, Safety);
    EXPECT_GT(dripping.drips(), 1);
    EXPECT_EQ(client.state(), ConnectionState::Open);
    disconnectChannel(client);
    ASSERT_TRUE(dripping.waitServed());
    EXPECT_TRUE(dripping.endOfStream());
    EXPECT_FALSE(dripping.reset());
    recordFigures("deadline/receive", "blank line every %d ms: deadline %lld ms, failed after %lld ms, %d blank lines",
                  GetParam(), ms(limit), ms(failure->after), dripping.drips());
}

INSTANTIATE_TEST_SUITE_P(Drips, ReceiveDeadline, testing::Values(50, 0),
                         [](const testing::TestParamInfo<int>& row) { return "every" + std::to_string(row.param) + "ms"; });

// Once the deadline has passed, lines already received are still taken: only a wait fails.
TEST_F(Deadlines, linesAlreadyReceivedAreTakenAfterTheDeadline)
{
    LoopbackPeer peer(PeerScript().send("one\r\ntwo\r\n").waitForEnd());
    connectTo(peer.port());
    ASSERT_TRUE(system.waitForArrival(10));
    EXPECT_EQ(receiveLine(client), "one");
    client.RunDeadline = Clock::now() - 1ms;
    EXPECT_EQ(receiveLine(client), "two");
    const auto failure = failureOf([&] { receiveLine(client); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failureKindName(failure->kind), "Deadline");
    EXPECT_EQ(client.state(), ConnectionState::Open);
}

// A send that waits for room a peer never makes ends at the deadline.
TEST_F(Deadlines, endsASendThatAPeerNeverReadingHolds)
{
    LoopbackPeer peer(PeerScript().pause(PeerWaitLimit));
    connectTo(peer.port());
    const std::string big(64 * 1024 * 1024, 's');
    const auto limit = 300ms;
    client.RunDeadline = Clock::now() + limit;
    const auto failure = failureOf([&] { sendLine(client, big); });
    ASSERT_TRUE(failure) << "64 MiB fit in the sockets' buffers";
    EXPECT_EQ(failureKindName(failure->kind), "Deadline");
    EXPECT_EQ(failure->message, "Deadline passed.");
    EXPECT_GE(failure->after, limit - 1ms);
    EXPECT_LT(failure->after, Safety);
    EXPECT_EQ(client.state(), ConnectionState::Open);
    recordFigures("deadline/send", "deadline %lld ms, failed after %lld ms", ms(limit), ms(failure->after));
}

} // namespace
