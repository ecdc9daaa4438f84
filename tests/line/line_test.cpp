// tqx-r27-line as a script runs it, against loopback peers: what it sends, prints and ends with.
#include "escaped.h"
#include "lineprocess.h"
#include "loopbackpeer.h"
#include "sockets.h"
#include "stallingpeers.h"
#include "figures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include "childprocess.h"
#include "privatenetwork.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

// In a case's arguments, the peer's port as decimal text and as the "$" hexadecimal of the port box.
constexpr std::string_view PortField = "{port}";
constexpr std::string_view HexPortField = "{hexport}";

const std::string Refused = "Socket Error # 10061\r\nConnection refused.\n";
const std::string Closed = "Connection Closed Gracefully.\n";
const std::string Timeout = "Read Timeout.\n";
const std::string TooLong = "Max line length exceeded.\n";
// Standard output closed by the shell (`>&-`): the program holds /dev/null there, read-only.
const std::string OutputClosed = "tqx-r27-line: standard output cannot be written: Bad file descriptor\n";

// Exit statuses, as the help and the manual page list them.
enum Status {
    Success = 0, Refusal = 1, Usage = 2, ConnectFailed = 3, ReadTimeout = 4, ConnectionFailed = 5,
    LineTooLong = 6, InputRefused = 7, CheckFailed = 8, Deadline = 9,
};

std::vector<std::string> withPort(std::vector<std::string> arguments, std::uint16_t port)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "$%X", port);
    for (std::string& argument : arguments) {
        for (const auto& [field, value] : {std::pair{PortField, std::to_string(port)}, std::pair{HexPortField, std::string(hex)}}) {
            if (const auto at = argument.find(field); at != std::string::npos)
                argument.replace(at, field.size(), value);
        }
    }
    return arguments;
}

// What the peer saw on its one connection, once the client has ended it (or PeerWaitLimit
// has passed): the program may have come and gone before the peer accepted the connection.
PeerConnection seenToTheEnd(LoopbackPeer& peer, std::size_t expected)
{
    const auto deadline = std::chrono::steady_clock::now() + PeerWaitLimit;
    while ((peer.connectionCount() == 0 || (!peer.connection(0).endOfStream && !peer.connection(0).reset))
           && std::chrono::steady_clock::now() < deadline)
        peer.waitForReceived(0, expected + 1, 20ms);
    return peer.connection(0);
}

struct ExchangeCase {
    std::string name;
    PeerScript script;
    std::vector<std::string> arguments; // after HOST and PORT, unless hostAndPort is false
    std::string input;                  // standard input
    std::string output;                 // standard output
    std::string error;                  // standard error
    int status;
    std::string received; // what the peer received
    bool hostAndPort = true; // false: the arguments give them
    bool peerCloses = false; // the peer ends the connection itself: how the client's end is seen is not checked
};

void PrintTo(const ExchangeCase& c, std::ostream* out) { *out << c.name; }

class Exchange : public testing::TestWithParam<ExchangeCase> {};

// The peer sees every byte that was sent, then the end of the stream (a FIN, never a reset),
// whatever step the run ended at.
TEST_P(Exchange, printsSendsAndEndsAsTheWindowDoes)
{
    const ExchangeCase& c = GetParam();
    LoopbackPeer peer(c.script);
    std::vector<std::string> arguments;
    if (c.hostAndPort)
        arguments = {"127.0.0.1", std::string(PortField)};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const LineRun run = runLine(withPort(arguments, peer.port()), c.input);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(escaped(run.output), escaped(c.output));
    EXPECT_EQ(escaped(run.error), escaped(c.error));
    EXPECT_EQ(run.exitCode, c.status);
    const PeerConnection seen = seenToTheEnd(peer, c.received.size());
    ASSERT_EQ(peer.connectionCount(), 1u);
    EXPECT_EQ(escaped(seen.received), escaped(c.received));
    if (!c.peerCloses) {
        EXPECT_TRUE(seen.endOfStream);
        EXPECT_FALSE(seen.reset);
    }
}

const std::string Line16384(16384, 'x');
const std::string Line16385(16385, 'x');

INSTANTIATE_TEST_SUITE_P(Steps, Exchange, testing::Values(
    // A bare TEXT is a send and a receive.
    ExchangeCase{"OneQuery", PeerScript().waitForBytes(7).send("TQX-R27,1.4\r\n").waitForEnd(),
                 {"*IDN?"}, "", "TQX-R27,1.4\n", "", Success, "*IDN?\r\n"},
    ExchangeCase{"StepsInOrder", PeerScript().waitForBytes(6).send("one\r\ntwo\r\n").waitForEnd(),
                 {"--send", "a", "--send", "b", "--receive", "--receive"}, "", "one\ntwo\n", "", Success, "a\r\nb\r\n"},
    ExchangeCase{"NoStepOnlyConnects", PeerScript().waitForEnd(), {}, "", "", "", Success, ""},
    ExchangeCase{"EmptyTextIsCrLfAlone", PeerScript().waitForEnd(), {"--send", ""}, "", "", "", Success, "\r\n"},
    ExchangeCase{"TextAfterDoubleDashMayStartWithDash", PeerScript().waitForBytes(4).send("ok\n").waitForEnd(),
                 {"--", "-5"}, "", "ok\n", "", Success, "-5\r\n"},
    ExchangeCase{"LoneDashIsAText", PeerScript().waitForBytes(3).send("ok\r\n").waitForEnd(),
                 {"-"}, "", "ok\n", "", Success, "-\r\n"},
    ExchangeCase{"SendTakesTheNextArgumentAsItStands", PeerScript().waitForEnd(),
                 {"--send", "--receive"}, "", "", "", Success, "--receive\r\n"},
    // Windows-1252 on the wire, UTF-8 on the terminal.
    ExchangeCase{"TextIsSentInWindows1252", PeerScript().waitForEnd(),
                 {"--send", "Texte à envoyer", "--send", "€‰Ÿ"}, "", "", "", Success,
                 "Texte \xE0 envoyer\r\n\x80\x89\x9F\r\n"},
    ExchangeCase{"ReceivedBytesPrintAsUtf8", PeerScript().send("\x80 \xE9t\xE9 \x93ok\x94\r\n").waitForEnd(),
                 {"--receive"}, "", "€ été “ok”\n", "", Success, ""},
    // A NUL is not lost: it prints as U+2400 SYMBOL FOR NULL, the rest of the line after it.
    ExchangeCase{"NulPrintsAsItsSymbol", PeerScript().send("ab\0cd\r\n"s).waitForEnd(),
                 {"--receive"}, "", "ab\xE2\x90\x80" "cd\n", "", Success, ""},
    // Trimming and blank lines, as Recevoir.
    ExchangeCase{"BlankLinesSkippedAndLineTrimmed", PeerScript().send("\r\n \t\r\n\r\r\n  OK\t\r\n").waitForEnd(),
                 {"--receive"}, "", "OK\n", "", Success, ""},
    ExchangeCase{"OnlyTheCrBeforeTheLfIsRemoved", PeerScript().send("A\rB\n").waitForEnd(),
                 {"--receive"}, "", "A\rB\n", "", Success, ""},
    ExchangeCase{"LineSplitAcrossReads", PeerScript().send("par").pause(30ms).send("tial\r\n").waitForEnd(),
                 {"--receive"}, "", "partial\n", "", Success, ""},
    // The read timeout, and what ends the run there.
    ExchangeCase{"SilenceIsReadTimeout", PeerScript().waitForEnd(), {"--receive"}, "", "", Timeout, ReadTimeout, ""},
    ExchangeCase{"OnlyBlankLinesThenSilence", PeerScript().send("\r\n  \r\n").waitForEnd(),
                 {"--receive"}, "", "", Timeout, ReadTimeout, ""},
    ExchangeCase{"UnfinishedLineThenSilence", PeerScript().send("par").waitForEnd(),
                 {"--receive"}, "", "", Timeout, ReadTimeout, ""},
    ExchangeCase{"LongerReadTimeoutWaitsOutThePause", PeerScript().send("par").pause(400ms).send("tial\r\n").waitForEnd(),
                 {"--read-timeout", "3000", "--receive"}, "", "partial\n", "", Success, ""},
    ExchangeCase{"LargestReadTimeoutIsAccepted", PeerScript().waitForBytes(3).send("ok\r\n").waitForEnd(),
                 {"--read-timeout", "2147483647", "x"}, "", "ok\n", "", Success, "x\r\n"},
    ExchangeCase{"FailureEndsTheRunAtItsStep", PeerScript().send("one\r\n").waitForEnd(),
                 {"--receive", "--receive", "--send", "never"}, "", "one\n", Timeout, ReadTimeout, ""},
    // The line limit.
    ExchangeCase{"LineOf16384BytesIsDelivered", PeerScript().send(Line16384 + "\n").waitForEnd(),
                 {"--receive"}, "", Line16384 + "\n", "", Success, ""},
    ExchangeCase{"LineOf16384BytesWithItsCr", PeerScript().send(std::string(16383, 'x') + "\r\n").waitForEnd(),
                 {"--receive"}, "", std::string(16383, 'x') + "\n", "", Success, ""},
    ExchangeCase{"LineOf16385BytesIsRefused", PeerScript().send(Line16385 + "\n").waitForEnd(),
                 {"--receive"}, "", "", TooLong, LineTooLong, ""},
    // The peer closing or resetting.
    ExchangeCase{"PeerClosesWithoutLineEnd", PeerScript().send("ab").close(),
                 {"--receive"}, "", "", Closed, ConnectionFailed, "", true, true},
    ExchangeCase{"PeerSendsTwoLinesAndCloses", PeerScript().send("one\r\ntwo\r\n").close(),
                 {"--receive", "--receive", "--receive"}, "", "one\ntwo\n", Closed, ConnectionFailed, "", true, true},
    // A character that Windows-1252 lacks is refused, naming it, before anything of its line is sent.
    ExchangeCase{"UnencodableTextIsRefused", PeerScript().waitForEnd(),
                 {"--send", "a", "--send", "Ω", "--send", "b"}, "", "",
                 "The character U+03A9 has no Windows-1252 code and cannot be sent.\n", Refusal, "a\r\n"},
    ExchangeCase{"CharacterBeyondTheBmpIsNamedWhole", PeerScript().waitForEnd(), {"x😀"}, "", "",
                 "The character U+1F600 has no Windows-1252 code and cannot be sent.\n", Refusal, ""},
    ExchangeCase{"OverlongUtf8IsTheReplacementCharacter", PeerScript().waitForEnd(), {"\xC0\xA9"}, "", "",
                 "The character U+FFFD has no Windows-1252 code and cannot be sent.\n", Refusal, ""},
    ExchangeCase{"MalformedUtf8IsTheReplacementCharacter", PeerScript().waitForEnd(), {"caf\xE9"}, "", "",
                 "The character U+FFFD has no Windows-1252 code and cannot be sent.\n", Refusal, ""},
    ExchangeCase{"LeadByteWithoutItsContinuationIsTheReplacementCharacter", PeerScript().waitForEnd(), {"\xC3("}, "", "",
                 "The character U+FFFD has no Windows-1252 code and cannot be sent.\n", Refusal, ""},
    ExchangeCase{"LoneContinuationByteIsTheReplacementCharacter", PeerScript().waitForEnd(), {"\xA9"}, "", "",
                 "The character U+FFFD has no Windows-1252 code and cannot be sent.\n", Refusal, ""},
    ExchangeCase{"EncodedSurrogateIsTheReplacementCharacter", PeerScript().waitForEnd(), {"\xED\xA0\x80"}, "", "",
                 "The character U+FFFD has no Windows-1252 code and cannot be sent.\n", Refusal, ""},
    ExchangeCase{"SequenceBeyondU10FFFFIsTheReplacementCharacter", PeerScript().waitForEnd(), {"\xF4\x90\x80\x80"},
                 "", "", "The character U+FFFD has no Windows-1252 code and cannot be sent.\n", Refusal, ""},
    // Connecter's host and port rules.
    ExchangeCase{"LocalhostInAnyCase", PeerScript().waitForEnd(), {"LocalHost", "{port}", "--send", "x"}, "", "", "",
                 Success, "x\r\n", false},
    ExchangeCase{"DottedPartsConvertAsThePortBox", PeerScript().waitForEnd(), {"$7F.0.0x0.001", "{port}", "--send", "x"},
                 "", "", "", Success, "x\r\n", false},
    ExchangeCase{"HexadecimalPort", PeerScript().waitForEnd(), {"127.0.0.1", "{hexport}", "--send", "x"}, "", "", "",
                 Success, "x\r\n", false},
    // Standard input: each line sent and one line received for it.
    ExchangeCase{"EachInputLineSentAndOneReceived",
                 PeerScript().waitForBytes(5).send("1\r\n").waitForBytes(10).send("\r\n2\r\n").waitForBytes(17).send("3\n").waitForEnd(),
                 {}, "one\ntwo\r\nthree", "1\n2\n3\n", "", Success, "one\r\ntwo\r\nthree\r\n"},
    ExchangeCase{"EmptyInputLineSendsCrLf", PeerScript().waitForBytes(2).send("got it\r\n").waitForEnd(),
                 {}, "\n", "got it\n", "", Success, "\r\n"},
    ExchangeCase{"InputIsUtf8", PeerScript().waitForBytes(7).send("\xE9\r\n").waitForEnd(),
                 {}, "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\n", "é\n", "", Success, "\xE9t\xE9 \x80\r\n"},
    ExchangeCase{"InputStopsAtItsFirstFailure", PeerScript().waitForBytes(3).send("1\r\n").waitForEnd(),
                 {}, "a\nb\nc\n", "1\n", Timeout, ReadTimeout, "a\r\nb\r\n"},
    ExchangeCase{"InputLineOfOneMebibyteIsSent",
                 PeerScript().waitForBytes((1 << 20) + 2).send("ok\r\n").waitForEnd(),
                 {}, std::string(1 << 20, 'x') + "\n", "ok\n", "", Success, std::string(1 << 20, 'x') + "\r\n"},
    ExchangeCase{"LongerInputLineIsRefused", PeerScript().waitForEnd(),
                 {}, std::string((1 << 20) + 1, 'x') + "\n", "",
                 "tqx-r27-line: a line of standard input is longer than 1048576 bytes\n", InputRefused, ""},
    // The last line, without its line end, has the same limit.
    ExchangeCase{"LastInputLineOfOneMebibyteIsSent",
                 PeerScript().waitForBytes((1 << 20) + 2).send("ok\r\n").waitForEnd(),
                 {}, std::string(1 << 20, 'x'), "ok\n", "", Success, std::string(1 << 20, 'x') + "\r\n"},
    ExchangeCase{"LongerLastInputLineIsRefused", PeerScript().waitForEnd(),
                 {}, std::string((1 << 20) + 1, 'x'), "",
                 "tqx-r27-line: a line of standard input is longer than 1048576 bytes\n", InputRefused, ""},
    // Standard input is UTF-8: a byte order mark at its very start is skipped, any other is a
    // character; bytes that are not UTF-8 are refused, naming the line, before it is sent.
    ExchangeCase{"ByteOrderMarkAtTheStartIsSkipped", PeerScript().waitForBytes(4).send("ok\r\n").waitForEnd(),
                 {}, "\xEF\xBB\xBFhi\n", "ok\n", "", Success, "hi\r\n"},
    ExchangeCase{"ByteOrderMarkAloneIsAnEmptyInput", PeerScript().waitForEnd(),
                 {}, "\xEF\xBB\xBF", "", "", Success, ""},
    ExchangeCase{"ByteOrderMarkOnALaterLineIsACharacter", PeerScript().waitForBytes(3).send("1\r\n").waitForEnd(),
                 {}, "a\n\xEF\xBB\xBF" "b\n", "1\n",
                 "The character U+FEFF has no Windows-1252 code and cannot be sent.\n", Refusal, "a\r\n"},
    ExchangeCase{"Windows1252InputIsNotUtf8",
                 PeerScript().waitForBytes(3).send("1\r\n").waitForBytes(6).send("2\r\n").waitForEnd(),
                 {}, "a\r\nb\r\ncaf\xE9\r\nd\n", "1\n2\n", "tqx-r27-line: line 3 of standard input is not UTF-8\n",
                 InputRefused, "a\r\nb\r\n"},
    ExchangeCase{"LastLineWithoutItsEndIsCounted", PeerScript().waitForBytes(3).send("1\r\n").waitForEnd(),
                 {}, "a\n\xC3", "1\n", "tqx-r27-line: line 2 of standard input is not UTF-8\n", InputRefused, "a\r\n"},
    ExchangeCase{"Utf16InputIsNotUtf8", PeerScript().waitForEnd(),
                 {}, "\xFF\xFEh\0i\0\n\0"s, "", "tqx-r27-line: line 1 of standard input is not UTF-8\n", InputRefused, ""},
    ExchangeCase{"TypedReplacementCharacterIsACharacter", PeerScript().waitForEnd(),
                 {}, "\xEF\xBF\xBD\n", "", "The character U+FFFD has no Windows-1252 code and cannot be sent.\n",
                 Refusal, ""},
    ExchangeCase{"UnencodableInputLineIsRefused", PeerScript().waitForBytes(3).send("1\r\n").waitForEnd(),
                 {}, "a\nΩ\nc\n", "1\n", "The character U+03A9 has no Windows-1252 code and cannot be sent.\n",
                 Refusal, "a\r\n"}),
    [](const testing::TestParamInfo<ExchangeCase>& row) { return row.param.name; });

// Answers over several lines, checks, banners and lines sent without an answer, each line by
// the same rules as a single receive or send.
INSTANTIATE_TEST_SUITE_P(Scripts, Exchange, testing::Values(
    // A fixed number of lines: a payload after its header stays with its own query.
    ExchangeCase{"ReceiveLinesKeepsEachAnswerWithItsQuery",
                 PeerScript().waitForBytes(7).send("$1\r\n\r\n 1 \r\n").waitForBytes(15).send(":1\r\n").waitForEnd(),
                 {"--send", "GET a", "--receive-lines", "2", "--send", "DBSIZE", "--receive"}, "", "$1\n1\n:1\n", "",
                 Success, "GET a\r\nDBSIZE\r\n"},
    ExchangeCase{"ReceiveLinesOfADrippingPeer",
                 PeerScript().send("one\r\n").pause(30ms).send("tw").pause(30ms).send("o\r\nthree\r\n").waitForEnd(),
                 {"--receive-lines=3"}, "", "one\ntwo\nthree\n", "", Success, ""},
    ExchangeCase{"ReceiveLinesFewerThanAskedIsReadTimeout", PeerScript().send("one\r\n").waitForEnd(),
                 {"--receive-lines", "2", "--send", "never"}, "", "one\n", Timeout, ReadTimeout, ""},
    ExchangeCase{"ReceiveLinesOverTheLimitIsRefused", PeerScript().send("one\r\n" + Line16385 + "\n").waitForEnd(),
                 {"--receive-lines", "2"}, "", "one\n", TooLong, LineTooLong, ""},
    // Up to a line that matches, that line printed too; what follows is the next step's.
    ExchangeCase{"ReceiveUntilPrintsTheMatchingLine",
                 PeerScript().send("STAT pid 1\r\nSTAT END 2\r\nEND\r\nnext\r\n").waitForEnd(),
                 {"--receive-until", "^END$", "--receive"}, "", "STAT pid 1\nSTAT END 2\nEND\nnext\n", "", Success, ""},
    ExchangeCase{"ReceiveUntilMatchesTheUtf8Text", PeerScript().send("\x80 5\r\nx\r\n").waitForEnd(),
                 {"--receive-until=^€ \\d$"}, "", "€ 5\n", "", Success, ""},
    ExchangeCase{"ReceiveUntilSilenceIsReadTimeout", PeerScript().send("a\r\nb\r\n").waitForEnd(),
                 {"--receive-until", "END"}, "", "a\nb\n", Timeout, ReadTimeout, ""},
    ExchangeCase{"ReceiveUntilPeerCloses", PeerScript().send("a\r\n").close(),
                 {"--receive-until", "END"}, "", "a\n", Closed, ConnectionFailed, "", true, true},
    // Every line until silence, which ends the step without a failure.
    ExchangeCase{"ReceiveAllEndsAtSilence", PeerScript().send("a\r\n\r\nb\r\n").waitForBytes(7).send("c\r\n").waitForEnd(),
                 {"--receive-all", "--send", "after", "--receive"}, "", "a\nb\nc\n", "", Success, "after\r\n"},
    ExchangeCase{"ReceiveAllOfNothingPrintsNothing", PeerScript().send("\r\n  \r\n").waitForEnd(),
                 {"--receive-all", "--send", "after"}, "", "", "", Success, "after\r\n"},
    ExchangeCase{"ReceiveAllWaitsOutPausesShorterThanTheTimeout",
                 PeerScript().send("a\r\n").pause(100ms).send("b\r\n").pause(100ms).send("c\r\n").waitForEnd(),
                 {"--read-timeout", "1000", "--receive-all"}, "", "a\nb\nc\n", "", Success, ""},
    ExchangeCase{"ReceiveAllWithAnUnfinishedLineIsReadTimeout", PeerScript().send("a\r\npar").waitForEnd(),
                 {"--receive-all"}, "", "a\n", Timeout, ReadTimeout, ""},
    ExchangeCase{"ReceiveAllPeerCloses", PeerScript().send("a\r\nb\r\n").close(),
                 {"--receive-all"}, "", "a\nb\n", Closed, ConnectionFailed, "", true, true},
    // Checks: a line of the step before matches, or the run ends with the check's own status.
    ExchangeCase{"ExpectPasses", PeerScript().waitForBytes(7).send("TQX-R27,1.4\r\n").waitForEnd(),
                 {"*IDN?", "--expect", "^TQX-R27,", "--send", "next"}, "", "TQX-R27,1.4\n", "", Success,
                 "*IDN?\r\nnext\r\n"},
    ExchangeCase{"ExpectFailsShowingWhatCame", PeerScript().waitForBytes(7).send("ERR 12\r\n").waitForEnd(),
                 {"*IDN?", "--expect=^TQX", "--send", "never"}, "", "ERR 12\n",
                 "tqx-r27-line: step 2 (--expect): no line matched '^TQX'; received 'ERR 12'\n", CheckFailed,
                 "*IDN?\r\n"},
    ExchangeCase{"ExpectTakesAnyLineOfTheStep", PeerScript().send("STAT a 1\r\nSTAT b 2\r\nEND\r\n").waitForEnd(),
                 {"--receive-until", "^END$", "--expect", "^STAT a 1$", "--expect", "b 2"}, "",
                 "STAT a 1\nSTAT b 2\nEND\n", "", Success, ""},
    ExchangeCase{"EveryExpectOfTheStepMustPass", PeerScript().send("A\r\nB\r\n").waitForEnd(),
                 {"--receive-lines", "2", "--expect", "A", "--expect", "C"}, "", "A\nB\n",
                 "tqx-r27-line: step 3 (--expect): no line matched 'C'; received 'A', 'B'\n", CheckFailed, ""},
    ExchangeCase{"ExpectAfterNothingReceived", PeerScript().waitForEnd(), {"--receive-all", "--expect", "."}, "", "",
                 "tqx-r27-line: step 2 (--expect): no line matched '.'; received nothing\n", CheckFailed, ""},
    ExchangeCase{"ExpectSeesTheNulSymbol", PeerScript().send("a\0b\r\n"s).waitForEnd(),
                 {"--receive", "--expect", "^a\xE2\x90\x80" "b$"}, "", "a\xE2\x90\x80" "b\n", "", Success, ""},
    // Standard-input mode as a step: a greeting read first, and steps after it.
    ExchangeCase{"BannerThenStandardInput",
                 PeerScript().send("220 ready\r\n").waitForBytes(3).send("1\r\n").waitForBytes(6).send("2\r\n").waitForEnd(),
                 {"--receive", "--stdin"}, "a\nb\n", "220 ready\n1\n2\n", "", Success, "a\r\nb\r\n"},
    ExchangeCase{"StepsAfterStandardInput", PeerScript().waitForBytes(3).send("1\r\n").waitForBytes(8).send("bye\r\n").waitForEnd(),
                 {"--stdin", "QUIT", "--expect", "bye"}, "a\n", "1\nbye\n", "", Success, "a\r\nQUIT\r\n"},
    // A line with the prefix is sent without it, and waits for no answer.
    ExchangeCase{"PrefixedInputLineWaitsForNoAnswer",
                 PeerScript().waitForBytes(20).send("STORED\r\n").waitForEnd(),
                 {"--no-answer-prefix", "> "}, "> set k 0 0 5\nhello\n", "STORED\n", "", Success,
                 "set k 0 0 5\r\nhello\r\n"},
    ExchangeCase{"PrefixCountsOnlyAtTheStart", PeerScript().waitForBytes(7).send("1\r\n").waitForEnd(),
                 {"--no-answer-prefix=>", "--stdin"}, "a > b\n>\n", "1\n", "", Success, "a > b\r\n\r\n"},
    ExchangeCase{"WithoutThePrefixOptionNoLineIsSpecial", PeerScript().waitForBytes(5).send("1\r\n").waitForEnd(),
                 {}, "> a\n", "1\n", "", Success, "> a\r\n"},
    // A TEXT holding CR or LF would be two lines on the wire: refused before anything is sent.
    ExchangeCase{"TextWithLfIsRefusedBeforeAnythingIsSent", PeerScript().waitForEnd(),
                 {"--send", "a", "--send", "b\nc"}, "", "",
                 "tqx-r27-line: step 2 (--send): the TEXT holds a CR or LF, which would end its line early; nothing "
                 "was sent (--split-lines sends it as several lines)\n",
                 Refusal, ""},
    ExchangeCase{"QueryWithCrIsRefused", PeerScript().waitForEnd(), {"ok", "x\ry"}, "", "",
                 "tqx-r27-line: step 2 (TEXT): the TEXT holds a CR or LF, which would end its line early; nothing "
                 "was sent (--split-lines sends it as several lines)\n",
                 Refusal, ""},
    ExchangeCase{"SplitLinesSendsEachLine", PeerScript().waitForEnd(),
                 {"--split-lines", "--send", "a\r\nb\nc\r\rd\n"}, "", "", "", Success, "a\r\nb\r\nc\r\n\r\nd\r\n"},
    ExchangeCase{"SplitQueryWaitsForOneAnswer", PeerScript().waitForBytes(20).send("STORED\r\n").waitForEnd(),
                 {"--split-lines", "set k 0 0 5\nhello"}, "", "STORED\n", "", Success, "set k 0 0 5\r\nhello\r\n"},
    ExchangeCase{"SplitTextWithAnUnencodableLineSendsNoneOfIt", PeerScript().waitForEnd(),
                 {"--split-lines", "--send", "a\n\xCE\xA9"}, "", "",
                 "The character U+03A9 has no Windows-1252 code and cannot be sent.\n", Refusal, ""},
    // The usual forms of options.
    ExchangeCase{"OptionValuesJoinedByEquals", PeerScript().waitForBytes(3).send("par").pause(400ms).send("tial\r\n").waitForEnd(),
                 {"--read-timeout=3000", "--send=x", "--receive"}, "", "partial\n", "", Success, "x\r\n"},
    ExchangeCase{"EmptyValueJoinedByEquals", PeerScript().waitForEnd(), {"--send="}, "", "", "", Success, "\r\n"}),
    [](const testing::TestParamInfo<ExchangeCase>& row) { return row.param.name; });

// With --json, standard output holds the events and nothing else, in the order they happened;
// standard error is as without it.
const std::vector<ExchangeCase> JsonCases{
    ExchangeCase{"JsonQueryAnswered", PeerScript().waitForBytes(6).send("pong\r\n").waitForEnd(), {"--json", "ping"}, "",
                 "{\"event\":\"sent\",\"text\":\"ping\",\"bytes\":\"cGluZw==\"}\n"
                 "{\"event\":\"received\",\"text\":\"pong\",\"bytes\":\"cG9uZw==\"}\n"
                 "{\"event\":\"summary\",\"status\":0}\n",
                 "", Success, "ping\r\n"},
    ExchangeCase{"JsonReadTimeout", PeerScript().waitForEnd(), {"ping", "--json"}, "",
                 "{\"event\":\"sent\",\"text\":\"ping\",\"bytes\":\"cGluZw==\"}\n"
                 "{\"event\":\"failure\",\"kind\":\"ReadTimeout\",\"message\":\"Read Timeout.\"}\n"
                 "{\"event\":\"summary\",\"status\":4}\n",
                 Timeout, ReadTimeout, "ping\r\n"},
    // Each line of an answer is its own event; a NUL is escaped, never the end of the text.
    ExchangeCase{"JsonEachLineOfAnAnswer", PeerScript().send("one\r\n\r\na\0b\r\n"s).waitForEnd(),
                 {"--json", "--receive-lines", "2", "--expect", "^one$"}, "",
                 "{\"event\":\"received\",\"text\":\"one\",\"bytes\":\"b25l\"}\n"
                 "{\"event\":\"received\",\"text\":\"a\\u0000b\",\"bytes\":\"YQBi\"}\n"
                 "{\"event\":\"summary\",\"status\":0}\n",
                 "", Success, ""},
    // Beyond ASCII, every character is escaped: the output is the same bytes in every code page.
    ExchangeCase{"JsonTextBeyondAscii", PeerScript().send("Prix \xE9 5 \x80\r\n").waitForEnd(), {"--json", "--receive"}, "",
                 "{\"event\":\"received\",\"text\":\"Prix \\u00E9 5 \\u20AC\",\"bytes\":\"UHJpeCDpIDUggA==\"}\n"
                 "{\"event\":\"summary\",\"status\":0}\n",
                 "", Success, ""},
    // The command's own failures have a kind of their own, and no code.
    ExchangeCase{"JsonCheckFailed", PeerScript().send("b\r\n").waitForEnd(), {"--json", "--receive", "--expect", "a"}, "",
                 "{\"event\":\"received\",\"text\":\"b\",\"bytes\":\"Yg==\"}\n"
                 "{\"event\":\"failure\",\"kind\":\"CheckFailed\",\"message\":"
                 "\"tqx-r27-line: step 2 (--expect): no line matched 'a'; received 'b'\"}\n"
                 "{\"event\":\"summary\",\"status\":8}\n",
                 "tqx-r27-line: step 2 (--expect): no line matched 'a'; received 'b'\n", CheckFailed, ""},
    ExchangeCase{"JsonStandardInput", PeerScript().waitForBytes(3).send("1\r\n").waitForEnd(), {"--json"}, "a\n",
                 "{\"event\":\"sent\",\"text\":\"a\",\"bytes\":\"YQ==\"}\n"
                 "{\"event\":\"received\",\"text\":\"1\",\"bytes\":\"MQ==\"}\n"
                 "{\"event\":\"summary\",\"status\":0}\n",
                 "", Success, "a\r\n"},
    // Each line of a split TEXT is sent, and shown, on its own.
    ExchangeCase{"JsonSplitText", PeerScript().waitForEnd(), {"--json", "--split-lines", "--send", "a\nb"}, "",
                 "{\"event\":\"sent\",\"text\":\"a\",\"bytes\":\"YQ==\"}\n"
                 "{\"event\":\"sent\",\"text\":\"b\",\"bytes\":\"Yg==\"}\n"
                 "{\"event\":\"summary\",\"status\":0}\n",
                 "", Success, "a\r\nb\r\n"},
    // A line refused before it is sent is no sent event.
    ExchangeCase{"JsonRefusedText", PeerScript().waitForEnd(), {"--json", "--send", "\xCE\xA9"}, "",
                 "{\"event\":\"failure\",\"kind\":\"RefusedInput\",\"message\":"
                 "\"The character U+03A9 has no Windows-1252 code and cannot be sent.\"}\n"
                 "{\"event\":\"summary\",\"status\":1}\n",
                 "The character U+03A9 has no Windows-1252 code and cannot be sent.\n", Refusal, ""},
};

INSTANTIATE_TEST_SUITE_P(Json, Exchange, testing::ValuesIn(JsonCases),
                         [](const testing::TestParamInfo<ExchangeCase>& row) { return row.param.name; });

struct ConnectCase {
    std::string name;
    std::vector<std::string> arguments;
    std::string error;
    int status;
};

void PrintTo(const ConnectCase& c, std::ostream* out) { *out << c.name; }

class FailedConnect : public testing::TestWithParam<ConnectCase> {};

// Nothing is sent and no step runs; the message is the error box's. A host text that cannot go
// on the wire is refused as a send box's text is, before any connect.
TEST_P(FailedConnect, endsWithTheErrorBoxText)
{
    const ConnectCase& c = GetParam();
    RefusingPort refusing;
    std::vector<std::string> arguments = c.arguments;
    for (std::string& argument : arguments) {
        if (argument == "{refusing}")
            argument = refusing.portText();
    }
    const LineRun run = runLine(arguments);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(escaped(run.error), escaped(c.error));
    EXPECT_EQ(run.exitCode, c.status);
}

INSTANTIATE_TEST_SUITE_P(Connect, FailedConnect, testing::Values(
    ConnectCase{"RefusedPort", {"127.0.0.1", "{refusing}", "x"}, Refused, ConnectFailed},
    ConnectCase{"PortNotAnInteger", {"127.0.0.1", "14x", "x"}, "'14x' is not a valid integer value.\n", ConnectFailed},
    ConnectCase{"PortWithTrailingSpace", {"127.0.0.1", "1470 ", "x"}, "'1470 ' is not a valid integer value.\n",
                ConnectFailed},
    // A character Windows-1252 lacks in the port box makes it no integer: a failed connect.
    ConnectCase{"PortWithoutWindows1252Code", {"127.0.0.1", "14\xCE\xA9", "x"},
                "'14\xCE\xA9' is not a valid integer value.\n", ConnectFailed},
    ConnectCase{"PortOutOfRange", {"127.0.0.1", "70000", "x"}, "Port '70000' (70000) is not between 0 and 65535.\n",
                ConnectFailed},
    ConnectCase{"HostWithoutWindows1252Code", {"h\xCE\xA9st", "1470", "x"},
                "The host text holds the character U+03A9, which has no Windows-1252 code; no connection was attempted.\n",
                Refusal}),
    [](const testing::TestParamInfo<ConnectCase>& row) { return row.param.name; });

struct UsageCase {
    std::string name;
    std::vector<std::string> arguments; // "{port}" is a listening peer's
    std::string reason;
};

void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }

class UsageError : public testing::TestWithParam<UsageCase> {};

// Nothing is attempted: the peer is never connected to.
TEST_P(UsageError, isReportedWithStatusTwoBeforeAnyConnect)
{
    const UsageCase& c = GetParam();
    LoopbackPeer peer;
    const LineRun run = runLine(withPort(c.arguments, peer.port()));
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(escaped(run.error), escaped("tqx-r27-line: " + c.reason + "\nTry 'tqx-r27-line --help'.\n"));
    EXPECT_EQ(run.exitCode, Usage);
    EXPECT_EQ(peer.connectionCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Arguments, UsageError, testing::Values(
    UsageCase{"NoArguments", {}, "HOST and PORT are missing"},
    UsageCase{"NoPort", {"127.0.0.1"}, "PORT is missing"},
    UsageCase{"UnknownOption", {"127.0.0.1", "{port}", "--bogus"}, "unknown option '--bogus'"},
    UsageCase{"SendWithoutText", {"127.0.0.1", "{port}", "--send"}, "--send needs a TEXT"},
    UsageCase{"StepBeforeHostAndPort", {"--receive", "127.0.0.1", "{port}"}, "HOST and PORT come before the steps"},
    UsageCase{"ReadTimeoutWithoutValue", {"127.0.0.1", "{port}", "--read-timeout"},
              "--read-timeout needs a number of milliseconds"},
    UsageCase{"ReadTimeoutNotANumber", {"127.0.0.1", "{port}", "--read-timeout", "1s"},
              "--read-timeout takes a number of milliseconds from 0 to 2147483647, not '1s'"},
    UsageCase{"ReadTimeoutTooLarge", {"127.0.0.1", "{port}", "--read-timeout", "2147483648"},
              "--read-timeout takes a number of milliseconds from 0 to 2147483647, not '2147483648'"},
    UsageCase{"NegativeReadTimeout", {"127.0.0.1", "{port}", "--read-timeout", "-1"},
              "--read-timeout takes a number of milliseconds from 0 to 2147483647, not '-1'"},
    UsageCase{"EmptyReadTimeout", {"127.0.0.1", "{port}", "--read-timeout", ""},
              "--read-timeout takes a number of milliseconds from 0 to 2147483647, not ''"},
    UsageCase{"FlagTakesNoValue", {"127.0.0.1", "{port}", "--receive=3"}, "--receive takes no value"},
    UsageCase{"UnknownOptionWithValue", {"127.0.0.1", "{port}", "--bogus=1"}, "unknown option '--bogus'"},
    UsageCase{"UnknownShortOption", {"127.0.0.1", "{port}", "-x"}, "unknown option '-x'"},
    UsageCase{"ReceiveLinesWithoutValue", {"127.0.0.1", "{port}", "--receive-lines"}, "--receive-lines needs a number of lines"},
    UsageCase{"ReceiveLinesZero", {"127.0.0.1", "{port}", "--receive-lines", "0"},
              "--receive-lines takes a number of lines from 1 to 1000000, not '0'"},
    UsageCase{"ReceiveLinesOverTheMost", {"127.0.0.1", "{port}", "--receive-lines=1000001"},
              "--receive-lines takes a number of lines from 1 to 1000000, not '1000001'"},
    UsageCase{"ReceiveUntilBadRegex", {"127.0.0.1", "{port}", "--receive-until", "(a"},
              "--receive-until takes a regular expression (ECMAScript), not '(a'"},
    UsageCase{"ExpectBadRegex", {"127.0.0.1", "{port}", "--receive", "--expect", "[z-a]"},
              "--expect takes a regular expression (ECMAScript), not '[z-a]'"},
    UsageCase{"ExpectWithoutAReceiveBeforeIt", {"127.0.0.1", "{port}", "--send", "x", "--expect", "x"},
              "--expect checks the step before it, which must receive: --receive, --receive-lines, --receive-until, "
              "--receive-all or a TEXT"},
    UsageCase{"ExpectFirst", {"127.0.0.1", "{port}", "--expect", "x"},
              "--expect checks the step before it, which must receive: --receive, --receive-lines, --receive-until, "
              "--receive-all or a TEXT"},
    UsageCase{"EmptyNoAnswerPrefix", {"127.0.0.1", "{port}", "--no-answer-prefix", ""},
              "--no-answer-prefix takes a PREFIX of at least one character"},
    UsageCase{"ConnectTimeoutZero", {"127.0.0.1", "{port}", "--connect-timeout", "0"},
              "--connect-timeout takes a number of milliseconds from 1 to 2147483647, not '0'"},
    UsageCase{"ConnectTimeoutWithoutValue", {"127.0.0.1", "{port}", "--connect-timeout"},
              "--connect-timeout needs a number of milliseconds"},
    UsageCase{"TimeoutNotANumber", {"127.0.0.1", "{port}", "--timeout", "1s"},
              "--timeout takes a number of milliseconds from 1 to 2147483647, not '1s'"},
    UsageCase{"TimeoutTooLarge", {"127.0.0.1", "{port}", "--timeout=2147483648"},
              "--timeout takes a number of milliseconds from 1 to 2147483647, not '2147483648'"},
    UsageCase{"TimeoutZero", {"127.0.0.1", "{port}", "--timeout=0"},
              "--timeout takes a number of milliseconds from 1 to 2147483647, not '0'"},
    UsageCase{"JsonTakesNoValue", {"127.0.0.1", "{port}", "--json=1"}, "--json takes no value"},
    UsageCase{"StdinStepBeforeHostAndPort", {"--stdin", "127.0.0.1", "{port}"}, "HOST and PORT come before the steps"},
    // The option comes back in UTF-8 as it was typed, characters beyond the BMP whole.
    UsageCase{"UnknownOptionNamedAsTyped", {"127.0.0.1", "{port}", "--é€😀"}, "unknown option '--é€😀'"}),
    [](const testing::TestParamInfo<UsageCase>& row) { return row.param.name; });

TEST(LineCommand, versionIsTheProjectVersion)
{
    for (const char* option : {"--version", "-V"}) {
        const LineRun run = runLine({option});
        EXPECT_EQ(run.output, "tqx-r27-line " TQX_PROJECT_VERSION "\n") << option;
        EXPECT_EQ(run.error, "") << option;
        EXPECT_EQ(run.exitCode, Success) << option;
    }
}

// --help wins wherever it stands among the options, and tells the steps and the statuses.
TEST(LineCommand, helpListsTheStepsAndExitStatuses)
{
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"-h"}, {"127.0.0.1", "1", "--send", "x", "--help"}}) {
        const LineRun run = runLine(arguments);
        EXPECT_EQ(run.output.rfind("Usage: tqx-r27-line [OPTION...] HOST PORT [STEP...]\n", 0), 0u)
            << run.output;
        for (const char* mention : {"--send TEXT", "--receive", "--read-timeout MS", "Déconnecter", "UTF-8",
                                    "--receive-lines N", "--receive-until REGEX", "--receive-all", "--expect REGEX",
                                    "--stdin", "--split-lines", "--no-answer-prefix", "-h, --help", "-V, --version",
                                    "(default 100)", "over 16384 bytes", "1 to 1000000", "\xE2\x90\x80",
                                    "  4  Read Timeout\n", "  5  the connection was closed", "  6  a received line over 16384",
                                    "  7  a line of standard input is not UTF-8, or is over 1048576 bytes\n",
                                    "  8  an --expect check failed\n", "  9  a deadline",
                                    "--connect-timeout MS", "--timeout MS", "--json", "-v, --verbose",
                                    "\"event\":\"summary\""})
            EXPECT_NE(run.output.find(mention), std::string::npos) << mention;
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.exitCode, Success);
    }
}

#ifndef _WIN32
// The README's table and the manual page list the statuses that --help lists, each once (on
// the build's own system, where the sources are at hand).
TEST(LineCommand, statusesAreTheSameInTheHelpTheManualAndTheReadme)
{
    const auto contents = [](const char* path) {
        std::string text;
        if (std::FILE* file = std::fopen(path, "rb")) {
            char buffer[4096];
            for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
                text.append(buffer, got);
            std::fclose(file);
        }
        return text;
    };
    const std::string readme = contents(TQX_SOURCE_DIR "/README.md");
    const std::string manual = contents(TQX_SOURCE_DIR "/desktop/tqx-r27-line.1");
    const std::string help = runLine({"--help"}).output;
    ASSERT_NE(readme, "");
    ASSERT_NE(manual, "");
    const std::string exitStatus = manual.substr(manual.find(".SH EXIT STATUS"));
    for (int status = 0; status <= 10; ++status) {
        const std::string number = std::to_string(status);
        const bool helped = help.find("\n  " + number + "  ") != std::string::npos;
        EXPECT_EQ(helped, status <= 9) << status;
        EXPECT_EQ(readme.find("\n| " + number + " | ") != std::string::npos, helped) << "README: " << status;
        EXPECT_EQ(exitStatus.find("\n.B " + number + "\n") != std::string::npos, helped) << "manual: " << status;
    }
}
#endif

// The read timeout is what the option says: a pause shorter than it is waited out, longer is not.
TEST(LineCommand, readTimeoutOptionBoundsTheSilence)
{
    struct Row {
        const char* timeout;
        std::chrono::milliseconds pause;
        int status;
    };
    for (const Row row : {Row{"600", 150ms, Success}, Row{"50", 300ms, ReadTimeout}, Row{"0", 100ms, ReadTimeout}}) {
        LoopbackPeer peer(PeerScript().pause(row.pause).send("late\r\n").waitForEnd());
        const LineRun run = runLine({"127.0.0.1", peer.portText(), "--read-timeout", row.timeout, "--receive"});
        EXPECT_EQ(run.exitCode, row.status) << row.timeout;
        EXPECT_EQ(run.output, row.status == Success ? "late\n" : "") << row.timeout;
    }
}

// Without --read-timeout a receive waits 100 ms, as Recevoir does. The peer answers 600 ms
// after it has the line, so the wait for the answer, which begins as the send returns,
// ends by its timeout: the program would have to stall 500 ms between its send and its
// wait to see the answer. Were the default 1000 ms, the answer would come 400 ms before it.
TEST(LineCommand, defaultReadTimeoutIsATenthOfASecond)
{
    LoopbackPeer peer(PeerScript().waitForBytes(3).pause(600ms).send("late\r\n"));
    const LineRun run = runLine({"127.0.0.1", peer.portText(), "x"});
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.error, Timeout);
    EXPECT_EQ(run.exitCode, ReadTimeout);
    EXPECT_EQ(seenToTheEnd(peer, 3).received, "x\r\n");
}

// A reset peer fails the receive with the socket error and its code line. Wine's recv
// reports a reset as the end of the stream.
TEST(LineCommand, resetPeerIsASocketError)
{
    const std::string reset = "Socket Error # 10054\r\nConnection reset by peer.\n";
    const std::string expected = PerSystem<std::string>{.posix = reset, .windows = reset, .wine = Closed}.here();
    LoopbackPeer peer(PeerScript().waitForBytes(3).reset());
    const LineRun run = runLine({"127.0.0.1", peer.portText(), "--send", "x", "--read-timeout", "3000", "--receive"});
    EXPECT_EQ(escaped(run.error), escaped(expected));
    EXPECT_EQ(run.exitCode, ConnectionFailed);
}

// A failure that the sockets report carries their Windows Sockets code in its event.
TEST(LineCommand, jsonFailureHoldsTheSocketsCode)
{
    RefusingPort refusing;
    const LineRun refused = runLine({"127.0.0.1", refusing.portText(), "--json", "x"});
    EXPECT_EQ(escaped(refused.output),
              escaped("{\"event\":\"failure\",\"kind\":\"ConnectFailed\",\"code\":10061,\"message\":"
                      "\"Socket Error # 10061\\r\\nConnection refused.\"}\n{\"event\":\"summary\",\"status\":3}\n"));
    EXPECT_EQ(escaped(refused.error), escaped(Refused));
    EXPECT_EQ(refused.exitCode, ConnectFailed);

    const std::string reset = "{\"event\":\"failure\",\"kind\":\"ConnectionFailed\",\"code\":10054,\"message\":"
                              "\"Socket Error # 10054\\r\\nConnection reset by peer.\"}\n";
    const std::string closed = "{\"event\":\"failure\",\"kind\":\"ConnectionFailed\",\"message\":"
                               "\"Connection Closed Gracefully.\"}\n";
    LoopbackPeer peer(PeerScript().waitForBytes(3).reset());
    const LineRun run = runLine({"127.0.0.1", peer.portText(), "--json", "--read-timeout", "3000", "x"});
    EXPECT_EQ(escaped(run.output),
              escaped("{\"event\":\"sent\",\"text\":\"x\",\"bytes\":\"eA==\"}\n"
                      + PerSystem<std::string>{.posix = reset, .windows = reset, .wine = closed}.here()
                      + "{\"event\":\"summary\",\"status\":5}\n"));
    EXPECT_EQ(run.exitCode, ConnectionFailed);
}

struct VerboseCase {
    std::string name;
    PeerScript script;
    std::vector<std::string> arguments; // after HOST and PORT
    std::string input;
    std::string trace; // standard error with -v
};

void PrintTo(const VerboseCase& c, std::ostream* out) { *out << c.name; }

class Verbose : public testing::TestWithParam<VerboseCase> {};

// -v writes each event on standard error, around the failure's usual message; standard output
// and the exit status are those of the same run without it.
TEST_P(Verbose, tracesOnStandardErrorOnly)
{
    const VerboseCase& c = GetParam();
    LoopbackPeer plainPeer(c.script);
    LoopbackPeer tracedPeer(c.script);
    std::vector<std::string> plain{"127.0.0.1", plainPeer.portText()};
    std::vector<std::string> traced{"127.0.0.1", tracedPeer.portText(), "-v"};
    plain.insert(plain.end(), c.arguments.begin(), c.arguments.end());
    traced.insert(traced.end(), c.arguments.begin(), c.arguments.end());
    const LineRun withoutIt = runLine(plain, c.input);
    const LineRun withIt = runLine(traced, c.input);
    ASSERT_FALSE(withoutIt.timedOut);
    ASSERT_FALSE(withIt.timedOut);
    EXPECT_EQ(escaped(withIt.output), escaped(withoutIt.output));
    EXPECT_EQ(escaped(withIt.error), escaped(c.trace));
    EXPECT_EQ(withIt.exitCode, withoutIt.exitCode);
    const PeerConnection seen = seenToTheEnd(tracedPeer, 0);
    EXPECT_TRUE(seen.endOfStream);
    EXPECT_FALSE(seen.reset);
}

INSTANTIATE_TEST_SUITE_P(Trace, Verbose, testing::Values(
    VerboseCase{"Query", PeerScript().waitForBytes(6).send("pong\r\n").waitForEnd(), {"ping"}, "",
                "> ping\n< pong\n= exit status 0\n"},
    VerboseCase{"ReadTimeout", PeerScript().waitForEnd(), {"ping"}, "",
                "> ping\n! ReadTimeout\nRead Timeout.\n= exit status 4\n"},
    VerboseCase{"CheckFailed", PeerScript().send("b\0c\r\n"s).waitForEnd(), {"--receive", "--expect", "a"}, "",
                "< b\xE2\x90\x80" "c\n! CheckFailed\n"
                "tqx-r27-line: step 2 (--expect): no line matched 'a'; received 'b\xE2\x90\x80" "c'\n= exit status 8\n"},
    VerboseCase{"StandardInput", PeerScript().waitForBytes(3).send("1\r\n").waitForEnd(), {}, "\xC3\xA9\n",
                "> \xC3\xA9\n< 1\n= exit status 0\n"},
    VerboseCase{"WithJson", PeerScript().waitForBytes(6).send("pong\r\n").waitForEnd(), {"--json", "ping"}, "",
                "> ping\n< pong\n= exit status 0\n"}),
    [](const testing::TestParamInfo<VerboseCase>& row) { return row.param.name; });

TEST(LineCommand, verboseNamesTheSocketsCode)
{
    RefusingPort refusing;
    const LineRun run = runLine({"127.0.0.1", refusing.portText(), "--verbose", "x"});
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(escaped(run.error), escaped("! ConnectFailed (Windows Sockets code 10061)\n" + Refused + "= exit status 3\n"));
    EXPECT_EQ(run.exitCode, ConnectFailed);
}

struct LimitCase {
    std::string name;
    int dripEveryMs;                    // a peer dripping blank lines; -1: a listener with a full backlog
    std::vector<std::string> arguments; // after HOST and PORT
    std::string output;
    std::string error;
    int status;
    std::chrono::milliseconds limit;    // the limit that ends it
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class Limit : public testing::TestWithParam<LimitCase> {};

// Far longer than any limit a case sets, far shorter than the system's own connect timeout
// (about two minutes): a wait that its limit did not end fails the case on this one.
constexpr auto LimitSafety = 15s;

// A connect that a full backlog holds, or a receive that blank lines hold, ends at its limit
// with its own status; a connection that was made still ends with a FIN.
TEST_P(Limit, endsTheWaitWithItsOwnStatus)
{
    const LimitCase& c = GetParam();
    std::optional<FullBacklog> backlog;
    std::optional<DrippingPeer> dripping;
    std::string port;
    if (c.dripEveryMs < 0)
        port = backlog.emplace().portText();
    else
        port = dripping.emplace(c.dripEveryMs).portText();
    std::vector<std::string> arguments{"127.0.0.1", port};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto start = std::chrono::steady_clock::now();
    const LineRun run = runLine(arguments);
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(escaped(run.output), escaped(c.output));
    EXPECT_EQ(escaped(run.error), escaped(c.error));
    EXPECT_EQ(run.exitCode, c.status);
    EXPECT_GE(after, c.limit);
    EXPECT_LT(after, LimitSafety);
    if (dripping) {
        ASSERT_TRUE(dripping->waitServed());
        EXPECT_TRUE(dripping->endOfStream());
        EXPECT_FALSE(dripping->reset());
        EXPECT_GT(dripping->drips(), 1);
    }
    recordFigures("line/limit", "%s: limit %lld ms, the run ended after %lld ms", c.name.c_str(),
                  static_cast<long long>(c.limit.count()), static_cast<long long>(after.count()));
}

const std::string TimedOut = "Socket Error # 10060\r\nConnection timed out.\n";
const std::string DeadlinePassed = "Deadline passed.\n";
const std::string DeadlineEvents = "{\"event\":\"failure\",\"kind\":\"Deadline\",\"message\":\"Deadline passed.\"}\n"
                                   "{\"event\":\"summary\",\"status\":9}\n";

INSTANTIATE_TEST_SUITE_P(Limits, Limit, testing::Values(
    LimitCase{"ConnectTimeout", -1, {"--connect-timeout", "200", "x"}, "", TimedOut, ConnectFailed, 200ms},
    LimitCase{"ConnectTimeoutBeforeTheDeadline", -1, {"--connect-timeout=150", "--timeout=5000", "x"}, "", TimedOut,
              ConnectFailed, 150ms},
    LimitCase{"DeadlineDuringTheConnect", -1, {"--timeout", "200", "x"}, "", DeadlinePassed, Deadline, 200ms},
    LimitCase{"DeadlineBeforeTheConnectTimeout", -1, {"--timeout", "150", "--connect-timeout", "5000"}, "",
              DeadlinePassed, Deadline, 150ms},
    LimitCase{"ConnectTimeoutAsJson", -1, {"--json", "--connect-timeout", "200"},
              "{\"event\":\"failure\",\"kind\":\"ConnectFailed\",\"code\":10060,\"message\":"
              "\"Socket Error # 10060\\r\\nConnection timed out.\"}\n{\"event\":\"summary\",\"status\":3}\n",
              TimedOut, ConnectFailed, 200ms},
    LimitCase{"DeadlineDuringADrip", 50, {"--timeout", "300", "--receive"}, "", DeadlinePassed, Deadline, 300ms},
    LimitCase{"DeadlineDuringAFastDrip", 0, {"--timeout", "300", "--receive"}, "", DeadlinePassed, Deadline, 300ms},
    LimitCase{"DeadlineDuringReceiveAll", 50, {"--timeout", "300", "--receive-all"}, "", DeadlinePassed, Deadline, 300ms},
    LimitCase{"DeadlineAsJson", 50, {"--json", "--timeout", "300", "--receive"}, DeadlineEvents, DeadlinePassed,
              Deadline, 300ms}),
    [](const testing::TestParamInfo<LimitCase>& row) { return row.param.name; });

struct ReaderGoneCase {
    std::string name;
    PeerScript script;
    std::vector<std::string> arguments; // "{port}" is the peer's
    std::string input;                  // standard input
    std::string received;               // what the peer received
};

void PrintTo(const ReaderGoneCase& c, std::ostream* out) { *out << c.name; }

class ReaderGone : public testing::TestWithParam<ReaderGoneCase> {};

// A pipe whose reader has gone (`| head -1` once head has exited) fails the first write with
// the system's reason, and the program says so and ends with status 1, disconnecting as
// Déconnecter does, rather than being killed by SIGPIPE, or ending, without a word.
TEST_P(ReaderGone, saysOutputFailedAndEndsWithStatusOne)
{
    const ReaderGoneCase& c = GetParam();
    LoopbackPeer peer(c.script);
    LineProcess process(withPort(c.arguments, peer.port()), LineStart{.outputReaderGone = true});
    process.writeInput(c.input);
    const LineRun run = process.finish();
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.signal, 0);
    // Windows' and Wine's texts for the same ERROR_NO_DATA.
    const std::string reason = PerSystem<std::string>{.posix = "Broken pipe", .windows = "The pipe is being closed",
                                                      .wine = "Pipe closed"}.here();
    EXPECT_EQ(escaped(run.error), escaped("tqx-r27-line: standard output cannot be written: " + reason + "\n"));
    EXPECT_EQ(run.exitCode, Refusal);
    if (c.received.empty()) {
        EXPECT_EQ(peer.connectionCount(), 0u);
        return;
    }
    const PeerConnection seen = seenToTheEnd(peer, c.received.size());
    EXPECT_EQ(escaped(seen.received), escaped(c.received));
    EXPECT_TRUE(seen.endOfStream);
    EXPECT_FALSE(seen.reset);
}

INSTANTIATE_TEST_SUITE_P(Output, ReaderGone, testing::Values(
    ReaderGoneCase{"Help", PeerScript(), {"--help"}, "", ""},
    ReaderGoneCase{"Version", PeerScript(), {"--version"}, "", ""},
    ReaderGoneCase{"ReceivedLine", PeerScript().waitForBytes(4).send("answer\r\n").waitForEnd(),
                   {"127.0.0.1", "{port}", "--send", "hi", "--receive", "--send", "never"}, "", "hi\r\n"},
    ReaderGoneCase{"AnswerToAnInputLine", PeerScript().waitForBytes(4).send("answer\r\n").waitForEnd(),
                   {"127.0.0.1", "{port}"}, "hi\nnever\n", "hi\r\n"}),
    [](const testing::TestParamInfo<ReaderGoneCase>& row) { return row.param.name; });

#ifdef _WIN32
struct CodePageCase {
    std::string name;
    unsigned codePage;              // the console's, as chcp sets it
    std::vector<std::string> steps; // after HOST and PORT
    std::string output;             // standard output, as bytes
    std::string error;              // standard error, as bytes
    int status;
    std::string wineOutput = {};    // standard output under Wine, where it differs
};

void PrintTo(const CodePageCase& c, std::ostream* out) { *out << c.name; }

class ConsoleCodePage : public testing::TestWithParam<CodePageCase> {};

// Started from a console, the program writes a pipe or a file in the console's code page, as
// type, more and PowerShell read it: the received "Prix é 5 €" reads right after chcp 850,
// and a character the code page lacks is ?, never a look-alike. Standard error is written
// the same way; JSON Lines are ASCII, the same bytes in every code page.
TEST_P(ConsoleCodePage, writesPipesInTheConsolesCodePage)
{
    const CodePageCase& c = GetParam();
    LoopbackPeer peer(PeerScript().send("Prix \xE9 5 \x80\r\n").waitForEnd());
    std::vector<std::string> arguments{"127.0.0.1", peer.portText()};
    arguments.insert(arguments.end(), c.steps.begin(), c.steps.end());
    LineProcess process(arguments, LineStart{.consoleCodePage = c.codePage});
    const LineRun run = process.finish();
    ASSERT_FALSE(run.timedOut);
    const std::string wine = c.wineOutput.empty() ? c.output : c.wineOutput;
    EXPECT_EQ(escaped(run.output), escaped(PerSystem<std::string>{.posix = {}, .windows = c.output, .wine = wine}.here()));
    EXPECT_EQ(escaped(run.error), escaped(c.error));
    EXPECT_EQ(run.exitCode, c.status);
}

INSTANTIATE_TEST_SUITE_P(Output, ConsoleCodePage, testing::Values(
    CodePageCase{"WesternEuropeanOem", 850, {"--receive"}, "Prix \x82 5 ?\n", "", Success},
    CodePageCase{"Ansi", 1252, {"--receive"}, "Prix \xE9 5 \x80\n", "", Success},
    CodePageCase{"Utf8", 65001, {"--receive"}, "Prix \xC3\xA9 5 \xE2\x82\xAC\n", "", Success},
    // Cyrillic has no é: a best fit would write an e, and the line would pass for another.
    CodePageCase{"CyrillicOem", 866, {"--receive"}, "Prix ? 5 ?\n", "", Success},
    // GB18030 takes no best-fit flag, and has both characters. Wine cannot write GB18030: its
    // chcp refuses it, runs the program all the same, and the console keeps code page 437.
    CodePageCase{"Gb18030", 54936, {"--receive"}, "Prix \xA8\xA6 5 \xA2\xE3\n", "", Success, "Prix \x82 5 ?\n"},
    CodePageCase{"ErrorToo", 850, {"--receive", "--expect", "^Price"}, "Prix \x82 5 ?\n",
                 "tqx-r27-line: step 2 (--expect): no line matched '^Price'; received 'Prix \x82 5 ?'\n", CheckFailed},
    CodePageCase{"JsonIsAscii", 866, {"--json", "--receive"},
                 "{\"event\":\"received\",\"text\":\"Prix \\u00E9 5 \\u20AC\",\"bytes\":\"UHJpeCDpIDUggA==\"}\n"
                 "{\"event\":\"summary\",\"status\":0}\n",
                 "", Success}),
    [](const testing::TestParamInfo<CodePageCase>& row) { return row.param.name; });
#endif

#ifndef _WIN32

// Python's own reader takes every line of --json as one JSON value.
TEST(LineCommand, jsonOutputParsesAsJsonLines)
{
    if (const auto missing = missingTool({"python3"}))
        GTEST_SKIP() << missing.value() << " is not installed";
    for (const ExchangeCase& c : JsonCases) {
        LoopbackPeer peer(c.script);
        std::vector<std::string> arguments{"127.0.0.1", peer.portText()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const LineRun run = runLine(arguments, c.input);
        ASSERT_NE(run.output, "") << c.name;
        ChildProcess reader({"python3", "-m", "json.tool", "--json-lines", "--compact"}, ownEnvironment(),
                            ChildStart{.input = StandardStream::Pipe, .output = StandardStream::Pipe,
                                       .error = StandardStream::Pipe});
        ASSERT_TRUE(reader.writeInput(run.output)) << c.name;
        const ChildRun read = reader.finish(EndLimit);
        ASSERT_TRUE(read.status.has_value()) << c.name;
        EXPECT_TRUE(WIFEXITED(*read.status) && WEXITSTATUS(*read.status) == 0) << c.name << ": " << read.error;
        // One value a line, the last the summary.
        EXPECT_EQ(std::count(read.output.begin(), read.output.end(), '\n'), std::count(run.output.begin(), run.output.end(), '\n'))
            << c.name;
        EXPECT_NE(read.output.find("{\"event\":\"summary\",\"status\":" + std::to_string(c.status) + "}\n"), std::string::npos)
            << c.name << ": " << read.output;
    }
}

struct SignalCase {
    int signal;
    bool waitsOnInput; // no step: waiting for a line of standard input rather than for the peer
};

std::string signalName(int signal)
{
    switch (signal) {
    case SIGINT: return "Sigint";
    case SIGTERM: return "Sigterm";
    case SIGHUP: return "Sighup";
    case SIGQUIT: return "Sigquit";
    }
    return "Signal" + std::to_string(signal);
}

void PrintTo(const SignalCase& c, std::ostream* out)
{
    *out << signalName(c.signal) << (c.waitsOnInput ? " waiting on input" : " waiting on the peer");
}

class Interrupted : public testing::TestWithParam<SignalCase> {};

// Ended while it waits, it disconnects as Déconnecter does: the peer sees a FIN, not a reset,
// even with unread data in the socket; the program ends by the signal.
TEST_P(Interrupted, endsWithFinAndBySignal)
{
    const SignalCase& c = GetParam();
    std::vector<std::string> arguments;
    std::string sent;
    // Waiting on its input, it has not read the socket: what the peer sent is still unread there.
    // Waiting on the peer, it has what the peer sent before its line came: so that nothing
    // arrives after the signal, to a socket already closed, which would answer with a reset.
    LoopbackPeer peer(c.waitsOnInput ? PeerScript().send("unread, no line end")
                                     : PeerScript().send("no line end").waitForBytes(7).waitForEnd());
    if (c.waitsOnInput) {
        arguments = {"127.0.0.1", peer.portText()};
    } else {
        arguments = {"127.0.0.1", peer.portText(), "--send", "hello", "--read-timeout", "60000", "--receive"};
        sent = "hello\r\n";
    }
    // SIGQUIT's own end writes a core file: none from a test.
    const rlimit noCore{0, 0};
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &noCore), 0);
    LineProcess process(arguments);
    if (c.waitsOnInput) {
        // Loopback has handed the bytes to the program's socket once the peer's send is done.
        ASSERT_TRUE(peer.waitUntilDone());
    } else {
        // It has sent its line: it is waiting for the answer, which never comes whole.
        ASSERT_TRUE(peer.waitForReceived(0, sent.size()));
    }
    process.sendSignal(c.signal);
    const LineRun run = process.finish();
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.signal, c.signal);
    EXPECT_EQ(run.output, "");
    // Under qemu's user mode (an arm64 build on amd64), qemu itself writes that a signal whose
    // end dumps core ended the program; the program writes nothing on either system.
    const bool emulated = TQX_LINE_EMULATED;
    EXPECT_EQ(run.error, emulated && c.signal == SIGQUIT ? "qemu: uncaught target signal 3 (Quit) - core dumped\n" : "");
    const PeerConnection seen = seenToTheEnd(peer, sent.size());
    EXPECT_EQ(seen.received, sent);
    EXPECT_TRUE(seen.endOfStream);
    EXPECT_FALSE(seen.reset);
}

// SIGHUP: the terminal closed or the ssh session dropped; SIGQUIT: Ctrl+\\.
INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, testing::Values(
    SignalCase{SIGTERM, false}, SignalCase{SIGINT, false}, SignalCase{SIGHUP, false}, SignalCase{SIGQUIT, false},
    SignalCase{SIGTERM, true}, SignalCase{SIGINT, true}, SignalCase{SIGHUP, true}, SignalCase{SIGQUIT, true}),
    [](const testing::TestParamInfo<SignalCase>& row) {
        return signalName(row.param.signal) + (row.param.waitsOnInput ? "WaitingOnInput" : "WaitingOnPeer");
    });

// Started with a signal ignored (nohup, a script's background job), the program keeps it
// ignored: that signal passes, and the next one still ends it with a FIN. Sent one after the
// other, the first is handled before the second, as a pending signal of a lower number is
// delivered first and an ignored one is dropped when it is sent.
TEST(LineCommand, signalIgnoredAtTheStartStaysIgnored)
{
    for (const int ignored : {SIGHUP, SIGINT, SIGQUIT}) {
        LoopbackPeer peer(PeerScript().send("unread, no line end"));
        LineProcess process({"127.0.0.1", peer.portText()}, LineStart{.ignored = ignored});
        ASSERT_TRUE(peer.waitUntilDone());
        process.sendSignal(ignored);
        process.sendSignal(SIGTERM);
        const LineRun run = process.finish();
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.signal, SIGTERM) << signalName(ignored);
        EXPECT_EQ(run.error, "") << signalName(ignored);
        const PeerConnection seen = seenToTheEnd(peer, 0);
        EXPECT_TRUE(seen.endOfStream) << signalName(ignored);
        EXPECT_FALSE(seen.reset) << signalName(ignored);
    }
}

struct ClosedStreamCase {
    std::string name;
    int closed; // the standard descriptor that the shell closed
    PeerScript script;
    std::vector<std::string> steps; // after HOST and PORT
    std::string error;              // standard error, when it is open
    int status;
    std::string received; // what the peer received
};

void PrintTo(const ClosedStreamCase& c, std::ostream* out) { *out << c.name; }

class ClosedStream : public testing::TestWithParam<ClosedStreamCase> {};

// A standard stream closed by the shell fails where it is used, and the socket never takes
// its number: nothing of the peer is read as input, nothing for the terminal reaches the peer.
TEST_P(ClosedStream, failsItsUseAndNothingOfItReachesThePeer)
{
    const ClosedStreamCase& c = GetParam();
    LoopbackPeer peer(c.script);
    std::vector<std::string> arguments{"127.0.0.1", peer.portText()};
    arguments.insert(arguments.end(), c.steps.begin(), c.steps.end());
    LineProcess process(arguments, c.closed);
    const LineRun run = process.finish();
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(escaped(run.error), escaped(c.error));
    EXPECT_EQ(run.exitCode, c.status);
    const PeerConnection seen = seenToTheEnd(peer, c.received.size());
    EXPECT_EQ(escaped(seen.received), escaped(c.received));
    EXPECT_TRUE(seen.endOfStream);
    EXPECT_FALSE(seen.reset);
}

INSTANTIATE_TEST_SUITE_P(Streams, ClosedStream, testing::Values(
    // Were the socket standard input, the program would wait there for the peer, which waits for its end.
    ClosedStreamCase{"InputCannotBeRead", STDIN_FILENO, PeerScript().waitForEnd(), {},
                     "tqx-r27-line: standard input cannot be read\n", Refusal, ""},
    ClosedStreamCase{"OutputRefusesTheReceivedLine", STDOUT_FILENO,
                     PeerScript().waitForBytes(4).send("answer\r\n").waitForEnd(), {"--send", "hi", "--receive"},
                     OutputClosed, Refusal, "hi\r\n"},
    ClosedStreamCase{"ErrorLosesTheMessage", STDERR_FILENO, PeerScript().waitForEnd(), {"--receive"},
                     "", ReadTimeout, ""}),
    [](const testing::TestParamInfo<ClosedStreamCase>& row) { return row.param.name; });

// With nowhere to write them, the help and the version fail rather than claim success.
TEST(LineCommand, helpAndVersionFailWithTheOutputClosed)
{
    for (const char* option : {"--help", "--version"}) {
        LineProcess process({option}, STDOUT_FILENO);
        const LineRun run = process.finish();
        EXPECT_EQ(run.error, OutputClosed) << option;
        EXPECT_EQ(run.exitCode, Refusal) << option;
    }
}

// An overlong line of standard input is refused as soon as it passes the limit, not held
// until its end comes: the program stops reading and the rest of the line finds no reader.
TEST(LineCommand, overlongInputLineIsRefusedBeforeItEnds)
{
    LoopbackPeer peer(PeerScript().waitForEnd());
    LineProcess process({"127.0.0.1", peer.portText()});
    EXPECT_FALSE(process.writeInput(std::string(4 << 20, 'x')));
    const LineRun run = process.finish();
    EXPECT_EQ(run.error, "tqx-r27-line: a line of standard input is longer than 1048576 bytes\n");
    EXPECT_EQ(run.exitCode, InputRefused);
    EXPECT_EQ(seenToTheEnd(peer, 0).received, "");
}

struct NameCase {
    std::string name;
    std::string host;
    std::string output;
    std::string error;
    int status;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

// In the private network: the program connects by the host text to a peer that answers
// "pong"; its exit status, output and error.
PrivateNetworkRun runByName(const std::string& host)
{
    return runInPrivateNetwork([&](const NameServer&) {
        LoopbackPeer peer(PeerScript().waitForBytes(6).send("pong\r\n").waitForEnd());
        const LineRun run = runLine({host, peer.portText(), "ping"});
        return std::vector<std::string>{std::to_string(run.exitCode), run.output, run.error};
    }, 4 * PeerWaitLimit);
}

class LookedUp : public testing::TestWithParam<NameCase> {};

// A host name goes to the real resolver, as Connecter's does; the hosts file and the name
// server are the test's own, in a private network namespace.
TEST_P(LookedUp, connectsOrFailsAsTheResolverAnswers)
{
    const NameCase& c = GetParam();
    const PrivateNetworkRun run = runByName(c.host);
    if (!run.skipped.empty())
        GTEST_SKIP() << "no private network namespace for the resolver: " << run.skipped;
    ASSERT_EQ(run.failure, "");
    ASSERT_EQ(run.fields.size(), 3u);
    EXPECT_EQ(run.fields[0], std::to_string(c.status));
    EXPECT_EQ(escaped(run.fields[1]), escaped(c.output));
    EXPECT_EQ(escaped(run.fields[2]), escaped(c.error));
}

const std::string HostNotFound = "Socket Error # 11001\r\nHost not found.\n";

INSTANTIATE_TEST_SUITE_P(Names, LookedUp, testing::Values(
    NameCase{"NameInTheHostsFile", "tqx-r27-station", "pong\n", "", Success},
    NameCase{"NameInAnyLetterCase", "TQX-R27-Station", "pong\n", "", Success},
    NameCase{"UnknownName", "no-such-host.tqx-r27.test", "", HostNotFound, ConnectFailed},
    NameCase{"EmptyHost", "", "", HostNotFound, ConnectFailed}),
    [](const testing::TestParamInfo<NameCase>& row) { return row.param.name; });

// Waiting for standard input with a line still to be sent: the line is taken at once.
TEST(LineCommand, interactiveLinesAreAnsweredOneByOne)
{
    LoopbackPeer peer(PeerScript().waitForBytes(7).send("first\r\n").waitForBytes(14).send("second\r\n").waitForEnd());
    LineProcess process({"127.0.0.1", peer.portText(), "--read-timeout", "3000"});
    ASSERT_TRUE(process.writeInput("hello\n"));
    ASSERT_TRUE(peer.waitForReceived(0, 7));
    ASSERT_TRUE(process.writeInput("again\n"));
    ASSERT_TRUE(peer.waitForReceived(0, 14));
    const LineRun run = process.finish();
    EXPECT_EQ(run.output, "first\nsecond\n");
    EXPECT_EQ(run.exitCode, Success);
}

// A Debian server of its own on a free loopback port, ready once it says so on its output.
class RealServer {
public:
    // `arguments` with "{port}" for the port; `ready`: what its output says once it listens.
    RealServer(const std::vector<std::string>& arguments, const std::string& ready)
    {
        // The port is free when it is chosen; another program may take it before the server
        // does, and the server then ends: another port is tried.
        for (int attempt = 0; attempt < 5 && !server_; ++attempt) {
            {
                const TestSocket probe = bindLoopback(port_);
            }
            std::string command = "exec";
            for (const std::string& argument : withPort(arguments, port_))
                command += " '" + argument + "'";
            server_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/bin/sh", "-c", command + " 2>&1"},
                                                     ownEnvironment(), ChildStart{.output = StandardStream::Pipe});
            while (const auto line = server_->readLine(StartLimit)) {
                if (line->find(ready) != std::string::npos)
                    return;
            }
            server_.reset();
        }
    }
    ~RealServer()
    {
        if (server_) {
            server_->signal(SIGTERM);
            server_->finish(EndLimit);
        }
    }
    bool ready() const { return server_ != nullptr; }
    std::string portText() const { return std::to_string(port_); }

private:
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> server_;
};

// Redis answers GET with two lines, a length and the value: each answer stays with its query.
TEST(RealServers, redisAnswersStayInStep)
{
    if (const auto missing = missingTool({"redis-server"}))
        GTEST_SKIP() << missing.value() << " is not installed";
    RealServer redis({"redis-server", "--port", "{port}", "--bind", "127.0.0.1", "--save", "", "--appendonly", "no"},
                     "Ready to accept connections");
    ASSERT_TRUE(redis.ready());
    const LineRun run = runLine({"127.0.0.1", redis.portText(), "--read-timeout", "5000", "SET a 1", "--expect", "^\\+OK$",
                                 "--send", "GET a", "--receive-lines", "2", "--expect", "^1$", "DBSIZE", "--expect", "^:1$"});
    EXPECT_EQ(run.output, "+OK\n$1\n1\n:1\n");
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.exitCode, Success);
    // The same through standard input, the GET's second line received by a step after it.
    const LineRun piped = runLine({"127.0.0.1", redis.portText(), "--read-timeout", "5000", "--stdin", "--receive"},
                                  "SET a 2\nGET a\n");
    EXPECT_EQ(piped.output, "+OK\n$1\n2\n");
    EXPECT_EQ(piped.exitCode, Success);
}

// memcached's stats is dozens of lines ending with END; set takes its data line before it answers.
TEST(RealServers, memcachedStatsAndSet)
{
    if (const auto missing = missingTool({"memcached"}))
        GTEST_SKIP() << missing.value() << " is not installed";
    std::vector<std::string> arguments{"memcached", "-l", "127.0.0.1", "-p", "{port}", "-U", "0", "-vv"};
    if (::getuid() == 0) {
        arguments.push_back("-u");
        arguments.push_back("root");
    }
    RealServer memcached(arguments, "server listening");
    ASSERT_TRUE(memcached.ready());
    const LineRun stats = runLine({"127.0.0.1", memcached.portText(), "--read-timeout", "5000", "--send", "stats",
                                   "--receive-until", "^END$", "--expect", "^STAT curr_items 0$", "--send", "version",
                                   "--receive", "--expect", "^VERSION "});
    EXPECT_EQ(stats.exitCode, Success) << stats.error;
    std::vector<std::string> lines;
    for (std::size_t from = 0; from < stats.output.size();) {
        const std::size_t end = stats.output.find('\n', from);
        lines.push_back(stats.output.substr(from, end - from));
        from = end + 1;
    }
    ASSERT_GE(lines.size(), 20u) << stats.output;
    EXPECT_EQ(lines[0].rfind("STAT pid ", 0), 0u);
    EXPECT_EQ(lines[lines.size() - 2], "END");
    EXPECT_EQ(lines.back().rfind("VERSION ", 0), 0u);
    for (std::size_t i = 0; i + 2 < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind("STAT ", 0), 0u) << lines[i];
    const LineRun set = runLine({"127.0.0.1", memcached.portText(), "--read-timeout", "5000", "--no-answer-prefix", "+",
                                 "--stdin"},
                                "+set k 0 0 5\nhello\n+get k\n");
    EXPECT_EQ(set.output, "STORED\n");
    EXPECT_EQ(set.exitCode, Success) << set.error;
    const LineRun get = runLine({"127.0.0.1", memcached.portText(), "--read-timeout", "5000", "get k", "--receive-until",
                                 "^END$"});
    EXPECT_EQ(get.output, "VALUE k 0 5\nhello\nEND\n");
    EXPECT_EQ(get.exitCode, Success) << get.error;
}

#endif

} // namespace
