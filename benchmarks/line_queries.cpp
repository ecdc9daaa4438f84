// The command's queries against their floor, a small C client (line_floor.c) spawned the same
// way: one query from spawn to exit, and 1000 lines of standard input in lock-step on one
// connection. Each round runs both, alternated; the figure is the median of the rounds' ratios.
#include "harness.h"
#include "benchpeer.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// Nine bytes, ending in the line feed at which the C floor stops reading. One such answer per
// query line keeps a lock-step client moving; without the line feed the floor would wait for more.
constexpr std::string_view Answer = "TQX-R27\r\n";
constexpr int InputLines = 1000;

// A file of `lines` queries, removed with the object.
class QueryFile {
public:
    explicit QueryFile(int lines)
    {
        // A writable array, not a pointer to a literal, because mkstemp replaces the six X in
        // place with the name it created.
        char name[] = "/tmp/tqx-line-queries-XXXXXX";
        const int descriptor = ::mkstemp(name);
        if (descriptor < 0)
            throw std::runtime_error("no temporary file");
        path_ = name;
        std::string text;
        for (int i = 0; i < lines; ++i)
            text += "*IDN?\n";
        // One write carries the whole text, 1000 lines of 6 bytes or 6000 bytes here, and a short
        // count is treated as failure. The result is kept so that the descriptor is closed on both
        // outcomes.
        const bool written = ::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(descriptor);
        if (!written)
            throw std::runtime_error("the temporary file cannot be written");
    }
    ~QueryFile() { ::unlink(path_.c_str()); }
    // The pointer belongs to path_, so it is valid only while the object lives.
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

// Divides round by round, so a slowdown that hits both runs of a round largely cancels out. The
// floor needs at least as many entries as the command, since only the command's size bounds the
// loop.
std::vector<double> ratios(const std::vector<double>& command, const std::vector<double>& floor)
{
    std::vector<double> each;
    for (std::size_t i = 0; i < command.size(); ++i)
        each.push_back(command[i] / floor[i]);
    return each;
}

} // namespace

int main(int argc, char** argv)
{
    const BenchOptions options = parseOptions(argc, argv);
    const int singleRounds = options.smoke ? 3 : 301;
    const int inputRounds = options.smoke ? 2 : 41;
    // Each connection: an answer for every line as it comes, until the client's end. Read in
    // pieces, so that the peer's own cost per line stays small beside the clients'.
    BenchPeer peer([](TestSocket& connection) {
        char bytes[4096];
        for (;;) {
            const auto [outcome, got] = connection.receive(bytes, sizeof bytes, IfNothing::Wait);
            if (outcome != TestSocket::Outcome::Moved)
                return;
            // Answers follow line feeds, not receives: a query split over two pieces gets one
            // answer, when its line feed arrives, and a piece holding three queries gets three.
            for (std::size_t i = 0; i < got; ++i) {
                if (bytes[i] == '\n')
                    sendAll(connection, Answer);
            }
        }
    });
    const std::string port = std::to_string(peer.port());
    // Declared outside the rounds because every spawn that reads standard input uses this one
    // file, which must exist until the last of them.
    const QueryFile queries(InputLines);

    std::vector<double> command, floor;
    for (int round = 0; round < singleRounds; ++round) {
        const auto [c, f] = alternated(round, [&] { return spawnAndWait({TQX_LINE_PROGRAM, "127.0.0.1", port, "*IDN?"}); },
                                       [&] { return spawnAndWait({TQX_LINE_FLOOR, "127.0.0.1", port, "*IDN?"}); });
        command.push_back(c);
        floor.push_back(f);
    }
    // The median of the ratios can differ from the ratio of the medians printed beside it. With
    // commands 2, 4, 9 and floors 1, 4, 3 the ratios are 2, 1, 3 and their median 2, while the
    // medians 4 and 3 would give 1.33.
    const double singleRatio = median(ratios(command, floor));
    std::printf("one query: the command %.3f ms, the C floor %.3f ms, median ratio %.3f (%d rounds)\n",
                median(command) * 1e3, median(floor) * 1e3, singleRatio, singleRounds);
    // The limit is tested on the unrounded ratio: 1.1004 is printed above as 1.100 and still
    // misses it.
    printFigure(options, "line command against a C client", "one query, spawn to exit",
                fixed(singleRatio, 3) + "x (" + fixed(median(command) * 1e3, 2) + " ms against "
                    + fixed(median(floor) * 1e3, 2) + " ms)",
                "<= 1.10x", singleRatio <= 1.10);

    // Both vectors are reused, and ratios pairs by index, so leftover single-query times would
    // enter the medians of the next case.
    command.clear();
    floor.clear();
    for (int round = 0; round < inputRounds; ++round) {
        // With no text argument the floor takes its queries from standard input, so start-up and
        // connection are paid once for 1000 exchanges.
        const auto [c, f] = alternated(
            round, [&] { return spawnAndWait({TQX_LINE_PROGRAM, "127.0.0.1", port}, queries.path()); },
            [&] { return spawnAndWait({TQX_LINE_FLOOR, "127.0.0.1", port}, queries.path()); });
        command.push_back(c);
        floor.push_back(f);
    }
    const double inputRatio = median(ratios(command, floor));
    std::printf("%d lines of standard input: the command %.3f ms, the C floor %.3f ms, median ratio %.3f (%d rounds)\n",
                InputLines, median(command) * 1e3, median(floor) * 1e3, inputRatio, inputRounds);
    printFigure(options, "line command against a C client", std::to_string(InputLines) + " lock-step lines of standard input",
                fixed(inputRatio, 3) + "x (" + fixed(median(command) * 1e3, 2) + " ms against "
                    + fixed(median(floor) * 1e3, 2) + " ms)",
                "<= 1.10x", inputRatio <= 1.10);

    // The same lock-step lines written as JSON Lines, against the plain lines.
    std::vector<double> json, plain;
    // The plain runs are timed afresh instead of reusing command, so each JSON run is paired with
    // a plain run of its own round.
    for (int round = 0; round < inputRounds; ++round) {
        const auto [j, p] = alternated(
            round, [&] { return spawnAndWait({TQX_LINE_PROGRAM, "--json", "127.0.0.1", port}, queries.path()); },
            [&] { return spawnAndWait({TQX_LINE_PROGRAM, "127.0.0.1", port}, queries.path()); });
        json.push_back(j);
        plain.push_back(p);
    }
    const double jsonRatio = median(ratios(json, plain));
    std::printf("%d lines of standard input with --json: %.3f ms, plain %.3f ms, median ratio %.3f (%d rounds)\n",
                InputLines, median(json) * 1e3, median(plain) * 1e3, jsonRatio, inputRounds);
    printFigure(options, "line command with --json against plain lines",
                std::to_string(InputLines) + " lock-step lines of standard input",
                fixed(jsonRatio, 3) + "x (" + fixed(median(json) * 1e3, 2) + " ms against "
                    + fixed(median(plain) * 1e3, 2) + " ms)",
                "<= 1.20x", jsonRatio <= 1.20);
    // The ratios do not affect this status; whether a limit was met goes only to printFigure.
    return 0;
}
