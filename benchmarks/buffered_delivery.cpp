// Buffered delivery: 1000 lines of 16 bytes already in the receive buffer, taken one by one,
// with every system call counted through the channel's seam (Google Benchmark).
#include "benchclient.h"
#include "benchpeer.h"
#include "harness.h"
#include "scriptedsystemcalls.h"

#include "clientsettings.h"
#include "operations.h"
#include "tcpclient.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <map>
#include <stdexcept>
#include <sys/socket.h>

namespace {

constexpr int LinesPerBatch = 1000;
constexpr std::size_t LineLength = 16;

// For every LF it receives the peer sends one more line than a batch, in one write, so
// that a single read brings the whole batch into the client's buffer.
void serveBatches(TestSocket& connection)
{
    std::string batch;
    for (int line = 0; line <= LinesPerBatch; ++line)
        batch += makeLine(LineLength);
    char request[256];
    for (;;) {
        const auto [outcome, received] = connection.receive(request, sizeof request, IfNothing::Wait);
        if (outcome == TestSocket::Outcome::Ended || outcome == TestSocket::Outcome::Failed)
            return;
        for (std::size_t at = 0; at < received; ++at)
            if (request[at] == '\n')
                sendAll(connection, batch);
    }
}

struct Connection {
    BenchPeer peer{serveBatches};
    ScriptedSystemCalls system; // the real calls, counted
    TIdTCPClient client{ClientSettings, system};

    Connection() { connectToPeer(client, peer.port()); }

    // Leaves exactly one batch in the receive buffer, the socket's queue empty.
    void refill()
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            client.WriteLn("");
            client.ReadLn();
            if (client.receiveBuffer().size() == LinesPerBatch * LineLength)
                return;
            // The batch came in pieces: take the rest of it and ask again.
            for (std::size_t left = client.receiveBuffer().size() / LineLength; left > 0; --left)
                client.ReadLn();
            for (int taken = int(client.receiveBuffer().size() / LineLength); taken < LinesPerBatch; ++taken)
                client.ReadLn();
        }
        throw std::runtime_error("the batch never arrived whole");
    }
};

template <typename Take>
void deliverBuffered(benchmark::State& state, Take take)
{
    Connection connection;
    long calls = 0;
    long lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        connection.refill();
        connection.system.resetCounts();
        state.ResumeTiming();
        for (int line = 0; line < LinesPerBatch; ++line)
            benchmark::DoNotOptimize(take(connection.client).size());
        state.PauseTiming();
        calls += connection.system.totalCalls();
        lines += LinesPerBatch;
        state.ResumeTiming();
    }
    state.counters["syscalls_per_line"] = double(calls) / double(lines);
    state.counters["lines"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
}

void BM_ReadLn(benchmark::State& state)
{
    deliverBuffered(state, [](TIdTCPClient& client) { return client.ReadLn(); });
}
BENCHMARK(BM_ReadLn)->Unit(benchmark::kMicrosecond);

void BM_receiveLine(benchmark::State& state)
{
    deliverBuffered(state, [](TIdTCPClient& client) { return receiveLine(client); });
}
BENCHMARK(BM_receiveLine)->Unit(benchmark::kMicrosecond);

// Whether a run ended without figures: Google Benchmark 1.8 replaced error_occurred by
// skipped (an error or a skip), and both versions are built against.
template <typename Run>
bool endedWithoutFigures(const Run& run)
{
    if constexpr (requires { run.skipped; })
        return static_cast<bool>(run.skipped);
    else
        return run.error_occurred;
}

// Keeps each benchmark's last run, for the figure lines.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    // Without colours, whose escapes would otherwise start the figure lines.
    CollectingReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports)
            if (run.run_type == Run::RT_Iteration && !endedWithoutFigures(run))
                runs[run.benchmark_name()] = run;
    }
    std::map<std::string, Run> runs;
};

} // namespace

int main(int argc, char** argv)
{
    BenchOptions options;
    static char brief[] = "--benchmark_min_time=0.01";
    std::vector<char*> arguments{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            options.smoke = true;
            arguments.push_back(brief);
        } else {
            arguments.push_back(argv[i]);
        }
    }
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::cout.flush();

    for (const auto& [name, run] : reporter.runs) {
        const double nanosecondsPerLine =
            run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit) / LinesPerBatch;
        const double callsPerLine = run.counters.at("syscalls_per_line");
        const std::string what = name.substr(3) + ", 16-byte lines";
        printFigure(options, "buffered delivery", what + ": system calls", fixed(callsPerLine, 3) + " per line",
                    "0 per line", callsPerLine == 0);
        printFigure(options, "buffered delivery", what + ": time", fixed(nanosecondsPerLine, 1) + " ns per line",
                    "< 100 ns per line", nanosecondsPerLine < 100);
    }
    return 0;
}
