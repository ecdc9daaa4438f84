// The command's start: from posix_spawn to its exit, for --version and for one whole query
// against a loopback peer, against /bin/true (the cost of any process on this machine), runs
// interleaved.
#include "harness.h"
#include "benchpeer.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const BenchOptions options = parseOptions(argc, argv);
    const int rounds = options.smoke ? 3 : 201;
    // Each connection: the query answered, then the client's end awaited.
    BenchPeer peer([](TestSocket& connection) {
        readRequest(connection);
        sendAll(connection, "TQX-R27\r\n");
        drainUntilEnd(connection);
    });
    const std::string port = std::to_string(peer.port());
    std::vector<double> floor, version, query;
    for (int round = 0; round < rounds; ++round) {
        const auto [t, v] = alternated(round, [] { return spawnAndWait({"/bin/true"}); },
                                       [] { return spawnAndWait({TQX_LINE_PROGRAM, "--version"}); });
        floor.push_back(t);
        version.push_back(v);
        query.push_back(spawnAndWait({TQX_LINE_PROGRAM, "127.0.0.1", port, "*IDN?"}));
    }
    const double versionMs = median(version) * 1e3, floorMs = median(floor) * 1e3, queryMs = median(query) * 1e3;
    std::printf("line start: --version %.3f ms, /bin/true %.3f ms, one query on loopback %.3f ms (medians of %d)\n",
                versionMs, floorMs, queryMs, rounds);
    printFigure(options, "line command start-up", "spawn to exit of --version",
                fixed(versionMs, 2) + " ms (/bin/true " + fixed(floorMs, 2) + " ms)", "<= 1 ms over /bin/true",
                versionMs - floorMs <= 1.0);
    printFigure(options, "line command start-up", "spawn to exit of one query on loopback", fixed(queryMs, 2) + " ms",
                "<= 5 ms", queryMs <= 5.0);
    return 0;
}
