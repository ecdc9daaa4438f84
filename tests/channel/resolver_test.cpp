// The real resolver behind the seam, run inside a private network and mount namespace that
// has a hosts file, a resolv.conf and a name server of the test's own: no name is ever
// asked of the machine's resolver, and nothing leaves the namespace's loopback.
#include "clientsettings.h"
#include "escaped.h"
#include "failureof.h"
#include "loopbackpeer.h"
#include "operations.h"
#include "privatenetwork.h"
#include "tcpclient.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace std::string_literals;

namespace {

// What a connect through the real resolver did, inside the namespace.
struct Outcome {
    std::string skipped; // why no namespace could be made; nothing else is set then
    std::string message; // the connect's failure, "" when it connected
    bool peerAccepted = false;
    std::set<std::string> asked; // of the name server
};

// Connects a client with the window's settings, in the private network, to a loopback peer
// by the host text.
Outcome connectInPrivateNetwork(const std::string& host)
{
    const PrivateNetworkRun run = runInPrivateNetwork([&](const NameServer& server) {
        LoopbackPeer peer;
        TIdTCPClient client(ClientSettings); // the real system calls, the real resolver
        std::vector<std::string> fields{failureOf([&] { connectChannel(client, host, peer.portText()); })};
        if (client.state() == ConnectionState::Open)
            peer.waitForReceived(0, 0); // until the peer has accepted the connection
        fields.push_back(peer.connectionCount() > 0 ? "1" : "0");
        disconnectChannel(client);
        for (const std::string& name : server.asked())
            fields.push_back(name);
        return fields;
    }, 4 * PeerWaitLimit);
    Outcome outcome;
    outcome.skipped = run.skipped;
    if (!run.skipped.empty())
        return outcome;
    // A failure to run shows as the connect's message, which no case expects.
    if (!run.failure.empty() || run.fields.size() < 2) {
        outcome.message = "the child failed: " + run.failure;
        return outcome;
    }
    outcome.message = run.fields[0];
    outcome.peerAccepted = run.fields[1] == "1";
    outcome.asked.insert(run.fields.begin() + 2, run.fields.end());
    return outcome;
}

struct ResolverCase {
    std::string name;
    std::string host;
    std::string message;              // "" when it connects
    std::set<std::string> asked;      // the names the name server is asked
};

void PrintTo(const ResolverCase& c, std::ostream* out)
{
    *out << '"' << escaped(c.host) << "\" -> " << escaped(c.message);
}

class RealResolver : public testing::TestWithParam<ResolverCase> {};

TEST_P(RealResolver, connectsOrFailsAsTheResolverAnswers)
{
    const ResolverCase& c = GetParam();
    const Outcome outcome = connectInPrivateNetwork(c.host);
    if (!outcome.skipped.empty())
        GTEST_SKIP() << "no private network namespace for the resolver: " << outcome.skipped;
    EXPECT_EQ(escaped(outcome.message), escaped(c.message));
    EXPECT_EQ(outcome.peerAccepted, c.message.empty());
    EXPECT_EQ(outcome.asked, c.asked);
}

const std::string HostNotFound = "Socket Error # 11001\r\nHost not found.";

INSTANTIATE_TEST_SUITE_P(Names, RealResolver, testing::Values(
    // The hosts file answers, without the name server, in any letter case.
    ResolverCase{"NameInTheHostsFile", "tqx-r27-station", "", {}},
    ResolverCase{"NameInTheHostsFileInOtherCase", "TQX-R27-Station", "", {}},
    // With its trailing dot, localhost is not the special case, and glibc's hosts file does
    // not take it either: the name server is asked, and knows no such name.
    ResolverCase{"LocalhostWithATrailingDot", "localhost.", HostNotFound, {"localhost"}},
    // Debian lists ip6-localhost with ::1 only; for an IPv4 look-up glibc reads ::1 as 127.0.0.1.
    ResolverCase{"Ip6LocalhostReadAsIpv4Loopback", "ip6-localhost", "", {}},
    // An IPv6 address that is not loopback gives no IPv4 one: the name server is asked.
    ResolverCase{"NameWithOnlyAnIpv6Address", "tqx-r27-v6only", HostNotFound, {"tqx-r27-v6only"}},
    ResolverCase{"UnknownName", "no-such-host.tqx-r27.test", HostNotFound, {"no-such-host.tqx-r27.test"}},
    // The host box's initial text, when the user only types a port.
    ResolverCase{"InitialHostText", "Host1", HostNotFound, {"Host1"}},
    ResolverCase{"NameWithNoAddress", NoAddressName, "Socket Error # 11004\r\n", {NoAddressName}},
    ResolverCase{"NameTheServerFailsOn", FailingName, "Socket Error # 11002\r\n", {FailingName}},
    // A name with a NUL would be looked up as its first part, here localhost: it is not looked up.
    ResolverCase{"NulInsideTheName", "localhost\0tqx"s, HostNotFound, {}},
    ResolverCase{"Empty", "", HostNotFound, {}}),
    [](const testing::TestParamInfo<ResolverCase>& row) { return row.param.name; });

} // namespace
