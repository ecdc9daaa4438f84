// The run's events as JSON Lines: every byte of a line visible and recoverable, failures with
// their kind and code, and output that a JSON reader takes line by line.
#include "errors.h"
#include "jsonlines.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include "childprocess.h"

#include <sys/wait.h>
#endif

#include <new>
#include <string>

using namespace std::string_literals;

namespace {

struct LineCase {
    const char* name;
    std::string bytes;    // as on the wire, without CR LF
    const char* object;   // what the received line is written as
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class ReceivedLine : public testing::TestWithParam<LineCase> {};

TEST_P(ReceivedLine, isOneObjectWithTheTextAndTheBytes)
{
    EXPECT_EQ(jsonlines::received(GetParam().bytes), GetParam().object + "\n"s);
}

INSTANTIATE_TEST_SUITE_P(Lines, ReceivedLine, testing::Values(
    LineCase{"plain", "+OK", R"({"event":"received","text":"+OK","bytes":"K09L"})"},
    LineCase{"empty", "", R"({"event":"received","text":"","bytes":""})"},
    LineCase{"quote and backslash", R"(a"b\c)", R"({"event":"received","text":"a\"b\\c","bytes":"YSJiXGM="})"},
    // Kept whole, unlike the plain output of a line, which a NUL once ended.
    LineCase{"a NUL", "A\0BC"s, R"({"event":"received","text":"A\u0000BC","bytes":"QQBCQw=="})"},
    LineCase{"controls", "\x01\t\r\n\x1F\x7F"s, R"({"event":"received","text":"\u0001\t\r\n\u001F\u007F","bytes":"AQkNCh9/"})"},
    // Windows-1252's characters, each escaped: the euro sign, e acute, y diaeresis.
    LineCase{"the set's characters", "\x80\xE9\xFF", R"({"event":"received","text":"\u20AC\u00E9\u00FF","bytes":"gOn/"})"},
    // The five bytes the set leaves undefined are C1 controls, escaped as every control is.
    LineCase{"undefined bytes", "\x81\x8D\x8F\x90\x9D",
             R"({"event":"received","text":"\u0081\u008D\u008F\u0090\u009D","bytes":"gY2PkJ0="})"}),
    [](const testing::TestParamInfo<LineCase>& row) { return "Case" + std::to_string(row.index); });

TEST(JsonLines, sentLineIsItsOwnEvent)
{
    EXPECT_EQ(jsonlines::sent("GET a"), R"({"event":"sent","text":"GET a","bytes":"R0VUIGE="})"
                                        "\n");
}

// The vectors of RFC 4648: every length of the last group.
TEST(JsonLines, bytesAreBase64WithPadding)
{
    const std::pair<const char*, const char*> vectors[] = {{"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},   {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"}};
    for (const auto& [bytes, base64] : vectors) {
        std::string out;
        jsonlines::appendBase64(out, bytes);
        EXPECT_EQ(out, base64) << bytes;
    }
    std::string out;
    jsonlines::appendBase64(out, "\xFF\xFE\x00"s);
    EXPECT_EQ(out, "//4A");
}

TEST(JsonLines, failureHasItsKindItsCodeAndItsText)
{
    EXPECT_EQ(jsonlines::failure(SocketError(SocketStage::Connect, 10061), FailureKind::ConnectionFailed),
              R"({"event":"failure","kind":"ConnectFailed","code":10061,"message":"Socket Error # 10061\r\nConnection refused."})"
              "\n");
    // No code where the sockets reported none; the text as the command shows it, with its period.
    EXPECT_EQ(jsonlines::failure(ChannelError(FailureKind::ReadTimeout, "Read Timeout"), FailureKind::ConnectionFailed),
              R"({"event":"failure","kind":"ReadTimeout","message":"Read Timeout."})"
              "\n");
    EXPECT_EQ(jsonlines::failure(ChannelError(FailureKind::Deadline, "Deadline passed."), FailureKind::ConnectionFailed),
              R"({"event":"failure","kind":"Deadline","message":"Deadline passed."})"
              "\n");
    // A failure that is not the channel's counts as its step's kind.
    EXPECT_EQ(jsonlines::failure(std::bad_alloc(), FailureKind::ConnectFailed),
              R"({"event":"failure","kind":"ConnectFailed","message":"std::bad_alloc."})"
              "\n");
}

// A message quoting what the user typed keeps characters outside Windows-1252, and outside the
// basic plane as a surrogate pair; a lone surrogate, which no reader could take, is U+FFFD.
TEST(JsonLines, messageTextKeepsEveryCharacterInAscii)
{
    EXPECT_EQ(jsonlines::failure("RefusedInput", std::nullopt, u"\u03A9 \U0001F600 \xD800!"),
              R"({"event":"failure","kind":"RefusedInput","message":"\u03A9 \uD83D\uDE00 \uFFFD!"})"
              "\n");
}

TEST(JsonLines, summaryHasTheExitStatus)
{
    EXPECT_EQ(jsonlines::summary(0), R"({"event":"summary","status":0})"
                                     "\n");
    EXPECT_EQ(jsonlines::summary(9), R"({"event":"summary","status":9})"
                                     "\n");
}

#ifndef _WIN32
// Python's JSON reader and its own Windows-1252 table, as the reference: the output is ASCII
// JSON Lines that json.tool takes, and the text of a line of every byte reads back as those
// bytes, as its base64 does.
constexpr char Reference[] = R"(
import base64, json, sys
undefined = {0x81, 0x8D, 0x8F, 0x90, 0x9D}
def encoded(text):
    return bytes(ord(c) if ord(c) in undefined else c.encode('cp1252')[0] for c in text)
every = bytes(range(256))
data = sys.stdin.buffer.read()
assert data.isascii(), 'the output is not ASCII'
lines = data.decode('ascii').split('\n')
assert lines[-1] == '', 'the output does not end with a line break'
for line in lines[:-1]:
    event = json.loads(line)
    if event['event'] in ('sent', 'received'):
        assert encoded(event['text']) == every, event['text']
        assert base64.b64decode(event['bytes']) == every
print('checked', len(lines) - 1)
)";

std::string runPython(const std::vector<std::string>& arguments, const std::string& input)
{
    ChildProcess python(arguments, ownEnvironment(),
                        ChildStart{.input = StandardStream::Pipe, .output = StandardStream::Pipe});
    python.writeInput(input);
    const ChildRun run = python.finish(StartLimit);
    EXPECT_TRUE(run.status && WIFEXITED(*run.status) && WEXITSTATUS(*run.status) == 0) << run.error;
    return run.output;
}

TEST(JsonLines, aPythonReaderTakesEveryLineAndRecoversEveryByte)
{
    std::string every;
    for (int byte = 0; byte < 256; ++byte)
        every += static_cast<char>(byte);
    const std::string output = jsonlines::sent(every) + jsonlines::received(every) +
                               jsonlines::failure(SocketError(SocketStage::Exchange, 10054), FailureKind::ConnectionFailed) +
                               jsonlines::summary(5);
    EXPECT_EQ(runPython({"python3", "-c", Reference}, output), "checked 4\n");
    const std::string tool = runPython({"python3", "-m", "json.tool", "--json-lines", "--compact"}, output);
    EXPECT_NE(tool.find(R"("code":10054)"), std::string::npos) << tool;
}
#endif

} // namespace
