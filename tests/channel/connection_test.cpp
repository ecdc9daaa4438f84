// Connect and disconnect against loopback peers: the states Idle, Open and Closed and every failure of a connect.
#include "clientsettings.h"
#include "connectionstates.h"
#include "errors.h"
#include "escaped.h"
#include "failureof.h"
#include "loopbackpeer.h"
#include "operations.h"
#include "scriptedsystemcalls.h"
#include "tcpclient.h"
#include "windows1252.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// The tests that connect by a made-up name set this as the scripted resolver's answer, so that the
// name leads to a LoopbackPeer on this host.
constexpr Ipv4Address Loopback{127, 0, 0, 1};

// A fresh client on scripted system calls for each test. The tests compare what the client reports
// with what the fixture recorded and what the peer saw, so a wrong state and a leaked socket both
// show.
class Connection : public testing::Test {
protected:
    Connection()
    {
        // The state is copied inside the handler, because a check after the connect returns could
        // not tell whether the client was already Open when the event came. The copy starts as
        // Idle, so a handler that never ran cannot pass for one that saw Open.
        client.OnConnected = [this] {
            ++connectedCount;
            stateWhenConnected = client.state();
        };
    }

    // Passes the address as text, so a connect through this helper needs no name lookup.
    void connectTo(const LoopbackPeer& peer) { connectChannel(client, "127.0.0.1", peer.portText()); }

    // Must stay declared before the client, which is constructed with it. Members are destroyed in
    // reverse order, so the calls still exist while the client is being destroyed.
    ScriptedSystemCalls system; // counts every call; resolves no name unless told
    TIdTCPClient client{ClientSettings, system};
    int connectedCount = 0;
    ConnectionState stateWhenConnected = ConnectionState::Idle;
};

TEST_F(Connection, connectRaisesOnConnectedFromInsideOnceOpen)
{
    LoopbackPeer peer(PeerScript().waitForEnd());
    connectTo(peer);
    EXPECT_EQ(client.state(), ConnectionState::Open);
    EXPECT_EQ(connectedCount, 1);
    EXPECT_EQ(stateWhenConnected, ConnectionState::Open);
    EXPECT_EQ(client.Host, "127.0.0.1");
    EXPECT_EQ(client.Port, peer.port());
    EXPECT_EQ(system.lookedUpHosts.size(), 0u);
}

TEST_F(Connection, disconnectEndsTheStreamAndLeavesNoDescriptor)
{
    // The peer exists before the descriptors are counted, so what it opened to listen is in both
    // counts and only what the connection added could make them differ.
    LoopbackPeer peer(PeerScript().waitForEnd());
    const std::size_t descriptors = openDescriptorCount();
    connectTo(peer);
    disconnectChannel(client);
    EXPECT_EQ(client.state(), ConnectionState::Idle);
    // The peer notices the end of the stream in its own time, so its record is read only after it
    // is done. The descriptor count below needs the wait too, as the peer's end of the connection
    // would otherwise still be open.
    ASSERT_TRUE(peer.waitUntilDone());
    const PeerConnection seen = peer.connection(0);
    EXPECT_TRUE(seen.endOfStream);
    EXPECT_FALSE(seen.reset);
    EXPECT_EQ(system.openSockets(), 0u);
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

// A disconnect with unread data from the peer must still end the stream in order, so
// that the peer gets the last line rather than a reset that may discard it.
TEST_F(Connection, disconnectWithUnreadDataDeliversTheLastLineWithoutReset)
{
    // Each line is 10 characters and CR LF, 12 bytes, which makes the 24 awaited below. Without
    // that wait the disconnect could run before the data arrived, and the test would pass without
    // ever meeting unread data. Closing a TCP socket that holds unread data can send a reset
    // instead of an orderly end.
    LoopbackPeer peer(PeerScript().send("unread one\r\nunread two\r\n").waitForEnd());
    connectTo(peer);
    ASSERT_TRUE(system.waitForArrival(24)); // the peer's lines reach our socket, unread
    sendLine(client, "last words");
    disconnectChannel(client);
    ASSERT_TRUE(peer.waitUntilDone());
    const PeerConnection seen = peer.connection(0);
    EXPECT_EQ(seen.received, "last words\r\n");
    EXPECT_TRUE(seen.endOfStream);
    EXPECT_FALSE(seen.reset);
    EXPECT_EQ(client.state(), ConnectionState::Idle);
}

TEST_F(Connection, secondConnectFailsAlreadyConnectedAndKeepsTheFirst)
{
    // The 12 bytes are "still here" and its CR LF, so the peer is done only once the line sent
    // after the refused second connect has arrived on the first connection.
    LoopbackPeer peer(PeerScript().waitForBytes(12));
    connectTo(peer);
    EXPECT_EQ(failureOf([&] { connectTo(peer); }), "Already connected.");
    EXPECT_EQ(client.state(), ConnectionState::Open);
    EXPECT_EQ(connectedCount, 1); // so the labels keep the first connection's texts
    // One socket call in all shows that the second connect was refused before it allocated
    // anything, not undone afterwards.
    EXPECT_EQ(system.calls(Call::Socket), 1);
    sendLine(client, "still here");
    ASSERT_TRUE(peer.waitUntilDone());
    EXPECT_EQ(peer.connection(0).received, "still here\r\n");
    EXPECT_EQ(peer.connectionCount(), 1u);
}

TEST_F(Connection, refusedConnectIsSocketError10061AndLeavesClosed)
{
    RefusingPort refusing;
    const std::size_t descriptors = openDescriptorCount();
    // Caught by type here rather than through failureOf, because the numeric code is checked as
    // well as the message. FAIL returns from the test, so a connect that succeeds does not reach
    // the checks below.
    try {
        connectChannel(client, "127.0.0.1", refusing.portText());
        FAIL() << "connected to a port where nothing listens";
    } catch (const SocketError& error) {
        EXPECT_EQ(error.code(), 10061);
        EXPECT_STREQ(error.what(), "Socket Error # 10061\r\nConnection refused.");
    }
    EXPECT_EQ(client.state(), ConnectionState::Closed);
    EXPECT_EQ(connectedCount, 0);
    EXPECT_EQ(system.openSockets(), 0u);
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

// 0.0.0.0 names no peer. Windows refuses to connect to it with 10049; Linux takes it for this
// host, where nothing listens on the port, and so does Wine, whose sockets are Linux's: 10061.
TEST_F(Connection, connectToTheAnyAddressFailsAsTheSystemDoes)
{
    // The expected code is chosen by the system the test runs on. The message is then compared
    // with that of a SocketError built from the same stage and code, so its wording need not be
    // repeated for each system.
    const int expected = PerSystem<int>{.posix = 10061, .windows = 10049, .wine = 10061}.here();
    RefusingPort refusing;
    try {
        connectChannel(client, "0.0.0.0", refusing.portText());
        FAIL() << "connected to 0.0.0.0";
    } catch (const SocketError& error) {
        EXPECT_EQ(error.code(), expected);
        EXPECT_STREQ(error.what(), SocketError(SocketStage::Connect, expected).what());
    }
    EXPECT_EQ(client.state(), ConnectionState::Closed);
    EXPECT_EQ(connectedCount, 0);
    EXPECT_EQ(system.openSockets(), 0u);
}

TEST_F(Connection, connectEmptiesTheReceiveBufferEvenWhenItFails)
{
    // The first receive takes one line and leaves "old two" in the buffer. Disconnecting keeps it
    // there, so it is the next connect that has to drop it, even a refused one.
    LoopbackPeer peer(PeerScript().send("old one\r\nold two\r\n").waitForEnd());
    connectTo(peer);
    EXPECT_EQ(receiveLine(client), "old one");
    disconnectChannel(client);
    EXPECT_EQ(client.receiveBuffer().view(), "old two\r\n");

    RefusingPort refusing;
    EXPECT_EQ(failureOf([&] { connectChannel(client, "127.0.0.1", refusing.portText()); }),
              "Socket Error # 10061\r\nConnection refused.");
    EXPECT_TRUE(client.receiveBuffer().empty());
    // With the old line gone, a receive in Closed fails. Had the buffer survived, it could have
    // returned "old two" as if the new connection had delivered it.
    EXPECT_EQ(failureOf([&] { receiveLine(client); }), "Connection Closed Gracefully.");
}

TEST_F(Connection, hostNameResolvedThroughTheSeamKeepsTheName)
{
    // From here a lookup answers with the loopback address. The client must still keep the name in
    // Host, not the address the name resolved to.
    system.resolvedAddress = Loopback;
    LoopbackPeer peer(PeerScript().waitForEnd());
    connectChannel(client, "tqx-test-peer", peer.portText());
    EXPECT_EQ(client.state(), ConnectionState::Open);
    EXPECT_EQ(client.Host, "tqx-test-peer");
    EXPECT_EQ(system.lookedUpHosts, std::vector<std::string>{"tqx-test-peer"});
}

// A text as typed in a box, and the name of its row.
struct TextCase {
    std::string name;
    std::string text;
};

// GoogleTest finds this overload through the type's namespace and uses it to describe the row when
// a test fails. The quotes make a blank at the end of a text visible.
void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << '"' << escaped(c.text) << '"';
}

// Texts that are not an address go to the resolver exactly as typed; here it finds nothing.
class UnknownHost : public Connection, public testing::WithParamInterface<TextCase> {};

TEST_P(UnknownHost, isSocketError11001AndLeavesClosed)
{
    // The peer really listens on the port used, so its count of no connections proves that the
    // client made no attempt, rather than one that had nowhere to go.
    LoopbackPeer peer;
    const std::size_t descriptors = openDescriptorCount();
    EXPECT_EQ(failureOf([&] { connectChannel(client, GetParam().text, peer.portText()); }),
              "Socket Error # 11001\r\nHost not found.");
    EXPECT_EQ(system.lookedUpHosts, std::vector<std::string>{GetParam().text});
    EXPECT_EQ(client.state(), ConnectionState::Closed);
    EXPECT_EQ(connectedCount, 0);
    EXPECT_EQ(system.openSockets(), 0u);
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_EQ(peer.connectionCount(), 0u);
    // A failed connect leaves Closed, not Idle, and the message tells them apart: in Idle the same
    // send fails with "Not Connected".
    EXPECT_EQ(failureOf([&] { sendLine(client, "x"); }), "Connection Closed Gracefully.");
    EXPECT_EQ(failureOf([&] { receiveLine(client); }), "Connection Closed Gracefully.");
}

// Each row is close to an address but must not be read as one: a space after the last part, a part
// of 256 where 255 is the largest, three parts instead of four. The name localhost skips the
// resolver only when it stands alone, so with a domain it is looked up.
INSTANTIATE_TEST_SUITE_P(Texts, UnknownHost, testing::Values(
    TextCase{"InitialHostText", "Host1"},
    TextCase{"Empty", ""},
    TextCase{"AddressThenSpace", "127.0.0.1 "},
    TextCase{"PartOver255", "256.0.0.1"},
    TextCase{"ThreeParts", "127.0.0"},
    TextCase{"LocalhostWithADomain", "localhost.localdomain"}),
    [](const testing::TestParamInfo<TextCase>& row) { return row.param.name; });

// The host box's text as the screen holds it, not trimmed. Each part of an address may start
// with spaces, as a port may; any other blank makes the text a name, which goes to the
// resolver byte for byte. Either way the client keeps the text as typed, for the IP label.
struct TypedHostCase {
    std::string name;
    std::u16string typed;
    std::string bytes; // its Windows-1252 bytes
    bool address;      // read as an address, without the resolver
};

void PrintTo(const TypedHostCase& c, std::ostream* out)
{
    *out << '"' << escaped(c.bytes) << (c.address ? "\" an address" : "\" a name");
}

class TypedHost : public Connection, public testing::WithParamInterface<TypedHostCase> {};

TEST_P(TypedHost, isKeptAndReadExactlyAsTyped)
{
    const TypedHostCase& c = GetParam();
    LoopbackPeer peer;
    // The port's digits are ASCII, so copying them one by one into 16-bit characters gives the
    // same text for the overload that takes the boxes' contents.
    const std::string port = peer.portText();
    const std::string failure =
        failureOf([&] { connectChannel(client, std::u16string_view(c.typed), std::u16string(port.begin(), port.end())); });
    // Checked before the rows part ways: Host holds the typed bytes whether or not the connect
    // succeeded.
    EXPECT_EQ(client.Host, c.bytes);
    if (c.address) {
        EXPECT_EQ(failure, "");
        EXPECT_TRUE(system.lookedUpHosts.empty());
        EXPECT_EQ(client.state(), ConnectionState::Open);
        // Nothing is sent in this test, so no bytes are asked for. What counts is that the peer
        // has its first connection.
        EXPECT_TRUE(peer.waitForReceived(0, 0));
        return;
    }
    EXPECT_EQ(failure, "Socket Error # 11001\r\nHost not found.");
    EXPECT_EQ(system.lookedUpHosts, std::vector<std::string>{c.bytes});
    EXPECT_EQ(client.state(), ConnectionState::Closed);
    EXPECT_EQ(peer.connectionCount(), 0u);
}

// The rows mark the limits of the rule. Spaces may come before any part of an address, but a tab
// may not, nor a space after the last part, and localhost allows no blank at all. In the last row
// U+00E9 becomes the single byte E9; the escape ends there because the s that follows is not a
// hexadecimal digit.
INSTANTIATE_TEST_SUITE_P(Texts, TypedHost, testing::Values(
    TypedHostCase{"SpaceThenAddress", u" 127.0.0.1", " 127.0.0.1", true},
    TypedHostCase{"SpacesBeforeEachPart", u"127. 0.  0.   1", "127. 0.  0.   1", true},
    TypedHostCase{"AddressThenSpaceIsAName", u"127.0.0.1 ", "127.0.0.1 ", false},
    TypedHostCase{"TabThenAddressIsAName", u"\t127.0.0.1", "\t127.0.0.1", false},
    TypedHostCase{"SpaceThenLocalhostIsAName", u" localhost", " localhost", false},
    TypedHostCase{"LocalhostThenCrLfIsAName", u"LOCALHOST\r\n", "LOCALHOST\r\n", false},
    TypedHostCase{"Windows1252NameThenSpace", u"r\u00E9seau ", "r\xE9seau ", false}),
    [](const testing::TestParamInfo<TypedHostCase>& row) { return row.param.name; });

class AddressText : public Connection, public testing::WithParamInterface<TextCase> {};

// The resolver finds nothing unless told otherwise, so a text wrongly taken for a name would fail
// to connect and would also appear among the looked-up hosts.
TEST_P(AddressText, connectsWithoutTheResolver)
{
    LoopbackPeer peer(PeerScript().waitForEnd());
    connectChannel(client, GetParam().text, peer.portText());
    EXPECT_EQ(client.state(), ConnectionState::Open);
    EXPECT_EQ(client.Host, GetParam().text);
    EXPECT_TRUE(system.lookedUpHosts.empty());
    EXPECT_TRUE(peer.waitForReceived(0, 0));
}

INSTANTIATE_TEST_SUITE_P(Texts, AddressText, testing::Values(
    TextCase{"DottedDecimal", "127.0.0.1"},
    TextCase{"LocalhostInCapitals", "LOCALHOST"},
    TextCase{"LocalhostInSmallLetters", "localhost"},
    TextCase{"LocalhostInMixedCase", "LocalHost"},
    TextCase{"DollarHexadecimalPart", "$7F.0.0.1"},
    TextCase{"HexadecimalAndLeadingZeros", "0x7f.000.0.01"}),
    [](const testing::TestParamInfo<TextCase>& row) { return row.param.name; });

TEST_F(Connection, hexadecimalPortConnectsToThatPort)
{
    LoopbackPeer peer(PeerScript().waitForEnd());
    // The longest text is "$FFFF", so 16 characters are ample. Port 1470, for example, would be
    // written as "$5BE".
    char text[16];
    std::snprintf(text, sizeof text, "$%X", unsigned(peer.port()));
    connectChannel(client, "127.0.0.1", text);
    EXPECT_EQ(client.state(), ConnectionState::Open);
    EXPECT_EQ(client.Port, peer.port());
}

class PortText : public Connection, public testing::WithParamInterface<TextCase> {};

// The port text is converted before the state is looked at and before any system call. That gives
// two things to check: in Idle no call is made and Port keeps its starting value, and in Open the
// error is about the number rather than "Already connected.".
TEST_P(PortText, thatIsNotAnIntegerFailsBeforeAnythingElse)
{
    const std::string expected = "'" + GetParam().text + "' is not a valid integer value";
    EXPECT_EQ(failureOf([&] { connectChannel(client, "127.0.0.1", GetParam().text); }), expected);
    EXPECT_EQ(client.state(), ConnectionState::Idle);
    EXPECT_EQ(client.Port, 1470);
    EXPECT_EQ(system.totalCalls(), 0);

    // Even while Open the conversion comes first, and the connection goes on.
    LoopbackPeer peer(PeerScript().waitForBytes(4));
    connectTo(peer);
    EXPECT_EQ(failureOf([&] { connectChannel(client, "127.0.0.1", GetParam().text); }), expected);
    EXPECT_EQ(client.state(), ConnectionState::Open);
    EXPECT_EQ(client.Port, peer.port());
    // The peer waits for these 4 bytes, CR LF included. Their arrival shows that the failed
    // conversion did not disturb the open connection.
    sendLine(client, "ok");
    ASSERT_TRUE(peer.waitUntilDone());
    EXPECT_EQ(peer.connection(0).received, "ok\r\n");
    EXPECT_EQ(connectedCount, 1);
}

// The numeric rows would be valid but for one thing. "1470 " and "$5BE " both mean 1470 until the
// space at the end, and 2147483648 is one more than a signed 32-bit integer holds.
INSTANTIATE_TEST_SUITE_P(Texts, PortText, testing::Values(
    TextCase{"LettersAndDigits", "Port1"},
    TextCase{"NumberThenSpace", "1470 "},
    TextCase{"Empty", ""},
    TextCase{"SpaceAlone", " "},
    TextCase{"HexadecimalThenSpace", "$5BE "},
    TextCase{"SpaceInside", "14 70"},
    TextCase{"BeyondTheLargestInteger", "2147483648"}),
    [](const testing::TestParamInfo<TextCase>& row) { return row.param.name; });

// For texts that do convert to an integer, but to one that is no port. The number is kept apart
// from the text because the two can differ, as with "$10000" and 65536.
struct OutOfRangeCase {
    std::string name;
    std::string text;
    std::string number; // as the message names it
};

void PrintTo(const OutOfRangeCase& c, std::ostream* out)
{
    *out << '"' << c.text << '"';
}

class PortOutOfRange : public Connection, public testing::WithParamInterface<OutOfRangeCase> {};

TEST_P(PortOutOfRange, isRefusedNamingTheTextAndTheNumberAndChangesNothing)
{
    EXPECT_EQ(failureOf([&] { connectChannel(client, "127.0.0.1", GetParam().text); }),
              "Port '" + GetParam().text + "' (" + GetParam().number + ") is not between 0 and 65535");
    EXPECT_EQ(client.state(), ConnectionState::Idle);
    EXPECT_EQ(client.Port, 1470);
    EXPECT_EQ(system.totalCalls(), 0);
    EXPECT_EQ(connectedCount, 0);
}

// The value is read as a signed 32-bit integer and must be checked before it is narrowed to a
// port. $FFFFFFFF therefore reads as -1, and 67006, which is 65536 + 1470, would become the valid
// port 1470 if it were simply cut to 16 bits. The last row shows that spaces, a plus sign and 0x
// are accepted in front of the digits.
INSTANTIATE_TEST_SUITE_P(Numbers, PortOutOfRange, testing::Values(
    OutOfRangeCase{"Decimal65536", "65536", "65536"},
    OutOfRangeCase{"Hexadecimal65536", "$10000", "65536"},
    OutOfRangeCase{"MinusOne", "-1", "-1"},
    OutOfRangeCase{"HexadecimalMinusOne", "$FFFFFFFF", "-1"},
    OutOfRangeCase{"Low16BitsAre1470", "67006", "67006"}, // 1470 in its low 16 bits
    OutOfRangeCase{"LargestInteger", "2147483647", "2147483647"},
    OutOfRangeCase{"SmallestInteger", "-2147483648", "-2147483648"},
    OutOfRangeCase{"SpacesSignAndHexadecimal", "  +0x10000", "65536"}),
    [](const testing::TestParamInfo<OutOfRangeCase>& row) { return row.param.name; });

// The boxes' texts as the screen holds them, characters that Windows-1252 lacks included.
struct BoxTextCase {
    std::string name;
    std::u16string host;
    std::u16string port;
    std::u16string message; // as the error box reads it, before its period
};

// The stream takes bytes, so the texts are encoded first. A character without a Windows-1252 code
// appears as its replacement, which is why the row's name is the better guide to which case
// failed.
void PrintTo(const BoxTextCase& c, std::ostream* out)
{
    *out << '"' << escaped(encodeWindows1252Replacing(c.host)) << "\", \"" << escaped(encodeWindows1252Replacing(c.port))
         << '"';
}

class BoxText : public Connection, public testing::WithParamInterface<BoxTextCase> {};

TEST_P(BoxText, thatNamesNoPeerFailsBeforeAnythingNamingWhatWasTyped)
{
    const BoxTextCase& c = GetParam();
    std::u16string message;
    try {
        connectChannel(client, std::u16string_view(c.host), std::u16string_view(c.port));
        // ADD_FAILURE does not leave the test as FAIL would, so the checks below still report the
        // state a wrongly successful connect left behind.
        ADD_FAILURE() << "the connect succeeded";
    } catch (const ChannelError& error) {
        // The 16-bit text is compared because it can hold what was typed. In bytes, different
        // characters that Windows-1252 lacks could end up as the same replacement, and a wrong
        // message could pass.
        message = error.text();
    }
    EXPECT_TRUE(message == c.message) << escaped(encodeWindows1252Replacing(message));
    EXPECT_EQ(client.state(), ConnectionState::Idle);
    EXPECT_EQ(client.Port, 1470);
    EXPECT_EQ(system.totalCalls(), 0);
    EXPECT_EQ(connectedCount, 0);
}

// The euro sign has a Windows-1252 code and still is no digit, so its row fails in the same way as
// those whose characters have none. U+1F600 takes two UTF-16 units, but the host message must name
// it as one character. HostCheckedBeforePort has both texts wrong, and only the host may be
// reported.
INSTANTIATE_TEST_SUITE_P(Texts, BoxText, testing::Values(
    // A character without a Windows-1252 code is no digit: the port text is not an integer.
    BoxTextCase{"FullwidthDigitsInPort", u"127.0.0.1", u"\uFF11\uFF14\uFF17\uFF10", u"'\uFF11\uFF14\uFF17\uFF10' is not a valid integer value"},
    BoxTextCase{"CjkCharacterInPort", u"127.0.0.1", u"14\u4E2D70", u"'14\u4E2D70' is not a valid integer value"},
    BoxTextCase{"CharacterBeyondTheBmpInPort", u"127.0.0.1", u"1470\U0001F600", u"'1470\U0001F600' is not a valid integer value"},
    BoxTextCase{"EuroSignInPort", u"127.0.0.1", u"\u20AC1470", u"'\u20AC1470' is not a valid integer value"},
    BoxTextCase{"PortOutOfRange", u"127.0.0.1", u"$FFFFFFFF", u"Port '$FFFFFFFF' (-1) is not between 0 and 65535"},
    // The host text is checked first, and nothing is attempted.
    BoxTextCase{"CjkCharacterInHost", u"tqx\u4E2D.example", u"1470",
                u"The host text holds the character U+4E2D, which has no Windows-1252 code; no connection was attempted"},
    BoxTextCase{"HostCheckedBeforePort", u"\U0001F600", u"\uFF11",
                u"The host text holds the character U+1F600, which has no Windows-1252 code; no connection was attempted"}),
    [](const testing::TestParamInfo<BoxTextCase>& row) { return row.param.name; });

TEST_F(Connection, boxTextsInWindows1252ConnectAsTheirBytes)
{
    // The counterpart of the rows above: texts that do have Windows-1252 codes pass through the
    // same overload and connect as usual.
    LoopbackPeer peer(PeerScript().waitForEnd());
    const std::string port = peer.portText();
    connectChannel(client, std::u16string_view(u"127.0.0.1"), std::u16string(port.begin(), port.end()));
    EXPECT_EQ(client.state(), ConnectionState::Open);
    EXPECT_EQ(client.Host, "127.0.0.1");
    EXPECT_EQ(client.Port, peer.port());
}

TEST_F(Connection, disconnectInIdleDoesNothing)
{
    // With no connection there is nothing to shut down or close, so not a single system call may
    // be made.
    disconnectChannel(client);
    EXPECT_EQ(client.state(), ConnectionState::Idle);
    EXPECT_EQ(system.totalCalls(), 0);
}

// A signal during connect leaves the attempt going on in the kernel: it is waited for, not
// started again on the same socket.
TEST_F(Connection, interruptedConnectIsCompletedByWaiting)
{
    // The scripted interruption does not stop the attempt, and the peer still sees one connection.
    // The 24 bytes it waits for are "after the interruption" with CR LF, which proves that the
    // socket works after the wait.
    system.fail(Call::Connect, wsa::Interrupted);
    LoopbackPeer peer(PeerScript().waitForBytes(24));
    connectTo(peer);
    EXPECT_EQ(client.state(), ConnectionState::Open);
    EXPECT_EQ(system.calls(Call::Connect), 1);
    EXPECT_EQ(connectedCount, 1);
    sendLine(client, "after the interruption");
    ASSERT_TRUE(peer.waitUntilDone());
    EXPECT_EQ(peer.connection(0).received, "after the interruption\r\n");
    EXPECT_EQ(peer.connectionCount(), 1u);
}

TEST_F(Connection, interruptedWaitForAnInterruptedConnectIsResumed)
{
    system.fail(Call::Connect, wsa::Interrupted);
    // The interruption is scripted for two polls, so the third is the one that completes: 3 poll
    // calls in all. The outcome is then read once, and connect itself is not called again.
    system.fail(Call::Poll, wsa::Interrupted, 2);
    LoopbackPeer peer(PeerScript().waitForBytes(4));
    connectTo(peer);
    EXPECT_EQ(client.state(), ConnectionState::Open);
    EXPECT_EQ(system.calls(Call::Connect), 1);
    EXPECT_EQ(system.calls(Call::Poll), 3);
    EXPECT_EQ(system.calls(Call::PendingError), 1);
    EXPECT_EQ(connectedCount, 1);
    sendLine(client, "ok");
    ASSERT_TRUE(peer.waitUntilDone());
    EXPECT_EQ(peer.connection(0).received, "ok\r\n");
}

// A call of the seam that fails during a connect, and the message the connect fails with.
struct CallFailureCase {
    std::string name;
    Call call;
    int error; // the Windows Sockets code the call fails with
    std::string message;
};

void PrintTo(const CallFailureCase& c, std::ostream* out)
{
    *out << "call " << int(c.call) << " error " << c.error << " -> " << escaped(c.message);
}

// After a signal has interrupted the connect, the wait for its outcome and the outcome
// itself can each fail: the connect fails with that socket error and leaves nothing open.
// A case for Call::Count fails no call: its error is the failure pendingError reports.
class InterruptedConnect : public Connection, public testing::WithParamInterface<CallFailureCase> {};

// Connect is interrupted in every row, and the row then decides what fails next: the poll, the
// reading of the outcome, or, for Call::Count, the outcome itself, which is read successfully and
// reports an error.
TEST_P(InterruptedConnect, thatFailsLeavesClosedWithNoSocketOpen)
{
    const CallFailureCase& c = GetParam();
    system.fail(Call::Connect, wsa::Interrupted);
    if (c.call == Call::Count)
        system.reportedSocketError = c.error;
    else
        system.fail(c.call, c.error);
    // The interrupted attempt goes on and reaches the peer, which keeps its end open:
    // only the client's own sockets are counted.
    LoopbackPeer peer;
    EXPECT_EQ(failureOf([&] { connectTo(peer); }), c.message);
    EXPECT_EQ(client.state(), ConnectionState::Closed);
    EXPECT_EQ(connectedCount, 0);
    EXPECT_EQ(system.calls(Call::Connect), 1); // never connected again on the same socket
    EXPECT_EQ(system.openSockets(), 0u);
    // A send must fail as in any Closed state, even though the attempt itself may have reached the
    // peer.
    EXPECT_EQ(failureOf([&] { sendLine(client, "x"); }), "Connection Closed Gracefully.");
}

// The poll rows fail while waiting, the PendingError rows fail to read the outcome, and the Count
// rows read an outcome that is a failure. All three must give the same form of message, with the
// row's own code in it.
INSTANTIATE_TEST_SUITE_P(Table, InterruptedConnect, testing::Values(
    CallFailureCase{"PollInvalidArgument", Call::Poll, 10022, "Socket Error # 10022\r\nInvalid argument."},
    CallFailureCase{"PollNoBufferSpace", Call::Poll, 10055, "Socket Error # 10055\r\nNo buffer space available."},
    CallFailureCase{"PendingErrorBadFileNumber", Call::PendingError, 10009, "Socket Error # 10009\r\nBad file number."},
    CallFailureCase{"PendingErrorNotASocket", Call::PendingError, 10038, "Socket Error # 10038\r\nSocket operation on non-socket."},
    CallFailureCase{"OutcomeRefused", Call::Count, 10061, "Socket Error # 10061\r\nConnection refused."},
    CallFailureCase{"OutcomeTimedOut", Call::Count, 10060, "Socket Error # 10060\r\nConnection timed out."},
    CallFailureCase{"OutcomeNetworkUnreachable", Call::Count, 10051, "Socket Error # 10051\r\nNetwork is unreachable."}),
    [](const testing::TestParamInfo<CallFailureCase>& row) { return row.param.name; });

// A peer that accepts and resets at once can do so before the interrupted connect learns its
// outcome: the connection was made, so the connect succeeds and the receive finds the reset,
// as when the connect waited in the kernel.
TEST_F(Connection, interruptedConnectThatFindsAResetHasConnected)
{
    system.fail(Call::Connect, wsa::Interrupted);
    // Only the reported outcome is a reset; the real connection to the peer stays whole. The peer
    // answers after the 3 bytes of "x" and CR LF, so the exchange below shows that the client kept
    // the socket instead of dropping it.
    system.reportedSocketError = wsa::ConnectionReset;
    LoopbackPeer peer(PeerScript().waitForBytes(3).send("ok\r\n"));
    connectTo(peer);
    EXPECT_EQ(client.state(), ConnectionState::Open);
    EXPECT_EQ(connectedCount, 1);
    sendLine(client, "x");
    EXPECT_EQ(receiveLine(client), "ok");
}

TEST_F(Connection, interruptedCloseIsNotRetried)
{
    // On Linux an interrupted close has already released the descriptor. Closing it again could
    // hit another file that was given the same number in the meantime, so exactly one call is
    // expected.
    system.fail(Call::Close, wsa::Interrupted);
    LoopbackPeer peer(PeerScript().waitForEnd());
    connectTo(peer);
    disconnectChannel(client);
    EXPECT_EQ(system.calls(Call::Close), 1);
    EXPECT_EQ(system.openSockets(), 0u);
    EXPECT_EQ(client.state(), ConnectionState::Idle);
    ASSERT_TRUE(peer.waitUntilDone());
    EXPECT_TRUE(peer.connection(0).endOfStream);
}

TEST_F(Connection, failedShutdownStillClosesTheSocket)
{
    // A disconnect cannot stop at a failed shutdown, or the socket would stay open with the client
    // already in Idle.
    system.fail(Call::Shutdown, 10057);
    LoopbackPeer peer(PeerScript().waitForEnd());
    connectTo(peer);
    disconnectChannel(client);
    EXPECT_EQ(client.state(), ConnectionState::Idle);
    EXPECT_EQ(system.openSockets(), 0u);
    ASSERT_TRUE(peer.waitUntilDone());
    // Either ending is accepted, since with the shutdown failing the test does not rely on an
    // orderly end of the stream.
    EXPECT_TRUE(peer.connection(0).endOfStream || peer.connection(0).reset);
}

class ConnectFailure : public Connection, public testing::WithParamInterface<CallFailureCase> {};

TEST_P(ConnectFailure, leavesClosedWithNoSocketOpen)
{
    const CallFailureCase& c = GetParam();
    // The lookup succeeds by default, so that the rows for later calls get past it; the Lookup row
    // replaces that answer with a failure. The connect uses a name because an address would skip
    // the lookup and that row would test nothing.
    system.resolvedAddress = Loopback;
    system.fail(c.call, c.error);
    LoopbackPeer peer;
    const std::size_t descriptors = openDescriptorCount();
    EXPECT_EQ(failureOf([&] { connectChannel(client, "tqx-test-peer", peer.portText()); }), c.message);
    EXPECT_EQ(client.state(), ConnectionState::Closed);
    EXPECT_EQ(connectedCount, 0);
    EXPECT_EQ(system.openSockets(), 0u);
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_EQ(failureOf([&] { sendLine(client, "x"); }), "Connection Closed Gracefully.");
}

// Any failure to create the socket gives the same message without its code, and an address in use
// at the bind has a message of its own. The other rows use the general form with the number and
// its text.
INSTANTIATE_TEST_SUITE_P(Table, ConnectFailure, testing::Values(
    CallFailureCase{"SocketTooManyOpen", Call::Socket, 10024, "Cannot allocate socket."},
    CallFailureCase{"SocketFamilyNotSupported", Call::Socket, 10047, "Cannot allocate socket."},
    CallFailureCase{"BindAddressInUse", Call::Bind, wsa::AddressInUse, "Could not bind socket. Address and port are already in use."},
    CallFailureCase{"BindCannotAssignAddress", Call::Bind, 10049, "Socket Error # 10049\r\nCannot assign requested address."},
    CallFailureCase{"LookupHostNotFound", Call::Lookup, wsa::HostNotFound, "Socket Error # 11001\r\nHost not found."},
    CallFailureCase{"ConnectRefused", Call::Connect, 10061, "Socket Error # 10061\r\nConnection refused."},
    CallFailureCase{"ConnectTimedOut", Call::Connect, 10060, "Socket Error # 10060\r\nConnection timed out."},
    CallFailureCase{"ConnectNoRouteToHost", Call::Connect, 10065, "Socket Error # 10065\r\nNo route to host."},
    CallFailureCase{"ConnectNetworkUnreachable", Call::Connect, 10051, "Socket Error # 10051\r\nNetwork is unreachable."}),
    [](const testing::TestParamInfo<CallFailureCase>& row) { return row.param.name; });

// Each row of the state table: an operation in a state, its outcome and the state after.
enum class Operation { Connect, Disconnect, Send, Receive };

struct StateCase {
    ConnectionState before;
    Operation operation;
    std::string outcome; // the failure's message, or what a receive returns
    ConnectionState after;
};

void PrintTo(const StateCase& c, std::ostream* out)
{
    *out << stateName(c.before) << " op " << int(c.operation) << " -> " << stateName(c.after);
}

// Joins the name of the starting state and that of the operation. GoogleTest requires names to be
// unique within a suite, which holds as long as no pair of state and operation has two rows.
std::string stateRowName(const testing::TestParamInfo<StateCase>& row)
{
    // Indexed by the value of Operation, so the names must stay in the order of the enumerators.
    static const char* const operations[] = {"Connect", "Disconnect", "Send", "Receive"};
    return std::string(stateName(row.param.before)) + operations[int(row.param.operation)];
}

class StateTable : public Connection, public testing::WithParamInterface<StateCase> {};

TEST_P(StateTable, operationHasItsOutcomeAndLeavesItsState)
{
    const StateCase& c = GetParam();
    const PeerScript script = PeerScript().send("hello\r\n").waitForEnd();
    LoopbackPeer peer({script, script});
    RefusingPort refusing;
    if (c.before == ConnectionState::Open)
        connectTo(peer);
    if (c.before == ConnectionState::Closed) {
        // A failed connect is the way to Closed, so the refusing port is used to get there. The
        // check only asks that it did fail, as its message is tested elsewhere.
        EXPECT_NE(failureOf([&] { connectChannel(client, "127.0.0.1", refusing.portText()); }), "");
    }
    // Stops the row if the starting state was not reached; the outcome of the operation would mean
    // nothing then.
    ASSERT_EQ(client.state(), c.before);

    // Empty stands for success. The operation's failure message, or the line a receive returned,
    // is put here so that one comparison serves all four operations.
    std::string outcome;
    switch (c.operation) {
    case Operation::Connect:
        outcome = failureOf([&] { connectTo(peer); });
        break;
    case Operation::Disconnect:
        disconnectChannel(client);
        break;
    case Operation::Send:
        outcome = failureOf([&] { sendLine(client, "ping"); });
        // Only a send that succeeded has anything to look for at the peer: "ping" with CR LF, 6
        // bytes on its first connection.
        if (outcome.empty()) {
            EXPECT_TRUE(peer.waitForReceived(0, 6));
            EXPECT_EQ(peer.connection(0).received, "ping\r\n");
        }
        break;
    case Operation::Receive:
    {
        std::string line;
        outcome = failureOf([&] { line = receiveLine(client); });
        if (outcome.empty())
            outcome = line;
        break;
    }
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(client.state(), c.after);
}

using enum ConnectionState;
// The two messages keep Idle and Closed apart: no connection was made, or it is gone. They also
// differ in form, as only the second ends with a period.
constexpr const char* NotConnected = "Not Connected";
constexpr const char* ClosedGracefully = "Connection Closed Gracefully.";

// Covers the three states with all four operations, 12 rows. A disconnect leads to Idle from any
// state, a connect fails only in Open, and a send or receive leaves the state as it was, whether
// it succeeds or fails.
INSTANTIATE_TEST_SUITE_P(Rows, StateTable, testing::Values(
    StateCase{Idle, Operation::Connect, "", Open},
    StateCase{Idle, Operation::Disconnect, "", Idle},
    StateCase{Idle, Operation::Send, NotConnected, Idle},
    StateCase{Idle, Operation::Receive, NotConnected, Idle},
    StateCase{Open, Operation::Connect, "Already connected.", Open},
    StateCase{Open, Operation::Disconnect, "", Idle},
    StateCase{Open, Operation::Send, "", Open},
    StateCase{Open, Operation::Receive, "hello", Open},
    StateCase{Closed, Operation::Connect, "", Open},
    StateCase{Closed, Operation::Disconnect, "", Idle},
    StateCase{Closed, Operation::Send, ClosedGracefully, Closed},
    StateCase{Closed, Operation::Receive, ClosedGracefully, Closed}),
    stateRowName);

} // namespace
