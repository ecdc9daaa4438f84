// Drip: one line of 4096 and one of 16384 bytes arriving one byte per write; the client's CPU
// time for the receive must grow linearly with the line, not with its square.
#include "benchclient.h"
#include "benchpeer.h"
#include "harness.h"
#include "scriptedsystemcalls.h"

#include "clientsettings.h"
#include "tcpclient.h"

#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>

namespace {

// The peer answers a request "LENGTH" with one line of LENGTH bytes, one byte per write.
void serveDrip(TestSocket& connection)
{
    pinThisThread(1);
    connection.setNoDelay();
    const std::string line = makeLine(std::stoul(readRequest(connection)));
    for (const char byte : line)
        sendAll(connection, std::string_view(&byte, 1));
    drainUntilEnd(connection);
}

struct Drip {
    double cpuSeconds;
    double bytesPerRead;
};

Drip drip(std::uint16_t port, std::size_t length)
{
    ScriptedSystemCalls system; // the real calls, counted
    TIdTCPClient client(ClientSettings, system);
    connectToPeer(client, port);
    client.WriteLn(std::to_string(length));
    system.resetCounts();
    const double start = threadCpuSeconds();
    const std::string_view line = client.ReadLn();
    const double cpu = threadCpuSeconds() - start;
    if (line.size() != length - 2)
        throw std::logic_error("client received the wrong line");
    return {cpu, double(length) / double(system.calls(Call::Recv))};
}

} // namespace

int main(int argc, char** argv)
{
    const BenchOptions options = parseOptions(argc, argv);
    const int rounds = options.smoke ? 1 : 15;
    pinThisThread(0);
    BenchPeer peer(serveDrip);
    drip(peer.port(), 4096); // warm-up
    std::vector<double> short_, long_, shortBytes, longBytes;
    for (int round = 0; round < rounds; ++round) {
        const auto [s, l] =
            alternated(round, [&] { return drip(peer.port(), 4096); }, [&] { return drip(peer.port(), 16384); });
        short_.push_back(s.cpuSeconds);
        long_.push_back(l.cpuSeconds);
        shortBytes.push_back(s.bytesPerRead);
        longBytes.push_back(l.bytesPerRead);
    }
    const double ratio = median(long_) / median(short_);
    std::printf("drip  4096 bytes: client CPU %.3f ms, %.2f bytes per read\n", median(short_) * 1e3,
                median(shortBytes));
    std::printf("drip 16384 bytes: client CPU %.3f ms, %.2f bytes per read\n", median(long_) * 1e3,
                median(longBytes));
    printFigure(options, "drip", "16384 vs 4096 bytes, one byte per write",
                fixed(median(long_) * 1e3, 2) + " ms / " + fixed(median(short_) * 1e3, 2) +
                    " ms CPU = " + fixed(ratio, 2) + " x",
                "<= 4.5 x", ratio <= 4.5);
    return 0;
}
