// The benchmarks' peer and its helpers.
#include "benchpeer.h"

#include <stdexcept>

namespace {

// A peer that nobody talks to for this long gives up, so that no benchmark hangs.
constexpr int IdleLimitMs = 60 * 1000;

} // namespace

BenchPeer::BenchPeer(Serve serve)
    : loop_([serve = std::move(serve)](TestSocket& connection, const std::atomic<bool>&) {
          try {
              serve(connection);
          } catch (const std::exception&) {
              // The client went away early; the benchmark reports its own failure.
          }
      })
{
}

std::string readRequest(TestSocket& socket)
{
    std::string request;
    char c = 0;
    while (request.size() < 256) {
        if (!socket.waitReady(WaitFor::Reading, IdleLimitMs)
            || socket.receive(&c, 1, IfNothing::Wait).outcome != TestSocket::Outcome::Moved)
            throw std::runtime_error("no request");
        if (c == '\n')
            break;
        if (c != '\r')
            request += c;
    }
    return request;
}

void sendAll(TestSocket& socket, std::string_view bytes)
{
    while (!bytes.empty()) {
        const auto [outcome, sent] = socket.send(bytes.data(), bytes.size(), IfNothing::Wait);
        if (outcome == TestSocket::Outcome::Failed)
            throw std::runtime_error("send failed");
        bytes.remove_prefix(sent);
    }
}

void drainUntilEnd(TestSocket& socket)
{
    char scratch[65536];
    for (;;) {
        if (!socket.waitReady(WaitFor::Reading, IdleLimitMs))
            return;
        const auto outcome = socket.receive(scratch, sizeof scratch, IfNothing::Wait).outcome;
        if (outcome == TestSocket::Outcome::Ended || outcome == TestSocket::Outcome::Failed)
            return;
    }
}

std::string makeLine(std::size_t length)
{
    std::string line;
    for (std::size_t i = 0; i + 2 < length; ++i)
        line += static_cast<char>('a' + i % 26);
    return line + "\r\n";
}
