// Send: lines of 16 and 1000 bytes written by the client's WriteLn to a reading peer, counted
// through the seam, against a bare loop of one send per prepared line, runs interleaved; and
// the heap allocations the client makes for each line.
#include "benchclient.h"
#include "benchpeer.h"
#include "harness.h"
#include "scriptedsystemcalls.h"

#include "clientsettings.h"
#include "tcpclient.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Set while the client sends, on its thread only: the peer's thread is not counted.
thread_local bool countAllocations = false;
thread_local long allocations = 0;

} // namespace

void* operator new(std::size_t size)
{
    if (countAllocations)
        ++allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

constexpr std::size_t LineSizes[] = {16, 1000};

void serveReader(TestSocket& connection)
{
    pinThisThread(1);
    drainUntilEnd(connection);
}

struct ClientRun {
    double linesPerSecond;
    double sendsPerLine;
    double allocationsPerLine;
};

ClientRun clientSend(std::uint16_t port, std::size_t length, long count)
{
    const std::string line = makeLine(length);
    const std::string_view text = std::string_view(line).substr(0, length - 2);
    ScriptedSystemCalls system; // the real calls, counted
    TIdTCPClient client(ClientSettings, system);
    connectToPeer(client, port);
    system.resetCounts();
    allocations = 0;
    countAllocations = true;
    const double start = monotonicSeconds();
    for (long sent = 0; sent < count; ++sent)
        client.WriteLn(text);
    const double elapsed = monotonicSeconds() - start;
    countAllocations = false;
    return {double(count) / elapsed, double(system.calls(Call::Send)) / double(count),
            double(allocations) / double(count)};
}

// The least a program can do to send prepared lines.
double bareSend(std::uint16_t port, std::size_t length, long count)
{
    const std::string line = makeLine(length);
    const TestSocket socket = connectLoopback(port);
    const int fd = static_cast<int>(socket.native());
    const double start = monotonicSeconds();
    for (long sent = 0; sent < count; ++sent)
        if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size()))
            throw std::runtime_error("the system did not take a line whole");
    const double elapsed = monotonicSeconds() - start;
    return double(count) / elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    const BenchOptions options = parseOptions(argc, argv);
    // A run lasts tens of milliseconds and the machine is shared: a median of many rounds holds still.
    const int rounds = options.smoke ? 1 : 41;
    pinThisThread(0);
    BenchPeer peer(serveReader);
    for (const std::size_t length : LineSizes) {
        const long count = options.smoke ? 1000 : 30000;
        std::vector<double> client, bare, ratios, sendsPerLine, allocationsPerLine;
        clientSend(peer.port(), length, count / 8); // warm-up
        for (int round = 0; round < rounds; ++round) {
            const auto [c, b] = alternated(
                round, [&] { return clientSend(peer.port(), length, count); },
                [&] { return bareSend(peer.port(), length, count); });
            client.push_back(c.linesPerSecond);
            bare.push_back(b);
            ratios.push_back(c.linesPerSecond / b);
            sendsPerLine.push_back(c.sendsPerLine);
            allocationsPerLine.push_back(c.allocationsPerLine);
        }
        const double ratio = median(ratios);
        const double writes = maximum(sendsPerLine);
        const double allocated = maximum(allocationsPerLine);
        std::printf("send %4zu-byte lines: client %s lines/s, bare loop %s lines/s, ratio %.3f (range %.3f-%.3f), "
                    "%.3f writes and %.3f allocations per line\n",
                    length, grouped(median(client)).c_str(), grouped(median(bare)).c_str(), ratio, minimum(ratios),
                    maximum(ratios), writes, allocated);
        const std::string what = std::to_string(length) + "-byte lines";
        printFigure(options, "send", what + ": writes", fixed(writes, 3) + " per line", "1 per line", writes == 1);
        printFigure(options, "send", what + ": allocations", fixed(allocated, 3) + " per line", "0 per line",
                    allocated == 0);
        printFigure(options, "send", what + ": rate",
                    grouped(median(client)) + " lines/s = " + fixed(ratio, 3) + " x bare loop",
                    ">= 0.9 x bare loop", ratio >= 0.9);
    }
    return 0;
}
