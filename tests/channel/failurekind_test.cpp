// Every place the channel fails gives its failure the kind a caller tells it by, and the text
// a failure and a received line show.
#include "clientsettings.h"
#include "encoding.h"
#include "errors.h"
#include "escaped.h"
#include "loopbackpeer.h"
#include "operations.h"
#include "presentation.h"
#include "scriptedsystemcalls.h"
#include "tcpclient.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

using namespace std::string_literals;

namespace {

// What a client, its seam and its peer are for one case.
struct Setting {
    // A receive waits for the peer's bytes or end as long as a loaded machine may need.
    Setting() { client.ReadTimeout = 10000; }

    // Members are built in this order and destroyed in reverse. The client is constructed with
    // this seam, so the seam must come first and outlive it; moving it below the client would hand
    // over an object not yet built.
    ScriptedSystemCalls system; // resolves no name
    TIdTCPClient client{ClientSettings, system};
    // Empty until a case needs a peer, since many cases fail before any connection or dial a port
    // of their own. Declared after the client, so it is destroyed before it.
    std::optional<LoopbackPeer> peer;
    std::optional<RefusingPort> refusing;

    // Starts the peer first, because the port to dial is known only from the peer itself. A fault
    // armed on the seam before this call can strike the connect; one armed after it strikes only
    // the operation that follows.
    void connectTo(PeerScript script)
    {
        peer.emplace(std::move(script));
        connectChannel(client, "127.0.0.1", peer->portText());
    }
};

struct KindCase {
    // Becomes the last part of the test's name, as in
    // ThrowSites/FailureKindOf.eachFailureCarriesItsKind/PeerCloses, so googletest needs it unique
    // and made of letters, digits or underscores.
    std::string name;
    std::function<void(Setting&)> failing; // prepares, then runs the operation that fails
    std::string message;
    FailureKind kind;
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// KindCase. Without it a row would be printed as the raw bytes of the struct.
void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

class FailureKindOf : public testing::TestWithParam<KindCase> {};

TEST_P(FailureKindOf, eachFailureCarriesItsKind)
{
    const KindCase& c = GetParam();
    // Built afresh for each row, so no armed fault, open connection or changed timeout carries
    // over into the next one.
    Setting setting;
    try {
        // An ASSERT_TRUE that fails inside a row's lambda leaves only the lambda. Control then
        // comes back here and the test also reports "no failure"; the first of the two reports is
        // the one to read. An exception that is not a ChannelError passes the catch below and
        // fails the test through googletest.
        c.failing(setting);
        FAIL() << "no failure";
    } catch (const ChannelError& failure) {
        EXPECT_EQ(escaped(std::string(failure.message())), escaped(c.message));
        EXPECT_EQ(failure.kind(), c.kind) << failureKindName(failure.kind()) << ", not " << failureKindName(c.kind);
    }
}

// Shared by two rows, so a refusal met directly and one learned after an interrupted connect must
// read the same.
const std::string Refused = "Socket Error # 10061\r\nConnection refused.";
// Already too long without a terminator. The two rows that use it each send 16386 bytes: one adds
// a line feed, the other one more x.
const std::string LongLine(16385, 'x');

// An interrupted connect goes on in the kernel and is waited for: the wait's failures.
void interruptedConnect(Setting& s)
{
    // The wait runs inside the connect below, so a case must arm its second fault before it calls
    // this function.
    s.system.fail(Call::Connect, wsa::Interrupted);
    s.connectTo(PeerScript().waitForEnd());
}

// The rows show that the kind follows the operation, not the error code: 10038 from Poll is
// ConnectFailed during a connect and ConnectionFailed during a receive. Text without a
// Windows-1252 code is RefusedInput in a host or a sent line, but in a port it turns into '?' and
// fails as a bad integer with ConnectFailed.
INSTANTIATE_TEST_SUITE_P(ThrowSites, FailureKindOf, testing::Values(
    // Texts that cannot go on the wire.
    KindCase{"SendTextWithoutWindows1252Code", [](Setting&) { encodeWindows1252(u"a\u03A9"); },
             "The character U+03A9 has no Windows-1252 code and cannot be sent", FailureKind::RefusedInput},
    KindCase{"HostWithoutWindows1252Code", [](Setting& s) { connectChannel(s.client, u"h\u03A9st", u"1470"); },
             "The host text holds the character U+03A9, which has no Windows-1252 code; no connection was attempted",
             FailureKind::RefusedInput},
    // The port box, converted as the first step of a connect.
    KindCase{"PortNotAnInteger", [](Setting& s) { connectChannel(s.client, "127.0.0.1", "14x"); },
             "'14x' is not a valid integer value", FailureKind::ConnectFailed},
    KindCase{"PortTextWithoutWindows1252Code", [](Setting& s) { connectChannel(s.client, u"127.0.0.1", u"14\u03A9"); },
             "'14?' is not a valid integer value", FailureKind::ConnectFailed},
    KindCase{"PortOutOfRange", [](Setting& s) { connectChannel(s.client, "127.0.0.1", "70000"); },
             "Port '70000' (70000) is not between 0 and 65535", FailureKind::ConnectFailed},
    // The connect itself.
    KindCase{"AlreadyConnected",
             [](Setting& s) {
                 s.connectTo(PeerScript().waitForEnd());
                 // The connect before this must succeed; if it failed, its own message would not
                 // match the expected one.
                 s.client.Connect();
             },
             "Already connected.", FailureKind::ConnectFailed},
    KindCase{"NoSocket",
             [](Setting& s) {
                 // The code 10024 does not show in the expected message: a failed socket call has
                 // one fixed text.
                 s.system.fail(Call::Socket, 10024);
                 connectChannel(s.client, "127.0.0.1", "1470");
             },
             "Cannot allocate socket.", FailureKind::ConnectFailed},
    KindCase{"BindAddressInUse",
             [](Setting& s) {
                 // Address in use has a text of its own, while another bind error, such as 10013
                 // in the next row, is told by number and description.
                 s.system.fail(Call::Bind, wsa::AddressInUse);
                 connectChannel(s.client, "127.0.0.1", "1470");
             },
             "Could not bind socket. Address and port are already in use.", FailureKind::ConnectFailed},
    KindCase{"BindFails",
             [](Setting& s) {
                 s.system.fail(Call::Bind, 10013);
                 connectChannel(s.client, "127.0.0.1", "1470");
             },
             "Socket Error # 10013\r\nAccess denied.", FailureKind::ConnectFailed},
    KindCase{"HostNotFound", [](Setting& s) { connectChannel(s.client, "peer.invalid", "1470"); },
             "Socket Error # 11001\r\nHost not found.", FailureKind::ConnectFailed},
    KindCase{"ConnectionRefused",
             [](Setting& s) {
                 s.refusing.emplace();
                 connectChannel(s.client, "127.0.0.1", s.refusing->portText());
             },
             Refused, FailureKind::ConnectFailed},
    KindCase{"InterruptedConnectsWaitFails",
             [](Setting& s) {
                 s.system.fail(Call::Poll, 10038);
                 interruptedConnect(s);
             },
             "Socket Error # 10038\r\nSocket operation on non-socket.", FailureKind::ConnectFailed},
    KindCase{"InterruptedConnectsOutcomeUnread",
             [](Setting& s) {
                 // Here the wait succeeds and reading the outcome fails, so 10038 is the error of
                 // the reading. In the next row the reading works and what it yields, 10061, is
                 // the error of the connect.
                 s.system.fail(Call::PendingError, 10038);
                 interruptedConnect(s);
             },
             "Socket Error # 10038\r\nSocket operation on non-socket.", FailureKind::ConnectFailed},
    KindCase{"InterruptedConnectFailsInTheKernel",
             [](Setting& s) {
                 s.system.reportedSocketError = 10061;
                 interruptedConnect(s);
             },
             Refused, FailureKind::ConnectFailed},
    // No connection to use.
    KindCase{"SendWhileIdle", [](Setting& s) { sendLine(s.client, "x"); }, "Not Connected",
             FailureKind::ConnectionFailed},
    KindCase{"ReceiveWhileIdle", [](Setting& s) { receiveLine(s.client); }, "Not Connected",
             FailureKind::ConnectionFailed},
    KindCase{"SendAfterAFailedConnect",
             [](Setting& s) {
                 s.refusing.emplace();
                 try {
                     connectChannel(s.client, "127.0.0.1", s.refusing->portText());
                 } catch (const ChannelError&) {
                 }
                 // A failed connect does not put the client back to idle: the send now ends with
                 // "Connection Closed Gracefully.", where a client that never connected says "Not
                 // Connected".
                 sendLine(s.client, "x");
             },
             "Connection Closed Gracefully.", FailureKind::ConnectionFailed},
    // A send.
    KindCase{"SendFails",
             [](Setting& s) {
                 s.connectTo(PeerScript().waitForEnd());
                 s.system.fail(Call::Send, wsa::ConnectionReset);
                 sendLine(s.client, "x");
             },
             "Socket Error # 10054\r\nConnection reset by peer.", FailureKind::ConnectionFailed},
    // A receive.
    KindCase{"Silence",
             [](Setting& s) {
                 // Replaces the 10000 set by Setting, so the case need not sit through that wait
                 // while the peer stays silent.
                 s.client.ReadTimeout = 0;
                 s.connectTo(PeerScript().waitForEnd());
                 receiveLine(s.client);
             },
             "Read Timeout", FailureKind::ReadTimeout},
    KindCase{"LineOverTheLimit",
             [](Setting& s) {
                 s.connectTo(PeerScript().send(LongLine + "\n").waitForEnd());
                 // Waits for the x's and the line feed together. Otherwise the receive could meet
                 // the x's alone, and this would become the unfinished case below.
                 ASSERT_TRUE(s.system.waitForArrival(LongLine.size() + 1));
                 receiveLine(s.client);
             },
             "Max line length exceeded.", FailureKind::LineTooLong},
    KindCase{"UnfinishedLineOverTheLimit",
             [](Setting& s) {
                 s.connectTo(PeerScript().send(LongLine + "x").waitForEnd());
                 ASSERT_TRUE(s.system.waitForArrival(LongLine.size() + 1));
                 receiveLine(s.client);
             },
             "Max line length exceeded.", FailureKind::LineTooLong},
    KindCase{"WaitForDataFails",
             [](Setting& s) {
                 s.connectTo(PeerScript().waitForEnd());
                 s.system.fail(Call::Poll, 10038);
                 receiveLine(s.client);
             },
             "Socket Error # 10038\r\nSocket operation on non-socket.", FailureKind::ConnectionFailed},
    KindCase{"PeerCloses",
             [](Setting& s) {
                 s.connectTo(PeerScript().close());
                 receiveLine(s.client);
             },
             "Connection Closed Gracefully.", FailureKind::ConnectionFailed},
    KindCase{"ReceiveFails",
             [](Setting& s) {
                 s.connectTo(PeerScript().send("x").waitForEnd());
                 // With a byte already waiting, the receive gets past its wait for data and
                 // reaches the Recv that is made to fail.
                 ASSERT_TRUE(s.system.waitForArrival(1));
                 s.system.fail(Call::Recv, wsa::ConnectionReset);
                 receiveLine(s.client);
             },
             "Socket Error # 10054\r\nConnection reset by peer.", FailureKind::ConnectionFailed},
    KindCase{"ReceiveAbortedWithNothingUnfinished",
             [](Setting& s) {
                 s.connectTo(PeerScript().close());
                 ASSERT_TRUE(s.system.waitForEnd());
                 s.system.fail(Call::Recv, wsa::ConnectionAborted);
                 receiveLine(s.client);
             },
             "Socket Error # 10053\r\nSoftware caused connection abort.", FailureKind::ConnectionFailed},
    KindCase{"ReceiveAbortedAfterAnUnfinishedLine",
             [](Setting& s) {
                 s.connectTo(PeerScript().send("par").close());
                 ASSERT_TRUE(s.system.waitForArrival(3));
                 // The same abort as in the row above, but "par" has come without a line end, and
                 // the failure is then told as a graceful close instead of error 10053.
                 s.system.fail(Call::Recv, wsa::ConnectionAborted, 1, 1);
                 receiveLine(s.client);
             },
             "Connection Closed Gracefully.", FailureKind::ConnectionFailed}),
    [](const testing::TestParamInfo<KindCase>& row) { return row.param.name; });

// The text a failure shows, in the error box and on the command's standard error alike.
TEST(ShownFailureText, isTheWholeMessageWithItsClosingPeriod)
{
    struct Row {
        const char* name;
        std::function<void()> failing;
        std::u16string shown;
    };
    // A period is added only where the text ends in neither a period nor a line break. Some
    // literals are split because an escape takes the digits after it: "\0" joined to "70" would be
    // the single character \070, and "\xE9" would swallow the "ce" of "ception".
    const Row rows[] = {
        {"period added", [] { throw ChannelError(FailureKind::ConnectionFailed, "Not Connected"); }, u"Not Connected."},
        {"period kept", [] { throw ChannelError(FailureKind::ConnectFailed, "Already connected."); }, u"Already connected."},
        {"socket error, none after its line break", [] { throw SocketError(SocketStage::Connect, 10099); },
         u"Socket Error # 10099\r\n"},
        {"socket error", [] { throw SocketError(SocketStage::Exchange, 10054); },
         u"Socket Error # 10054\r\nConnection reset by peer."},
        // what() would end at the NUL the user typed.
        {"NUL inside", [] { throw ChannelError(FailureKind::ConnectFailed, "'14\0" "70' is not a valid integer value"s); },
         u"'14\0" "70' is not a valid integer value."s},
        {"Windows-1252 bytes", [] { throw ChannelError(FailureKind::ReadTimeout, "R\xE9" "ception \x80"); },
         u"R\u00E9ception \u20AC."},
        // What the user typed stays as typed, where Windows-1252 has no code for it.
        {"typed text", [] { throw ChannelError(FailureKind::ConnectFailed, u"'\u03A9' is not a valid integer value"s); },
         u"'\u03A9' is not a valid integer value."},
        // Any other failure, such as memory running out: its what(), read as Windows-1252.
        {"other failure", [] { throw std::runtime_error("caf\xE9"); }, u"caf\u00E9."},
        {"other failure ending in a period", [] { throw std::runtime_error("done."); }, u"done."},
    };
    for (const Row& row : rows) {
        try {
            row.failing();
            // Unlike FAIL, this does not leave the test, so the remaining rows still run.
            ADD_FAILURE() << row.name << ": no failure";
        } catch (const std::exception& failure) {
            // Caught by reference, the failure keeps its real type, which the function needs to
            // tell a channel failure from any other. EXPECT_TRUE shows no texts, so the row's name
            // has to identify the mismatch.
            EXPECT_TRUE(shownFailureText(failure) == row.shown) << row.name;
        }
    }
}

// The text of a received line, as the command writes it: every byte, a NUL as U+2400 rather
// than the end of the text; the memo shows its control bytes as symbols (the window's tests).
TEST(PrintedLineText, isTheWholeLineDecodedWithItsNulsShown)
{
    struct Row {
        std::string line;
        std::u16string shown;
    };
    // The s suffix keeps NULs that a plain literal would end at: "\0cd\0"s is four bytes long, and
    // both its NULs must appear as U+2400. Carriage return and tab pass through unchanged.
    const Row rows[] = {
        {"OK", u"OK"},
        {"", u""},
        {"ab\0cd"s, u"ab\u2400cd"},
        {"\0cd\0"s, u"\u2400cd\u2400"},
        {"\x80 \xE9t\xE9 \x93ok\x94", u"\u20AC \u00E9t\u00E9 \u201Cok\u201D"},
        {"A\rB\t", u"A\rB\t"},
    };
    for (const Row& row : rows)
        EXPECT_TRUE(printedLineText(row.line) == row.shown) << escaped(row.line);
}

} // namespace
