// The test kit's child process: each standard stream as the start says, the signals as a
// shell's exec leaves them whatever the test blocks or ignores, and its limits kept.
#include "childprocess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>

namespace {

using namespace std::chrono_literals;

// Upper bound for children that are expected to end by themselves; a hung one then shows up as
// "still running" instead of blocking the test.
constexpr std::chrono::milliseconds RunLimit = 10s;

std::vector<std::string> shell(const std::string& script) { return {"sh", "-c", script}; }

// Turns a raw wait status into words that a failed comparison can print. On Linux a child that
// exits with 3 has status 768 and gives "exit 3"; one killed by SIGKILL gives "signal 9". An empty
// status means the child had not ended within the limit.
std::string exitOf(const std::optional<int>& status)
{
    if (!status)
        return "still running";
    // WEXITSTATUS has a meaning only after WIFEXITED, and WTERMSIG only after WIFSIGNALED, hence
    // the tests first.
    if (WIFEXITED(*status))
        return "exit " + std::to_string(WEXITSTATUS(*status));
    return WIFSIGNALED(*status) ? "signal " + std::to_string(WTERMSIG(*status)) : "stopped";
}

// A child's streams, what the test writes to it, and what it sees of them.
struct StreamCase {
    // Also the suffix of the generated test's name, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    std::vector<std::string> arguments;
    ChildStart start;
    // Written to the child only when start.input is Pipe; ignored in the other rows.
    std::string input;
    std::string output;
    std::string error;
    // The expected ending, in the words of exitOf.
    std::string end;
};

// googletest finds this by argument lookup and prints the row's name instead of the struct's
// bytes.
void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

class Streams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Streams, reachTheChildAsTheStartSays)
{
    const StreamCase& c = GetParam();
    ChildProcess child(c.arguments, {pathVariable()}, c.start);
    // cat ends at end of input, so its row also shows that the pipe gets closed once the input is
    // written.
    if (c.start.input == StandardStream::Pipe) {
        ASSERT_TRUE(child.writeInput(c.input));
    }
    const ChildRun run = child.finish(RunLimit);
    EXPECT_EQ(exitOf(run.status), c.end);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.error, c.error);
}

constexpr StandardStream Pipe = StandardStream::Pipe;
constexpr StandardStream Closed = StandardStream::Closed;

// The big error row writes 1048576 bytes, the same as 1 << 20 and far above the 64 KiB a Linux
// pipe holds by default, so the child blocks unless both pipes are drained together. In the last
// row echo dies of SIGPIPE, which needs that signal at its default action in the child.
INSTANTIATE_TEST_SUITE_P(
    ChildProcess, Streams,
    ::testing::Values(
        StreamCase{"InputOnAPipe", {"cat"}, {.input = Pipe, .output = Pipe}, "one\ntwo", "one\ntwo", "", "exit 0"},
        StreamCase{"OutputAndErrorApart", shell("printf out; printf err >&2; exit 3"), {.output = Pipe, .error = Pipe},
                   "", "out", "err", "exit 3"},
        // A child that fills its error pipe before it writes its output is not left waiting.
        StreamCase{"ErrorFullBeforeOutput", shell("head -c 1048576 /dev/zero | tr '\\0' e >&2; printf done"),
                   {.output = Pipe, .error = Pipe}, "", "done", std::string(1 << 20, 'e'), "exit 0"},
        StreamCase{"InputClosed", shell("read line || printf 'no input'"), {.input = Closed, .output = Pipe}, "",
                   "no input", "", "exit 0"},
        StreamCase{"OutputClosed", shell("printf x 2>/dev/null || printf 'no output' >&2"),
                   {.output = Closed, .error = Pipe}, "", "", "no output", "exit 0"},
        StreamCase{"ErrorClosed", shell("[ -e /proc/self/fd/2 ] || printf 'no error'"),
                   {.output = Pipe, .error = Closed}, "", "no error", "", "exit 0"},
        StreamCase{"OutputReaderGone", {"echo", "x"}, {.output = StandardStream::ReaderGone}, "", "", "",
                   "signal " + std::to_string(SIGPIPE)}),
    [](const ::testing::TestParamInfo<StreamCase>& row) { return std::string(row.param.name); });

TEST(ChildProcess, writesItsErrorIntoTheNamedFile)
{
    // The process id keeps test programs running side by side from sharing the file.
    const std::string file = ::testing::TempDir() + "childprocess-error-" + std::to_string(::getpid());
    {
        ChildProcess child(shell("printf err >&2"), {pathVariable()},
                           {.error = StandardStream::File, .errorFile = file});
        EXPECT_EQ(exitOf(child.finish(RunLimit).status), "exit 0");
    }
    std::ifstream written(file);
    // Stream iterators take the file byte for byte, white space included; a file that can't be
    // opened gives an empty string and fails the comparison.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "err");
    std::filesystem::remove(file);
}

TEST(ChildProcess, getsExactlyTheEnvironmentItIsGivenOrTheTestsOwn)
{
    ChildProcess exact({"env"}, {pathVariable(), "TQX_CHILD=given"}, {.output = StandardStream::Pipe});
    // The run's sanitizer options reach every program it starts: the only variables added.
    std::string sanitizerOptions;
    // The order of the names matters, because env's output is compared as one string.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name))
            sanitizerOptions += std::string(name) + "=" + value + "\n";
    }
    EXPECT_EQ(exact.finish(RunLimit).output, pathVariable() + "\nTQX_CHILD=given\n" + sanitizerOptions);

    ::setenv("TQX_CHILD_OWN", "the test's", 1);
    // ownEnvironment is called after setenv, so the new variable is in what it returns.
    ChildProcess own({"sh", "-c", "printf %s \"$TQX_CHILD_OWN\""}, ownEnvironment(), {.output = StandardStream::Pipe});
    EXPECT_EQ(own.finish(RunLimit).output, "the test's");
    ::unsetenv("TQX_CHILD_OWN");
}

// A signal's bit in the masks /proc prints, as 16 hexadecimal digits.
std::string maskOf(int number)
{
    char mask[17];
    // Signal n is bit n - 1: SIGHUP, 1, gives 0000000000000001 and SIGTERM, 15, gives
    // 0000000000004000. Zero stands for no signal and is handled apart, as a shift by -1 is
    // undefined.
    std::snprintf(mask, sizeof mask, "%016llx", number == 0 ? 0ULL : 1ULL << (number - 1));
    return mask;
}

// The blocked and the ignored signals of a child as it starts, read by cat from its own status.
std::pair<std::string, std::string> signalsOfChild(int ignored)
{
    ChildProcess child({"cat", "/proc/self/status"}, {pathVariable()},
                       {.output = StandardStream::Pipe, .ignored = ignored});
    std::pair<std::string, std::string> masks;
    // The loop stops at the first missing line, whether the output ended or the limit passed. A
    // mask not found stays empty and so never equals a 16-digit one.
    while (const std::optional<std::string> line = child.readLine(RunLimit)) {
        // The label is 7 characters long; trimmed takes off the tab that follows it.
        if (line->starts_with("SigBlk:"))
            masks.first = trimmed(line->substr(7));
        else if (line->starts_with("SigIgn:"))
            masks.second = trimmed(line->substr(7));
    }
    return masks;
}

TEST(ChildProcess, startsWithNoSignalBlockedAndEachAtItsDefaultButTheIgnoredOne)
{
    // The test's thread blocks one signal and the test ignores two, as a test may.
    sigset_t blocked, kept;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &kept);
    struct sigaction ignoring {}, keptInt {}, keptQuit {};
    // Ignored signals and the blocked mask survive exec, unlike handlers, so the child would
    // inherit them if its start didn't reset them.
    ignoring.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignoring, &keptInt);
    ::sigaction(SIGQUIT, &ignoring, &keptQuit);

    // Both children run before the test's own signal state is put back, and the checks come after,
    // so a failure leaves nothing changed for later tests.
    const auto asShellStarts = signalsOfChild(0);
    const auto underNohup = signalsOfChild(SIGHUP);

    ::sigaction(SIGQUIT, &keptQuit, nullptr);
    ::sigaction(SIGINT, &keptInt, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    EXPECT_EQ(asShellStarts, std::pair(maskOf(0), maskOf(0)));
    EXPECT_EQ(underNohup, std::pair(maskOf(0), maskOf(SIGHUP)));
}

TEST(ChildProcess, aChildPastItsLimitIsKilledAndItsLineNotAwaited)
{
    ChildProcess child({"sleep", "600"}, {pathVariable()}, {.output = StandardStream::Pipe});
    EXPECT_EQ(child.readLine(50ms), std::nullopt);
    // finish reports no status for a child that outlived its limit, though it kills it; the
    // SIGKILL is seen through waitForExit below.
    EXPECT_EQ(exitOf(child.finish(50ms).status), "still running");
    EXPECT_EQ(exitOf(child.waitForExit(0ms)), "signal " + std::to_string(SIGKILL));
}

} // namespace
