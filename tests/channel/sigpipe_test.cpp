// POSIX only: a write to a reset peer must not raise SIGPIPE, whose default action ends the process.
#include "clientsettings.h"
#include "escaped.h"
#include "failureof.h"
#include "loopbackpeer.h"
#include "operations.h"
#include "scriptedsystemcalls.h"
#include "tcpclient.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

constexpr const char* ResetByPeer = "Socket Error # 10054\r\nConnection reset by peer.";
bool sigpipeAtDefault()
{
    struct sigaction action {};
    sigaction(SIGPIPE, nullptr, &action);
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    return action.sa_handler == SIG_DFL && !sigismember(&blocked, SIGPIPE);
}

// Once a receive has reported the reset, Linux fails the next write with EPIPE and,
// unless the write asks otherwise, raises SIGPIPE, whose default action ends the process.
TEST(Sigpipe, WritingToAResetPeerNeitherRaisesItNorKeepsTheChannelOpen)
{
    ASSERT_TRUE(sigpipeAtDefault());
    ScriptedSystemCalls system;
    TIdTCPClient client{ClientSettings, system};
    LoopbackPeer peer(PeerScript().reset());
    connectChannel(client, "127.0.0.1", peer.portText());
    ASSERT_TRUE(system.waitForEnd()); // the peer's reset has reached our socket
    EXPECT_EQ(failureOf([&] { receiveLine(client); }), ResetByPeer);
    const std::string failure = failureOf([&] { sendLine(client, "into the void"); });
    EXPECT_EQ(failure.rfind("Socket Error # ", 0), 0u) << escaped(failure);
    EXPECT_EQ(client.state(), ConnectionState::Closed);
    EXPECT_TRUE(sigpipeAtDefault());
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

} // namespace
