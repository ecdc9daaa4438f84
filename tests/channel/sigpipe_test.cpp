// POSIX only: a write to a reset peer must not raise SIGPIPE, whose default action ends the process.
#include "clientsettings.h"
#include "escaped.h"
#include "failureof.h"
#include "loopbackpeer.h"
#include "operations.h"
#include "scriptedsystemcalls.h"
#include "sessionending.h"
#include "sockets.h"
#include "tcpclient.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <csignal>
#include <ctime>
#include <functional>
#include <optional>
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
TEST(Sigpipe, writingToAResetPeerNeitherRaisesItNorKeepsTheChannelOpen)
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

// Holds back SIGPIPE on this thread while it lives: one that a send raises stays pending, for
// the test to see, rather than ending the process.
class SigpipeHeld {
public:
    SigpipeHeld()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~SigpipeHeld()
    {
        taken();
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

    // Whether a SIGPIPE is pending; takes it.
    bool taken()
    {
        const timespec now{0, 0};
        return sigtimedwait(&pipe_, nullptr, &now) == SIGPIPE;
    }

private:
    sigset_t pipe_{};
    sigset_t previous_{};
};

constexpr Ipv4Address Loopback{127, 0, 0, 1};

// A socket of the real seam connected to a listener, and the connection the listener took.
struct SeamConnection {
    SocketHandle socket = InvalidSocket;
    TestSocket accepted;
};

// A send that meets a connection that takes nothing more, and what it then fails with.
struct DeadSendCase {
    std::string name;
    bool armed; // the session's end armed, as in the desktop program, whose sends never wait in the kernel
    // Sends once the connection is dead; the failure, empty if the case could not be set up.
    std::function<std::string(SystemCalls&)> send;
    std::string failure;
};

void PrintTo(const DeadSendCase& c, std::ostream* out) { *out << c.name << (c.armed ? ", armed" : ""); }

// Through the channel: a receive reports the peer's reset, then a line is sent.
std::string sendAfterAReceiveMetTheReset(SystemCalls&)
{
    ScriptedSystemCalls system;
    TIdTCPClient client{ClientSettings, system};
    LoopbackPeer peer(PeerScript().reset());
    connectChannel(client, "127.0.0.1", peer.portText());
    if (!system.waitForEnd() || failureOf([&] { receiveLine(client); }) != ResetByPeer)
        return "";
    const std::string failure = failureOf([&] { sendLine(client, "into the void"); });
    return client.state() == ConnectionState::Closed ? failure : "left open: " + failure;
}

// Straight through the seam, where the kernel answers EPIPE: the socket's own sending side shut
// down, or the peer's reset read past the seam, which then cannot know of it.
std::string sendThroughTheSeam(SystemCalls& system, bool resetReadElsewhere)
{
    LoopbackListener listener;
    SocketHandle socket = InvalidSocket;
    if (system.socket(socket) != 0)
        return "";
    std::string outcome;
    int connected = system.connect(socket, Loopback, listener.port(), Blocking::Wait);
    // Armed, the connect does not wait in the kernel: it goes on there, as an interrupted one does.
    if (connected == 10004) {
        bool ready = false;
        int pending = -1;
        if (system.poll(socket, Readiness::Writable, 5000, ready) == 0 && ready && system.pendingError(socket, pending) == 0)
            connected = pending;
    }
    if (connected == 0) {
        TestSocket accepted = listener.accept();
        bool ready = resetReadElsewhere;
        if (resetReadElsewhere) {
            accepted.reset();
            pollfd entry{static_cast<int>(socket), POLLIN, 0};
            char byte = 0;
            ready = ::poll(&entry, 1, 5000) == 1 && ::recv(static_cast<int>(socket), &byte, 1, 0) < 0;
        } else {
            ready = system.shutdown(socket) == 0;
        }
        std::size_t sent = 0;
        if (ready)
            outcome = "Socket Error # " + std::to_string(system.send(socket, "x", 1, Blocking::Wait, sent));
    }
    system.close(socket);
    return outcome;
}

const DeadSendCase DeadSends[] = {
    {"ReceiveMetThePeersReset", false, sendAfterAReceiveMetTheReset, ResetByPeer},
    {"ReceiveMetThePeersReset", true, sendAfterAReceiveMetTheReset, ResetByPeer},
    {"SendingSideShutDown", false, [](SystemCalls& s) { return sendThroughTheSeam(s, false); },
     "Socket Error # 10058"},
    {"SendingSideShutDown", true, [](SystemCalls& s) { return sendThroughTheSeam(s, false); },
     "Socket Error # 10058"},
    {"ResetReadPastTheSeam", false, [](SystemCalls& s) { return sendThroughTheSeam(s, true); },
     "Socket Error # 10058"},
    {"ResetReadPastTheSeam", true, [](SystemCalls& s) { return sendThroughTheSeam(s, true); },
     "Socket Error # 10058"},
};

class DeadSend : public testing::TestWithParam<DeadSendCase> {};

// SIGPIPE is held back, so that one raised shows as pending instead of ending the test.
TEST_P(DeadSend, failsWithoutRaisingSigpipe)
{
    const DeadSendCase& c = GetParam();
    ASSERT_TRUE(sigpipeAtDefault());
    std::optional<SessionEnding> ending;
    if (c.armed)
        ending.emplace();
    SigpipeHeld held;
    ASSERT_FALSE(held.taken());
    const std::string failure = c.send(SystemCalls::system());
    EXPECT_FALSE(held.taken()) << "the send raised SIGPIPE";
    EXPECT_EQ(failure, c.failure) << escaped(failure);
}

INSTANTIATE_TEST_SUITE_P(Table, DeadSend, testing::ValuesIn(DeadSends),
                         [](const testing::TestParamInfo<DeadSendCase>& row) {
                             return row.param.name + (row.param.armed ? "Armed" : "");
                         });

} // namespace
