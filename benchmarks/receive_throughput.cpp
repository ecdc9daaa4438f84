// Receive throughput: lines per second taken one by one by the client's ReadLn, against a
// bare loop of poll, recv of 32768 bytes and memchr over the same stream, runs interleaved.
#include "benchclient.h"
#include "benchpeer.h"
#include "harness.h"

#include "clientsettings.h"
#include "tcpclient.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::size_t LineSizes[] = {16, 100, 1000, 16000};

// The peer answers a request "LENGTH COUNT" with COUNT lines of LENGTH bytes, as fast as it can.
void serveLines(TestSocket& connection)
{
    pinThisThread(1);
    std::size_t length = 0;
    long count = 0;
    if (std::sscanf(readRequest(connection).c_str(), "%zu %ld", &length, &count) != 2)
        return;
    const std::string line = makeLine(length);
    std::string block;
    while (block.size() < 256 * 1024)
        block += line;
    const long perBlock = long(block.size() / length);
    for (long left = count; left > 0; left -= perBlock)
        sendAll(connection, std::string_view(block).substr(0, std::size_t(std::min(left, perBlock)) * length));
    drainUntilEnd(connection);
}

std::string request(std::size_t length, long count) { return std::to_string(length) + " " + std::to_string(count); }

double clientLinesPerSecond(std::uint16_t port, std::size_t length, long count)
{
    TIdTCPClient client(ClientSettings);
    const double start = monotonicSeconds();
    connectToPeer(client, port);
    client.WriteLn(request(length, count));
    std::size_t bytes = 0;
    for (long line = 0; line < count; ++line)
        bytes += client.ReadLn().size();
    const double elapsed = monotonicSeconds() - start;
    if (bytes != std::size_t(count) * (length - 2))
        throw std::logic_error("client received the wrong bytes");
    return double(count) / elapsed;
}

enum class Lines { Counted, Copied };

// The least a program can do to count the lines of a stream. Copied, it also makes each
// line a string of its own, as a receive-a-line that returns it must: not a goal, a measure
// of what that copy costs.
double bareLinesPerSecond(std::uint16_t port, std::size_t length, long count, Lines lines = Lines::Counted)
{
    static char buffer[32768];
    const double start = monotonicSeconds();
    TestSocket socket = connectLoopback(port);
    sendAll(socket, request(length, count) + "\r\n");
    const int fd = static_cast<int>(socket.native());
    long seen = 0;
    std::size_t bytes = 0;
    std::string partial;
    while (seen < count) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, 100) <= 0)
            throw std::runtime_error("bare loop timed out");
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received <= 0)
            throw std::runtime_error("bare loop lost the peer");
        const char* at = buffer;
        const char* const end = buffer + received;
        while (const void* lineFeed = std::memchr(at, '\n', std::size_t(end - at))) {
            ++seen;
            const char* next = static_cast<const char*>(lineFeed) + 1;
            if (lines == Lines::Copied) {
                // Without its CR LF, as the client returns it.
                if (partial.empty()) {
                    bytes += std::string(at, next - 2).size();
                } else {
                    partial.append(at, next);
                    bytes += std::string(partial, 0, partial.size() - 2).size();
                    partial.clear();
                }
            }
            at = next;
        }
        if (lines == Lines::Copied)
            partial.append(at, end);
    }
    const double elapsed = monotonicSeconds() - start;
    keep(bytes);
    return double(count) / elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    const BenchOptions options = parseOptions(argc, argv);
    // A run lasts tens of milliseconds and the machine is shared: a median of many rounds holds still.
    const int rounds = options.smoke ? 1 : 41;
    const std::size_t bytesPerRun = options.smoke ? (1u << 20) : (64u << 20);

    pinThisThread(0);
    BenchPeer peer(serveLines);
    for (const std::size_t length : LineSizes) {
        const long count = long(bytesPerRun / length);
        std::vector<double> client, bare, ratios, copied, copiedRatios;
        clientLinesPerSecond(peer.port(), length, count / 8); // warm-up
        for (int round = 0; round < rounds; ++round) {
            const auto [c, b] = alternated(
                round, [&] { return clientLinesPerSecond(peer.port(), length, count); },
                [&] { return bareLinesPerSecond(peer.port(), length, count); });
            const double copy = bareLinesPerSecond(peer.port(), length, count, Lines::Copied);
            client.push_back(c);
            bare.push_back(b);
            ratios.push_back(c / b);
            copied.push_back(copy);
            copiedRatios.push_back(c / copy);
        }
        const double ratio = median(ratios);
        std::printf("receive %5zu-byte lines: client %s lines/s, bare loop %s lines/s, ratio %.3f (range %.3f-%.3f)\n",
                    length, grouped(median(client)).c_str(), grouped(median(bare)).c_str(), ratio,
                    minimum(ratios), maximum(ratios));
        std::printf("        bare loop that also copies each line into a string: %s lines/s; client / it %.3f\n",
                    grouped(median(copied)).c_str(), median(copiedRatios));
        printFigure(options, "receive throughput", std::to_string(length) + "-byte lines",
                    grouped(median(client)) + " lines/s = " + fixed(ratio, 3) + " x bare loop",
                    ">= 0.9 x bare loop", ratio >= 0.9);
    }
    return 0;
}
