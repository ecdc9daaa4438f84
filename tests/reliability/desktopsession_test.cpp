// The desktop program's signal handlers, in a child process each: the first signal of a kind
// ends the session, a second one of the same kind ends the process at once, and every peer
// still sees a FIN rather than a reset.
#include "childprocess.h"
#include "clientsettings.h"
#include "desktopsession.h"
#include "loopbackpeer.h"
#include "operations.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

namespace {

using Clock = std::chrono::steady_clock;

class SecondSignal : public testing::TestWithParam<int> {};

// Ctrl+C pressed twice, or a second SIGTERM while the program ends: the handler that took the
// first must still be there for the second, which the kernel would otherwise end with a reset
// of each connection that holds unread input.
TEST_P(SecondSignal, ofTheSameKindEndsTheProcessByItAndEveryPeerSeesAFin)
{
    const int number = GetParam();
    ForkedChild child([number](const ForkedChild::NextNumber& next) {
        int argc = 1;
        char name[] = "desktopsession_test";
        char* argv[] = {name, nullptr};
        // As a desktop starts the program: whoever started the test may ignore some of them.
        std::signal(number, SIG_DFL);
        QCoreApplication application(argc, argv);
        endEventLoopWhenTheSessionEnds(application);
        TIdTCPClient client(ClientSettings);
        connectChannel(client, "127.0.0.1", std::to_string(next()));
        // Once the line lies unread in the socket, where a plain close would reset.
        if (next() == 0)
            return 2;
        ::raise(number); // the first: the session ends, the event loop would end next
        ::raise(number); // the second: the process ends here
        return 3;
    });
    LoopbackPeer peer(PeerScript().send("never received\r\n"));
    child.hand(peer.port());
    const bool sent = peer.waitUntilDone();
    child.hand(1);
    const std::optional<int> status = child.waitForExit();
    ASSERT_TRUE(status) << "the child did not end";
    ASSERT_TRUE(sent) << "the child never connected";
    ASSERT_TRUE(WIFSIGNALED(*status)) << "exited with " << (WIFEXITED(*status) ? WEXITSTATUS(*status) : -1);
    EXPECT_EQ(WTERMSIG(*status), number);
    const PeerConnection seen = peer.waitUntilEnded(0);
    EXPECT_TRUE(seen.endOfStream);
    EXPECT_FALSE(seen.reset);
}

INSTANTIATE_TEST_SUITE_P(Signals, SecondSignal, testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const testing::TestParamInfo<int>& param) {
                             return param.param == SIGTERM ? "SIGTERM" : param.param == SIGHUP ? "SIGHUP" : "SIGINT";
                         });

} // namespace
