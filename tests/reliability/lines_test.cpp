// A million lines of every shape, and a line that never ends, through a real loopback connection.
#include "clientsettings.h"
#include "failureof.h"
#include "figures.h"
#include "operations.h"
#include "scriptedsystemcalls.h"
#include "servingpeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace {

// The window's own limit, so that a changed limit changes what these tests send.
const std::size_t MaxLineLength = ClientSettings.MaxLineLength;
constexpr std::size_t ReadChunk = 32768;

// An order-sensitive checksum of a sequence of lines: FNV-1a over each line and a separator.
class LineChecksum {
public:
    void add(std::string_view line)
    {
        for (const char c : line)
            mix(static_cast<unsigned char>(c));
        mix('\n'); // never inside a delivered line, so lines cannot run together
        ++lines_;
    }
    std::uint64_t value() const { return hash_; }
    std::size_t lines() const { return lines_; }

private:
    void mix(unsigned char byte) { hash_ = (hash_ ^ byte) * 0x100000001B3u; }
    std::uint64_t hash_ = 0xCBF29CE484222325u;
    std::size_t lines_ = 0;
};

// What the receiving side must show of a raw line: without a CR before the LF, and
// without leading and trailing bytes up to 0x20. Written apart from the client's own.
std::string_view delivered(std::string_view raw)
{
    if (raw.ends_with('\r'))
        raw.remove_suffix(1);
    const auto visible = [](char c) { return static_cast<unsigned char>(c) > 0x20; };
    const auto first = std::find_if(raw.begin(), raw.end(), visible);
    const auto last = std::find_if(raw.rbegin(), raw.rend(), visible).base();
    return first < last ? std::string_view(first, last) : std::string_view();
}

// The soak's lines: most from 0 to 200 bytes of anything but LF, one in eight blank
// (only bytes up to 0x20), and one in a thousand from 16000 bytes up to the limit
// itself (a CR before the LF included), a quarter of those exactly at the limit.
class LineSource {
public:
    explicit LineSource(std::uint64_t seed) : random_(seed) {}

    // The next raw line, LF included.
    void appendNext(std::string& out)
    {
        const std::size_t start = out.size();
        if (chance(1000)) {
            const std::size_t length = chance(4) ? MaxLineLength : between(16000, MaxLineLength);
            ++longLines;
            atLimit += length == MaxLineLength;
            appendBytes(out, length, 0xFF);
            if (chance(2))
                out.back() = '\r';
        } else if (chance(8)) {
            appendBytes(out, between(0, 20), 0x20);
        } else {
            appendBytes(out, between(0, 200), 0xFF);
        }
        const std::string_view line = delivered(std::string_view(out).substr(start));
        if (!line.empty())
            expected.add(line);
        out.push_back('\n');
    }

    std::size_t between(std::size_t low, std::size_t high)
    {
        return std::uniform_int_distribution<std::size_t>(low, high)(random_);
    }
    bool chance(unsigned outOf) { return random_() % outOf == 0; }

    LineChecksum expected; // of the non-blank lines, as they must be delivered
    std::size_t longLines = 0;
    std::size_t atLimit = 0; // exactly MaxLineLength bytes before the LF

private:
    // `length` bytes from 0 to `highest`, never an LF.
    void appendBytes(std::string& out, std::size_t length, unsigned highest)
    {
        for (std::size_t i = 0; i < length; i += 8) {
            std::uint64_t bits = random_();
            for (std::size_t j = i; j < std::min(length, i + 8); ++j, bits >>= 8) {
                const auto byte = static_cast<char>((bits & 0xFF) % (highest + 1));
                out.push_back(byte == '\n' ? '\t' : byte);
            }
        }
    }

    std::mt19937_64 random_;
};

TEST(LineSoak, everyNonBlankLineArrivesOnceInOrderAndTrimmed)
{
    constexpr std::size_t Lines = 1'000'000;
    constexpr std::uint64_t Seed = 27;
    LineChecksum sent;
    std::size_t longLines = 0;
    std::size_t atLimit = 0;
    std::size_t sentBytes = 0;
    std::size_t sends = 0;
    ServingPeer peer([&](TestSocket& connection, const std::atomic<bool>& stopping) {
        connection.setNoDelay(); // small pieces leave as they are
        LineSource source(Seed);
        std::string segment;
        for (std::size_t line = 0; line < Lines && !stopping;) {
            // A run of lines, sent either in one burst or in random pieces of 1 to 100 bytes.
            segment.clear();
            for (std::size_t end = std::min(Lines, line + source.between(1, 4000)); line < end; ++line)
                source.appendNext(segment);
            const bool burst = !source.chance(4);
            for (std::size_t at = 0; at < segment.size();) {
                const std::size_t piece = burst ? segment.size() : std::min(segment.size() - at, source.between(1, 100));
                if (!sendAll(connection, segment.data() + at, piece, stopping))
                    return;
                at += piece;
                ++sends;
            }
            sentBytes += segment.size();
        }
        sent = source.expected;
        longLines = source.longLines;
        atLimit = source.atLimit;
    });

    // A long timeout: a peer thread starved on a busy machine must not pass for a lost line.
    const auto start = std::chrono::steady_clock::now();
    TIdTCPClient client(ClientSettings);
    client.ReadTimeout = 10'000;
    connectChannel(client, "127.0.0.1", peer.portText());
    LineChecksum received;
    std::size_t largestBuffer = 0;
    std::string end;
    for (;;) {
        end = failureOf([&] { received.add(receiveLine(client)); });
        if (!end.empty())
            break;
        largestBuffer = std::max(largestBuffer, client.receiveBuffer().size());
    }
    disconnectChannel(client); // after an early failure, this stops the peer's sending
    ASSERT_TRUE(peer.waitServed(1));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(end, "Connection Closed Gracefully.") << "after " << received.lines() << " lines";
    EXPECT_EQ(received.lines(), sent.lines());
    EXPECT_EQ(received.value(), sent.value());
    EXPECT_LE(largestBuffer, MaxLineLength + ReadChunk);
    recordFigures("lineSoak",
                  "%zu lines sent (%zu of 16000 bytes or more, %zu at the limit; %zu bytes in %zu sends), "
                  "%zu non-blank delivered of %zu, checksum %016llx received, %016llx sent; largest buffer "
                  "%zu bytes; %.1f s",
                  Lines, longLines, atLimit, sentBytes, sends, received.lines(), sent.lines(),
                  static_cast<unsigned long long>(received.value()), static_cast<unsigned long long>(sent.value()),
                  largestBuffer, elapsed.count());
}

enum class Pace {
    Burst, // 64 KiB sends as fast as the connection takes them
    Drip,  // one byte per send
};

void PrintTo(Pace pace, std::ostream* out) { *out << (pace == Pace::Burst ? "burst" : "drip"); }

class EndlessLine : public testing::TestWithParam<Pace> {};

TEST_P(EndlessLine, failsWithMaxLineLengthAfterBoundedReadsAndKeepsFailing)
{
    const Pace pace = GetParam();
    std::size_t peerSent = 0;
    ServingPeer peer([&](TestSocket& connection, const std::atomic<bool>& stopping) {
        connection.setNoDelay();
        const std::string block(pace == Pace::Burst ? 64 * 1024 : 1, 'x');
        // No LF ever: only the client's leaving (or a stop) ends this.
        while (sendAll(connection, block.data(), block.size(), stopping))
            peerSent += block.size();
    });
    ScriptedSystemCalls system; // the real calls, counted
    TIdTCPClient client(ClientSettings, system);
    connectChannel(client, "127.0.0.1", peer.portText());

    const std::string failure = failureOf([&] { client.ReadLn(); });
    const std::size_t buffered = client.receiveBuffer().size();
    const int reads = system.calls(Call::Recv);
    EXPECT_EQ(failure, "Max line length exceeded.");
    EXPECT_GT(buffered, MaxLineLength);
    EXPECT_LE(buffered, MaxLineLength + ReadChunk); // at most one read past the limit
    EXPECT_LE(static_cast<std::size_t>(reads), buffered); // every read brought something

    // The bytes stay buffered and every later receive fails the same way without reading.
    const std::string kept(client.receiveBuffer().view());
    for (int again = 0; again < 3; ++again) {
        EXPECT_EQ(failureOf([&] { receiveLine(client); }), "Max line length exceeded.");
    }
    EXPECT_EQ(system.calls(Call::Recv), reads);
    EXPECT_EQ(client.receiveBuffer().view(), kept);
    EXPECT_EQ(client.state(), ConnectionState::Open);

    disconnectChannel(client);
    ASSERT_TRUE(peer.waitServed(1));
    recordFigures(pace == Pace::Burst ? "endlessLine/burst" : "endlessLine/drip",
                  "failed after %d reads holding %zu bytes; the peer had sent %zu when the client left", reads,
                  buffered, peerSent);
}

INSTANTIATE_TEST_SUITE_P(Soak, EndlessLine, testing::Values(Pace::Burst, Pace::Drip),
                         [](const auto& pace) { return pace.param == Pace::Burst ? "burst" : "drip"; });

} // namespace
