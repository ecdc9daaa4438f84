// Sending and receiving lines against loopback peers: framing, the line limit, the timeout and every failure.
#include "clientsettings.h"
#include "encoding.h"
#include "errors.h"
#include "escaped.h"
#include "failureof.h"
#include "loopbackpeer.h"
#include "operations.h"
#include "scriptedsystemcalls.h"
#include "tcpclient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Drives a client through connect, send, receive and disconnect against a scripted loopback peer,
// and compares the failure text, the connection state and the bytes left in the buffer. Received
// bytes pass from the socket into the client's receive buffer, where ReadLn cuts off a line;
// receiveLine then trims it and passes over blank ones. The scripted system calls sit between
// client and socket, where they count calls and fail chosen ones. Where a result depends on what
// has arrived, a test first waits for those bytes or for the end of the stream.
constexpr const char* ReadTimeout = "Read Timeout";
constexpr const char* ClosedGracefully = "Connection Closed Gracefully.";
constexpr const char* NotConnected = "Not Connected";
constexpr const char* MaxLineLength = "Max line length exceeded.";
constexpr const char* ResetByPeer = "Socket Error # 10054\r\nConnection reset by peer.";

// Gives each test a new client and new call counters. A peer made from several scripts plays the
// next one for each further connect, which is how the reconnecting tests get a second connection.
class Exchange : public testing::Test {
protected:
    void connectTo(const LoopbackPeer& peer) { connectChannel(client, "127.0.0.1", peer.portText()); }

    // Receives again while the receive times out, as a user pressing the button would.
    std::string receiveAfterTimeouts()
    {
        // The bound keeps a line that never comes from hanging the test. A timeout takes at least
        // 100 ms, so thirty of them allow three seconds or more.
        for (int attempt = 0; attempt < 30; ++attempt) {
            std::string line;
            const std::string failure = failureOf([&] { line = receiveLine(client); });
            if (failure.empty())
                return line;
            // Any other failure goes back as text, so the caller's comparison shows it instead of
            // the loop hiding it.
            if (failure != ReadTimeout)
                return "failed: " + failure;
        }
        return "failed: only timeouts";
    }

    // Declared before the client, which is constructed with it: members are destroyed in reverse
    // order, so the calls outlive the client that uses them.
    ScriptedSystemCalls system; // counts every call; resolves no name
    TIdTCPClient client{ClientSettings, system};
};

TEST_F(Exchange, bufferedLinesAreDeliveredWithoutTouchingTheNetwork)
{
    LoopbackPeer peer(PeerScript().send("one\r\ntwo\r\nthree\r\n").waitForEnd());
    connectTo(peer);
    // 5 + 5 + 7 bytes. With all three lines waiting, a single read can take them; without the wait
    // the count of reads would depend on timing.
    ASSERT_TRUE(system.waitForArrival(17));
    EXPECT_EQ(receiveLine(client), "one");
    EXPECT_EQ(system.calls(Call::Recv), 1);
    // The two receives that follow must leave this total unchanged, so they may not even poll the
    // socket.
    const int calls = system.totalCalls();
    EXPECT_EQ(receiveLine(client), "two");
    EXPECT_EQ(receiveLine(client), "three");
    EXPECT_EQ(system.totalCalls(), calls);
    // With the buffer used up, the client turns to the socket again and meets silence.
    EXPECT_EQ(failureOf([&] { receiveLine(client); }), ReadTimeout);
}

// The socket is read in pieces of at most 32768 bytes, however much is waiting.
TEST_F(Exchange, readsAtMost32768BytesAtATime)
{
    // 40 bytes on the wire, so the 3000 copies make 120000 bytes, several times what one read may
    // take.
    const std::string line = std::string(38, 'x') + "\r\n";
    std::string lines;
    for (int i = 0; i < 3000; ++i)
        lines += line;
    LoopbackPeer peer(PeerScript().send(lines).waitForEnd());
    connectTo(peer);
    ASSERT_TRUE(peer.waitForReceived(0, 0));
    // More than one read takes, so that a larger read would show.
    ASSERT_TRUE(system.waitForArrival(32768 + line.size()));
    EXPECT_EQ(receiveLine(client), line.substr(0, 38));
    EXPECT_EQ(system.largestRecvLength, 32768u);
    EXPECT_EQ(system.calls(Call::Recv), 1);
    // One read brought at most 32768 bytes and one line of 40 has been taken out, which leaves at
    // most 32728.
    EXPECT_LE(client.receiveBuffer().size(), 32768u - line.size());
    std::size_t delivered = 1;
    // Stops at the first line that differs, so the count tells how far the lines came through
    // intact, including those cut in two by the end of a read.
    while (delivered < 3000 && receiveLine(client) == line.substr(0, 38))
        ++delivered;
    EXPECT_EQ(delivered, 3000u);
    EXPECT_EQ(system.largestRecvLength, 32768u);
    // 120000 / 32768 is about 3.7, so three reads cannot be enough.
    EXPECT_GE(system.calls(Call::Recv), 4); // 120000 bytes
}

TEST_F(Exchange, lineSplitByALongPauseTimesOutThenArrivesWhole)
{
    // The pause is well over the read timeout of about 100 ms, so the first receive gives up
    // between the two halves.
    LoopbackPeer peer(PeerScript().send("hel").pause(300ms).send("lo\r\n").waitForEnd());
    connectTo(peer);
    EXPECT_EQ(failureOf([&] { receiveLine(client); }), ReadTimeout);
    EXPECT_EQ(client.state(), ConnectionState::Open);
    // A timeout consumes nothing. The start of the line waits here and the next receive goes on
    // from it; if it were dropped, "lo" would arrive alone.
    EXPECT_EQ(client.receiveBuffer().view(), "hel");
    EXPECT_EQ(receiveAfterTimeouts(), "hello");
    EXPECT_TRUE(client.receiveBuffer().empty());
}

TEST_F(Exchange, lineSplitByAShortPauseIsOneReceive)
{
    // Here the pause is shorter than the read timeout, so the same receive waits on and joins the
    // two halves.
    LoopbackPeer peer(PeerScript().send("hel").pause(30ms).send("lo\r\n").waitForEnd());
    connectTo(peer);
    EXPECT_EQ(receiveLine(client), "hello");
}

// The timeout is for silence, not for the whole receive.
TEST_F(Exchange, dataThatKeepsComingHasNoOverallTimeLimit)
{
    // Eight pieces 40 ms apart take about 320 ms, three times the read timeout, though no single
    // gap reaches it.
    PeerScript script;
    for (int piece = 0; piece < 8; ++piece)
        script.send("d").pause(40ms);
    LoopbackPeer peer(script.send("\r\n").waitForEnd());
    connectTo(peer);
    const auto start = Clock::now();
    EXPECT_EQ(receiveLine(client), "dddddddd");
    // Less than the full 320 ms, because the peer may have begun sending before the clock was
    // started.
    EXPECT_GE(Clock::now() - start, 250ms);
}

TEST_F(Exchange, silenceFailsAfterNoLessThanTheReadTimeout)
{
    LoopbackPeer peer(PeerScript().waitForEnd());
    connectTo(peer);
    // Repeated to show that a timeout leaves nothing behind: the next receive waits its whole time
    // again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto start = Clock::now();
        EXPECT_EQ(failureOf([&] { receiveLine(client); }), ReadTimeout);
        const auto elapsed = Clock::now() - start;
        EXPECT_GE(elapsed, 100ms);
        // A generous upper bound, so that a busy machine does not fail the test.
        EXPECT_LT(elapsed, 2s);
    }
    EXPECT_EQ(client.state(), ConnectionState::Open);
}

TEST_F(Exchange, interruptedWaitStillWaitsTheWholeTimeout)
{
    // The first three polls report an interruption. It may neither fail the receive nor count as
    // the end of the wait, so the 100 ms must still pass.
    system.fail(Call::Poll, wsa::Interrupted, 3);
    LoopbackPeer peer(PeerScript().waitForEnd());
    connectTo(peer);
    const auto start = Clock::now();
    EXPECT_EQ(failureOf([&] { receiveLine(client); }), ReadTimeout);
    EXPECT_GE(Clock::now() - start, 100ms);
    EXPECT_EQ(client.state(), ConnectionState::Open);
}

TEST_F(Exchange, interruptedReadIsResumed)
{
    LoopbackPeer peer(PeerScript().send("line\r\n").waitForEnd());
    connectTo(peer);
    system.fail(Call::Recv, wsa::Interrupted, 3);
    EXPECT_EQ(receiveLine(client), "line");
    // Three interrupted reads and the one that brings the line.
    EXPECT_EQ(system.calls(Call::Recv), 4);
}

struct LineCase {
    std::string name;
    std::string wire; // one line as the peer sends it
    std::string raw;  // what a line read returns
    std::string shown; // what a receive returns
};

void PrintTo(const LineCase& c, std::ostream* out)
{
    *out << '"' << escaped(c.wire) << "\" -> \"" << escaped(c.shown) << '"';
}

class LineFormat : public Exchange, public testing::WithParamInterface<LineCase> {};

// ReadLn shows the line before trimming, receiveLine after it. A row whose shown text were empty
// would not work here, as receiveLine passes over blank lines.
TEST_P(LineFormat, removesTheLineFeedAndOneCarriageReturnThenTrims)
{
    const LineCase& c = GetParam();
    // Three copies in one burst: the first read from the socket, the others already buffered.
    LoopbackPeer peer(PeerScript().send(c.wire + c.wire + c.wire).waitForEnd());
    connectTo(peer);
    EXPECT_EQ(client.ReadLn(), c.raw);
    EXPECT_EQ(client.ReadLn(), c.raw);
    EXPECT_EQ(receiveLine(client), c.shown);
}

// For "A\r\r\n" the line feed and one carriage return go with the line end, which leaves "A\r";
// trimming then removes the other as a control character. Trimming takes bytes up to the space and
// keeps 0x7F, 0xA0 and 0xFF, so bytes must be compared as unsigned: as signed chars the last two
// would be below the space. The s suffix keeps the NUL inside its literal.
INSTANTIATE_TEST_SUITE_P(Table, LineFormat, testing::Values(
    LineCase{"CrLf", "OK\r\n", "OK", "OK"},
    LineCase{"LfAlone", "OK\n", "OK", "OK"},
    LineCase{"BlanksTrimmed", "  OK\t\r\n", "  OK\t", "OK"},
    LineCase{"InnerCrKept", "A\rB\n", "A\rB", "A\rB"},
    LineCase{"SecondCrTrimmed", "A\r\r\n", "A\r", "A"},
    LineCase{"ControlCharactersTrimmed", "\x01 x \x1F\r\n", "\x01 x \x1F", "x"},
    LineCase{"Windows1252LetterKept", "caf\xE9\r\n", "caf\xE9", "caf\xE9"},
    LineCase{"NoBreakSpaceDelAndFfKept", "\xA0\x7F\xFF\r\n", "\xA0\x7F\xFF", "\xA0\x7F\xFF"},
    LineCase{"NulKept", "a\0b\r\n"s, "a\0b"s, "a\0b"s}),
    [](const testing::TestParamInfo<LineCase>& row) { return row.param.name; });

TEST_F(Exchange, blankLinesAreConsumedThenTheReceiveTimesOut)
{
    // Six lines that are blank once trimmed, with each kind of line end. The pause after them
    // outlasts the read timeout, so the receive fails although data did arrive.
    LoopbackPeer peer(PeerScript().send("\r\n  \r\n\t\r\n\r\r\n\n \x01\n").pause(300ms).send("next\r\n").waitForEnd());
    connectTo(peer);
    EXPECT_EQ(failureOf([&] { receiveLine(client); }), ReadTimeout);
    // Blank lines are used up even though the receive that passed over them failed.
    EXPECT_TRUE(client.receiveBuffer().empty());
    EXPECT_EQ(receiveAfterTimeouts(), "next");
}

struct LengthCase {
    std::string name;
    // All that comes before the line feed, a carriage return included; the test adds the line
    // feed.
    std::string beforeLineFeed;
    bool delivered;
};

// Prints the size and the last two bytes in place of some 16 KB. A row shorter than two bytes
// would make substr throw.
void PrintTo(const LengthCase& c, std::ostream* out)
{
    *out << c.beforeLineFeed.size() << " bytes ending " << escaped(c.beforeLineFeed.substr(c.beforeLineFeed.size() - 2));
}

class LineLength : public Exchange, public testing::WithParamInterface<LengthCase> {};

// A carriage return counts towards the limit although it is not delivered: 16383 letters and a CR
// make 16384 and pass, 16384 letters and a CR make 16385 and are refused.
TEST_P(LineLength, atMost16384BytesMayPrecedeTheLineFeed)
{
    const LengthCase& c = GetParam();
    LoopbackPeer peer(PeerScript().send(c.beforeLineFeed + "\n").waitForEnd());
    connectTo(peer);
    // Waits for the line feed too, so the limit is tried on a finished line.
    ASSERT_TRUE(system.waitForArrival(c.beforeLineFeed.size() + 1));
    if (c.delivered) {
        std::string line = c.beforeLineFeed;
        if (line.back() == '\r')
            line.pop_back();
        // EXPECT_TRUE keeps two 16 KB strings out of the output when the lines differ.
        EXPECT_TRUE(client.ReadLn() == line);
    } else {
        EXPECT_EQ(failureOf([&] { client.ReadLn(); }), MaxLineLength);
        // A refused line stays in the buffer with its line feed: 16385 + 1 bytes.
        EXPECT_EQ(client.receiveBuffer().size(), c.beforeLineFeed.size() + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LineLength, testing::Values(
    LengthCase{"Of16384BytesIsDelivered", std::string(16384, 'x'), true},
    LengthCase{"Of16383BytesAndCrIsDelivered", std::string(16383, 'x') + "\r", true},
    LengthCase{"Of16385BytesIsRefused", std::string(16385, 'x'), false},
    LengthCase{"Of16384BytesAndCrIsRefused", std::string(16384, 'x') + "\r", false}),
    [](const testing::TestParamInfo<LengthCase>& row) { return row.param.name; });

TEST_F(Exchange, overlongLineKeepsFailingUntilReconnected)
{
    // 16385 bytes, a line feed and a 7-byte line that is never reached, as the overlong one stays
    // in front of it.
    const std::string bytes = std::string(16385, 'z') + "\nafter\r\n";
    LoopbackPeer peer({PeerScript().send(bytes).waitForEnd(), PeerScript().send("fresh\r\n").waitForEnd()});
    connectTo(peer);
    ASSERT_TRUE(system.waitForArrival(bytes.size()));
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_EQ(failureOf([&] { receiveLine(client); }), MaxLineLength);
        EXPECT_EQ(client.receiveBuffer().size(), bytes.size());
        EXPECT_EQ(client.state(), ConnectionState::Open);
    }
    disconnectChannel(client);
    // Disconnecting keeps the buffer, so the failure is still the length and not "Not Connected".
    // The connect below is what clears it; otherwise "fresh" would queue behind the old bytes.
    EXPECT_EQ(failureOf([&] { receiveLine(client); }), MaxLineLength);
    connectTo(peer);
    // The peer's new connection may take longer than one wait to send on a busy machine.
    EXPECT_EQ(receiveAfterTimeouts(), "fresh");
}

// Without a line feed the line could still be growing, yet one byte over the limit is enough to
// refuse it: the failure is the length, not a timeout. The bytes stay, so the second receive fails
// alike.
TEST_F(Exchange, unfinishedLineOverTheLimitFailsWithoutWaiting)
{
    LoopbackPeer peer(PeerScript().send(std::string(16385, 'u')).waitForEnd());
    connectTo(peer);
    EXPECT_EQ(failureOf([&] { receiveLine(client); }), MaxLineLength);
    EXPECT_EQ(failureOf([&] { receiveLine(client); }), MaxLineLength);
    EXPECT_EQ(client.receiveBuffer().size(), 16385u);
    EXPECT_EQ(client.state(), ConnectionState::Open);
}

// Exactly at the limit the line may still be ended by its line feed, so the receive waits and
// times out instead of refusing it.
TEST_F(Exchange, unfinishedLineAtTheLimitWaitsForItsLineFeed)
{
    const std::string line(16384, 'u');
    LoopbackPeer peer(PeerScript().send(line).pause(300ms).send("\n").waitForEnd());
    connectTo(peer);
    EXPECT_EQ(failureOf([&] { receiveLine(client); }), ReadTimeout);
    EXPECT_TRUE(receiveAfterTimeouts() == line);
}

TEST_F(Exchange, peerClosingAfterAnUnfinishedLineClosesGracefully)
{
    LoopbackPeer peer({PeerScript().send("ab").close(), PeerScript().send("again\r\n").waitForEnd()});
    connectTo(peer);
    EXPECT_EQ(failureOf([&] { receiveLine(client); }), ClosedGracefully);
    EXPECT_EQ(client.state(), ConnectionState::Closed);
    // The unfinished line is not delivered as if it were complete, but it stays in the buffer
    // until the next connect. If it outlived that, the last receive would give "abagain".
    EXPECT_EQ(client.receiveBuffer().view(), "ab");
    EXPECT_EQ(failureOf([&] { receiveLine(client); }), ClosedGracefully);
    EXPECT_EQ(failureOf([&] { sendLine(client, "x"); }), ClosedGracefully);
    // Found closed, the channel connects again without a disconnect.
    connectTo(peer);
    EXPECT_EQ(receiveLine(client), "again");
}

// The end of the stream may arrive together with the lines; it must not overtake them.
TEST_F(Exchange, twoLinesThenCloseDeliverBothThenFail)
{
    LoopbackPeer peer(PeerScript().send("one\r\ntwo\r\n").close());
    connectTo(peer);
    EXPECT_EQ(receiveLine(client), "one");
    EXPECT_EQ(receiveLine(client), "two");
    EXPECT_EQ(failureOf([&] { receiveLine(client); }), ClosedGracefully);
    EXPECT_EQ(client.state(), ConnectionState::Closed);
}

// What the receives find after the peer's reset, and the connect and the send after them.
struct ResetOutcome {
    std::string firstReceive;
    std::string secondReceive;
    ConnectionState state; // after both receives
    std::string reconnect; // the failure of a connect right after; empty: it connects
    std::string send;      // the failure of a send after a receive has met the reset
};

// Windows' recv fails with 10054 (Linux's with ECONNRESET, the same code through the seam), and
// the channel stays Open. Windows goes on reporting the reset to every receive and send until
// the socket is closed; Linux reports it once, then the end of the stream, and the seam
// reports the reset again in its place. Wine 8's recv returns 0 at once, the end of the
// stream, so under Wine the channel finds the connection closed gracefully and may connect
// again at once.
const PerSystem<ResetOutcome> AfterAReset{
    .posix = {ResetByPeer, ResetByPeer, ConnectionState::Open, "Already connected.", ResetByPeer},
    .windows = {ResetByPeer, ResetByPeer, ConnectionState::Open, "Already connected.", ResetByPeer},
    .wine = {ClosedGracefully, ClosedGracefully, ConnectionState::Closed, "", ClosedGracefully},
};

TEST_F(Exchange, resetSeenByAReceiveLeavesTheChannelOpen)
{
    const ResetOutcome& expected = AfterAReset.here();
    LoopbackPeer peer(PeerScript().reset());
    connectTo(peer);
    // Waits until the reset has arrived, so the receive meets it at once and not a timeout.
    ASSERT_TRUE(system.waitForEnd());
    EXPECT_EQ(failureOf([&] { receiveLine(client); }), expected.firstReceive);
    EXPECT_EQ(failureOf([&] { receiveLine(client); }), expected.secondReceive);
    EXPECT_EQ(client.state(), expected.state);
    // An Open channel refuses to connect, so after a reset met by a receive the user has to
    // disconnect first. Under Wine the channel is already Closed and this connect succeeds.
    EXPECT_EQ(failureOf([&] { connectTo(peer); }), expected.reconnect);
    disconnectChannel(client);
    EXPECT_EQ(client.state(), ConnectionState::Idle);
    EXPECT_EQ(system.openSockets(), 0u);
}

// A send after a receive has met the reset fails as a send that meets it does: the channel is
// Closed and connects again without a disconnect.
TEST_F(Exchange, sendAfterAReceiveMetTheResetLeavesTheChannelClosed)
{
    const ResetOutcome& expected = AfterAReset.here();
    // The second script serves the new connection and waits for "again" and its CR LF, 7 bytes.
    LoopbackPeer peer({PeerScript().reset(), PeerScript().waitForBytes(7)});
    connectTo(peer);
    ASSERT_TRUE(system.waitForEnd());
    EXPECT_EQ(failureOf([&] { receiveLine(client); }), expected.firstReceive);
    EXPECT_EQ(failureOf([&] { sendLine(client, "lost"); }), expected.send);
    EXPECT_EQ(client.state(), ConnectionState::Closed);
    EXPECT_EQ(system.openSockets(), 0u);
    connectTo(peer);
    sendLine(client, "again");
    EXPECT_TRUE(peer.waitForReceived(1, 7));
    EXPECT_EQ(peer.connection(1).received, "again\r\n");
}

TEST_F(Exchange, sendHittingAResetLeavesTheChannelClosed)
{
    LoopbackPeer peer({PeerScript().reset(), PeerScript().waitForBytes(7)});
    connectTo(peer);
    ASSERT_TRUE(system.waitForEnd());
    // No receive has met the reset before this send, and the outcome expected is the same on every
    // system, so no per-system table is needed.
    EXPECT_EQ(failureOf([&] { sendLine(client, "lost"); }), ResetByPeer);
    EXPECT_EQ(client.state(), ConnectionState::Closed);
    EXPECT_EQ(system.openSockets(), 0u);
    // The socket's own error is reported once; after that the client is known to be Closed and
    // says so.
    EXPECT_EQ(failureOf([&] { sendLine(client, "lost"); }), ClosedGracefully);
    connectTo(peer);
    sendLine(client, "again");
    EXPECT_TRUE(peer.waitForReceived(1, 7));
    EXPECT_EQ(peer.connection(1).received, "again\r\n");
}

TEST_F(Exchange, bufferedLinesOutliveAConnectionFoundClosed)
{
    LoopbackPeer peer(PeerScript().send("one\r\ntwo\r\n").pause(30ms).reset());
    connectTo(peer);
    // Waits for both lines, 10 bytes, so that the first receive moves them out of the socket into
    // the client's buffer, where the reset cannot reach them.
    ASSERT_TRUE(system.waitForArrival(10));
    EXPECT_EQ(receiveLine(client), "one");
    ASSERT_TRUE(system.waitForEnd());
    EXPECT_EQ(failureOf([&] { sendLine(client, "x"); }), ResetByPeer);
    EXPECT_EQ(client.state(), ConnectionState::Closed);
    // Buffered lines come first, whatever the state; the closed connection is reported once they
    // are used up.
    EXPECT_EQ(receiveLine(client), "two");
    EXPECT_EQ(failureOf([&] { receiveLine(client); }), ClosedGracefully);
}

TEST_F(Exchange, receiveAfterDisconnectDeliversBufferedLinesThenNotConnected)
{
    // After "one" the buffer holds a whole line, two blank ones and an unfinished one.
    const std::string bytes = "one\r\ntwo\r\n\r\n  \r\nthree";
    LoopbackPeer peer(PeerScript().send(bytes).waitForEnd());
    connectTo(peer);
    ASSERT_TRUE(system.waitForArrival(bytes.size()));
    EXPECT_EQ(receiveLine(client), "one");
    disconnectChannel(client);
    EXPECT_EQ(receiveLine(client), "two");
    // The blank lines are passed over, "three" has no line feed, and there is no connection to
    // wait on. After a disconnect the state is Idle, so the text differs from that of a connection
    // found closed.
    EXPECT_EQ(failureOf([&] { receiveLine(client); }), NotConnected);
    EXPECT_EQ(client.receiveBuffer().view(), "three");
    EXPECT_EQ(failureOf([&] { sendLine(client, "x"); }), NotConnected);
    EXPECT_EQ(client.state(), ConnectionState::Idle);
}

struct SendCase {
    std::string name;
    std::string text;
    std::string wire;
};

void PrintTo(const SendCase& c, std::ostream* out)
{
    *out << '"' << escaped(c.text) << '"';
}

class SendBytes : public Exchange, public testing::WithParamInterface<SendCase> {};

// The disconnect gives the peer its end of stream, and the comparison waits until the peer is
// done, so bytes sent beyond the expected ones would show as well.
TEST_P(SendBytes, areTheTextUnchangedThenCrLf)
{
    const SendCase& c = GetParam();
    LoopbackPeer peer(PeerScript().waitForEnd());
    connectTo(peer);
    sendLine(client, c.text);
    disconnectChannel(client);
    ASSERT_TRUE(peer.waitUntilDone());
    EXPECT_EQ(peer.connection(0).received, c.wire);
}

// Nothing is trimmed, escaped or refused on the way out, unlike on the way in: an inner line feed
// goes out as it is, and the peer would see two lines.
INSTANTIATE_TEST_SUITE_P(Table, SendBytes, testing::Values(
    SendCase{"Windows1252Text", "Texte \xE0 envoyer", "Texte \xE0 envoyer\r\n"},
    SendCase{"EmptyText", "", "\r\n"},
    SendCase{"BlanksKept", "  padded\t ", "  padded\t \r\n"},
    SendCase{"InnerCrAndLfKept", "a\rb\nc", "a\rb\nc\r\n"},
    SendCase{"HighBytesKept", "\x80\x81\xFF", "\x80\x81\xFF\r\n"},
    SendCase{"NulKept", "nul\0inside"s, "nul\0inside\r\n"s}),
    [](const testing::TestParamInfo<SendCase>& row) { return row.param.name; });

TEST_F(Exchange, sendBoxTextIsFifteenBytesAndCrLf)
{
    // 15 + 2 bytes: in Windows-1252 the "à" is the single byte 0xE0, where UTF-8 would take two
    // and make 18.
    LoopbackPeer peer(PeerScript().waitForBytes(17));
    connectTo(peer);
    sendLine(client, encodeWindows1252(u"Texte à envoyer"));
    ASSERT_TRUE(peer.waitUntilDone());
    EXPECT_EQ(peer.connection(0).received, "Texte \xE0 envoyer\r\n");
}

// Encoding happens while the argument is made, before sendLine is entered, so not even "abc" or a
// line break leaves and the connection stays usable.
TEST_F(Exchange, unencodableTextSendsNothing)
{
    LoopbackPeer peer(PeerScript().waitForEnd());
    connectTo(peer);
    const std::string failure = failureOf([&] { sendLine(client, encodeWindows1252(u"abc中")); });
    EXPECT_NE(failure.find("U+4E2D"), std::string::npos) << failure;
    EXPECT_EQ(client.state(), ConnectionState::Open);
    disconnectChannel(client);
    ASSERT_TRUE(peer.waitUntilDone());
    EXPECT_EQ(peer.connection(0).received, "");
}

// Repeatable bytes from a fixed start, so a lost, doubled or swapped piece shows. Two calls begin
// alike: a shorter result is the beginning of a longer one.
std::string patternBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    for (char& byte : bytes) {
        // Unsigned arithmetic wraps at 32 bits, which is well defined and part of the sequence.
        state = state * 1103515245u + 12345u;
        // Gives 0x20 to 0xFF. For the first byte the state is 3554416254, its upper half 54236,
        // the remainder by 224 is 28, and 28 + 32 is 60, the character "<".
        byte = static_cast<char>(0x20 + (state >> 16) % 0xE0); // no CR or LF
    }
    return bytes;
}

TEST_F(Exchange, bigLineReachesASlowReaderByteExact)
{
    // 8 MiB, so with a slow reader the send has to wait for room, perhaps many times, and go on
    // from the right byte.
    const std::string text = patternBytes(8u << 20);
    LoopbackPeer peer(PeerScript().readSlowly(text.size() + 2));
    connectTo(peer);
    sendLine(client, text);
    ASSERT_TRUE(peer.waitUntilDone(30s));
    const std::string received = peer.connection(0).received;
    EXPECT_EQ(received.size(), text.size() + 2);
    EXPECT_TRUE(received == text + "\r\n");
}

// Around the length up to which a line leaves in one write, and far past it.
TEST_F(Exchange, linesOfEveryLengthArriveByteExactAndInOrder)
{
    std::string wire;
    std::vector<std::string> texts;
    // With CR LF added, 16382 makes exactly 16384 bytes and 16383 is one past it.
    for (const std::size_t length : {16380u, 16381u, 16382u, 16383u, 16384u, 16385u, 40000u}) {
        texts.push_back(patternBytes(length));
        wire += texts.back() + "\r\n";
    }
    LoopbackPeer peer(PeerScript().waitForBytes(wire.size()));
    connectTo(peer);
    for (const std::string& text : texts)
        sendLine(client, text);
    ASSERT_TRUE(peer.waitUntilDone());
    EXPECT_TRUE(peer.connection(0).received == wire);
}

TEST_F(Exchange, partialWritesAreResumedUntilEveryByteIsTaken)
{
    // Caps what one write takes. 65536 + 2 bytes in pieces of 1000 need at least 66 writes, the
    // number checked at the end.
    system.maxSendLength = 1000;
    const std::string text = patternBytes(64 * 1024);
    LoopbackPeer peer(PeerScript().waitForBytes(text.size() + 2));
    connectTo(peer);
    sendLine(client, text);
    ASSERT_TRUE(peer.waitUntilDone());
    EXPECT_TRUE(peer.connection(0).received == text + "\r\n");
    EXPECT_GE(system.calls(Call::Send), 66);
}

TEST_F(Exchange, interruptedWriteIsResumedWithoutDuplicates)
{
    system.fail(Call::Send, wsa::Interrupted, 3);
    LoopbackPeer peer(PeerScript().waitForEnd());
    connectTo(peer);
    sendLine(client, "once");
    // Three interrupted writes and one that takes the line. An interrupted write took no bytes, so
    // repeating it must not send any of them twice.
    EXPECT_EQ(system.calls(Call::Send), 4);
    disconnectChannel(client);
    ASSERT_TRUE(peer.waitUntilDone());
    EXPECT_EQ(peer.connection(0).received, "once\r\n");
}

struct ReadFailureCase {
    std::string name;
    int error;
    bool unfinishedLine; // "abc" already buffered when the read fails
    std::string message;
    ConnectionState after;
};

void PrintTo(const ReadFailureCase& c, std::ostream* out)
{
    *out << "code " << c.error << (c.unfinishedLine ? " after abc" : "") << " -> " << escaped(c.message);
}

class ReadFailure : public Exchange, public testing::WithParamInterface<ReadFailureCase> {};

// A read failure that leaves the channel Open must lose no bytes: the receives after it still put
// "abcdef" together. One that closes it must also free the socket, and later receives report the
// closed connection.
TEST_P(ReadFailure, hasItsMessageAndLeavesItsState)
{
    const ReadFailureCase& c = GetParam();
    LoopbackPeer peer(PeerScript().send("abc").pause(50ms).send("def\r\n").waitForEnd());
    connectTo(peer);
    // Fails one read. The last argument lets one read through first, so "abc" is in the buffer by
    // then; with 0 the very first read fails.
    system.fail(Call::Recv, c.error, 1, c.unfinishedLine ? 1 : 0);
    EXPECT_EQ(failureOf([&] { receiveLine(client); }), c.message);
    EXPECT_EQ(client.state(), c.after);
    if (c.after == ConnectionState::Open) {
        EXPECT_EQ(receiveAfterTimeouts(), "abcdef");
    } else {
        EXPECT_EQ(system.openSockets(), 0u);
        EXPECT_EQ(failureOf([&] { receiveLine(client); }), ClosedGracefully);
    }
}

// For an abort or a shutdown the buffer decides the message: with an unfinished line it reads as a
// graceful close, without one it carries the code. Either way the channel is Closed. The other
// codes keep their own message and leave it Open, a reset included.
INSTANTIATE_TEST_SUITE_P(Table, ReadFailure, testing::Values(
    ReadFailureCase{"Aborted", wsa::ConnectionAborted, false, "Socket Error # 10053\r\nSoftware caused connection abort.", ConnectionState::Closed},
    ReadFailureCase{"AbortedAfterUnfinishedLine", wsa::ConnectionAborted, true, ClosedGracefully, ConnectionState::Closed},
    ReadFailureCase{"ShutDown", wsa::Shutdown, false, "Socket Error # 10058\r\nCannot send or receive after socket is closed.", ConnectionState::Closed},
    ReadFailureCase{"ShutDownAfterUnfinishedLine", wsa::Shutdown, true, ClosedGracefully, ConnectionState::Closed},
    ReadFailureCase{"NoBufferSpace", 10055, false, "Socket Error # 10055\r\nNo buffer space available.", ConnectionState::Open},
    ReadFailureCase{"TimedOutAfterUnfinishedLine", 10060, true, "Socket Error # 10060\r\nConnection timed out.", ConnectionState::Open},
    ReadFailureCase{"ResetAfterUnfinishedLine", wsa::ConnectionReset, true, ResetByPeer, ConnectionState::Open}),
    [](const testing::TestParamInfo<ReadFailureCase>& row) { return row.param.name; });

struct WriteFailureCase {
    std::string name;
    int error;
    std::string message;
    ConnectionState after;
};

void PrintTo(const WriteFailureCase& c, std::ostream* out)
{
    *out << "code " << c.error << " -> " << escaped(c.message);
}

class WriteFailure : public Exchange, public testing::WithParamInterface<WriteFailureCase> {};

// Shows whether a client can go on after a failed write. When it stays Open the next line goes out
// normally; when it is Closed the socket is gone and the next send fails without it.
TEST_P(WriteFailure, hasItsMessageAndLeavesItsState)
{
    const WriteFailureCase& c = GetParam();
    LoopbackPeer peer(PeerScript().waitForEnd());
    connectTo(peer);
    system.fail(Call::Send, c.error);
    EXPECT_EQ(failureOf([&] { sendLine(client, "first"); }), c.message);
    EXPECT_EQ(client.state(), c.after);
    if (c.after == ConnectionState::Open) {
        sendLine(client, "second");
        disconnectChannel(client);
        ASSERT_TRUE(peer.waitUntilDone());
        // "first" is not kept for a later attempt, so the peer receives the second line alone.
        EXPECT_EQ(peer.connection(0).received, "second\r\n");
    } else {
        EXPECT_EQ(system.openSockets(), 0u);
        EXPECT_EQ(failureOf([&] { sendLine(client, "second"); }), ClosedGracefully);
        // The peer sees the end of the stream without a disconnect here, because the failed send
        // already closed the socket.
        ASSERT_TRUE(peer.waitUntilDone());
        EXPECT_EQ(peer.connection(0).received, "");
    }
}

// A reset met by a write closes the channel, while the same code met by a read leaves it Open.
// Codes that do not say the connection has ended, such as 10055 and 10065, leave it Open as well.
INSTANTIATE_TEST_SUITE_P(Table, WriteFailure, testing::Values(
    WriteFailureCase{"ShutDown", wsa::Shutdown, "Socket Error # 10058\r\nCannot send or receive after socket is closed.", ConnectionState::Closed},
    WriteFailureCase{"Aborted", wsa::ConnectionAborted, "Socket Error # 10053\r\nSoftware caused connection abort.", ConnectionState::Closed},
    WriteFailureCase{"Reset", wsa::ConnectionReset, ResetByPeer, ConnectionState::Closed},
    WriteFailureCase{"NoBufferSpace", 10055, "Socket Error # 10055\r\nNo buffer space available.", ConnectionState::Open},
    WriteFailureCase{"NoRouteToHost", 10065, "Socket Error # 10065\r\nNo route to host.", ConnectionState::Open}),
    [](const testing::TestParamInfo<WriteFailureCase>& row) { return row.param.name; });

} // namespace
