// Fuzzes the line exchange of the TCP client: the real client reads from a scripted
// socket that delivers bytes in whatever pieces the input chooses, and a small model
// of the receive rules says what every receive, connect, send and disconnect must do.
#include "connectionstates.h"
#include "errors.h"
#include "operations.h"
#include "report.h"
#include "systemcalls.h"
#include "tcpclient.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <utility>

namespace {

constexpr std::size_t MaxLineLength = 16384;
// The client asks for this much per read; the model takes a piece the same way.
constexpr std::size_t ReadChunk = 32768;
// Never a real socket: no call of the client may reach the system.
constexpr SocketHandle FakeSocket = 1000;
// Bytes one input may make the peer send, so that every run stays short.
constexpr std::size_t MaxPeerBytes = 1 << 20;

// What the peer's side of the connection shows next.
struct Event {
    enum Kind { Data, Silence, End, Failure };
    Kind kind = Data;
    std::string bytes;     // Data: what has arrived
    int error = 0;         // Failure: the Windows Sockets code of the read
    int interruptions = 0; // reads that a signal interrupts before this event is seen
};

struct SocketFailure {
    int error;
    const char* message;
    bool endsConnection;   // a read failure that closes the socket: aborted or shut down
    bool endsSend;         // a write failure that closes the socket: also reset
};

// The seeds choose a failure by its place here, and lineframing_seeds.py names it by its code.
constexpr SocketFailure socketFailures[] = {
    {wsa::ConnectionReset, "Socket Error # 10054\r\nConnection reset by peer.", false, true},
    {wsa::ConnectionAborted, "Socket Error # 10053\r\nSoftware caused connection abort.", true, true},
    {wsa::Shutdown, "Socket Error # 10058\r\nCannot send or receive after socket is closed.", true, true},
    // The same code again, as the POSIX seam reports a write after the peer's reset (EPIPE);
    // kept so that the seeds choose the failures they were written for.
    {wsa::Shutdown, "Socket Error # 10058\r\nCannot send or receive after socket is closed.", true, true},
    {10060, "Socket Error # 10060\r\nConnection timed out.", false, false},
    {10050, "Socket Error # 10050\r\nNetwork is down.", false, false},
    {10065, "Socket Error # 10065\r\nNo route to host.", false, false},
    {10055, "Socket Error # 10055\r\nNo buffer space available.", false, false},
};

const SocketFailure& failureOf(int error)
{
    return *std::find_if(std::begin(socketFailures), std::end(socketFailures),
                         [&](const SocketFailure& f) { return f.error == error; });
}

// The socket behind the seam: one connection at a time, fed from the script.
class ScriptedSocket : public SystemCalls {
public:
    std::deque<Event> input;      // this connection's events not read yet
    std::string sent;             // every byte that sends took, over all connections
    std::size_t sendLimit = 0;    // bytes one send takes at most (0: all)
    int sendInterruptions = 0;    // sends that a signal interrupts
    int sendError = 0;            // the next send fails with this code
    bool refuseConnect = false;
    bool open = false;
    bool shutDown = false;        // the sending side was shut down before the close
    bool closedAfterShutdown = false;

    int socket(SocketHandle& socket) override
    {
        if (open)
            mismatch("a second socket while one is open");
        open = true;
        shutDown = false;
        input.clear();
        socket = FakeSocket;
        return 0;
    }
    int choosePortAtConnect(SocketHandle socket) override { return expectOpen(socket); }
    int pendingError(SocketHandle socket, int& failure) override
    {
        failure = 0;
        return expectOpen(socket);
    }
    int bind(SocketHandle socket, const Ipv4Address&, std::uint16_t) override { return expectOpen(socket); }
    int connect(SocketHandle socket, const Ipv4Address&, std::uint16_t, Blocking) override
    {
        expectOpen(socket);
        if (std::exchange(refuseConnect, false))
            return 10061;
        return 0;
    }
    int poll(SocketHandle socket, Readiness readiness, int, bool& ready) override
    {
        expectOpen(socket);
        if (readiness != Readiness::Readable)
            mismatch("a wait for room to send: no connect was interrupted");
        ready = !input.empty() && input.front().kind != Event::Silence;
        if (!ready && !input.empty())
            input.pop_front();
        return 0;
    }
    int recv(SocketHandle socket, char* buffer, std::size_t length, Blocking blocking,
             std::size_t& received) override
    {
        expectOpen(socket);
        received = 0;
        if (input.empty() || input.front().kind == Event::Silence) {
            if (blocking != Blocking::DontWait)
                mismatch("a read that would block: no poll said data was there");
            return wsa::WouldBlock;
        }
        Event& next = input.front();
        if (next.interruptions > 0) {
            --next.interruptions;
            return wsa::Interrupted;
        }
        switch (next.kind) {
        case Event::Data: {
            const std::size_t count = std::min(length, next.bytes.size());
            std::memcpy(buffer, next.bytes.data(), count);
            next.bytes.erase(0, count);
            if (next.bytes.empty())
                input.pop_front();
            received = count;
            return 0;
        }
        case Event::End:
            return 0; // stays: every later read sees the end too
        case Event::Failure: {
            const int error = next.error;
            input.pop_front();
            return error;
        }
        case Event::Silence:
            break;
        }
        return wsa::WouldBlock;
    }
    int send(SocketHandle socket, const char* buffer, std::size_t length, Blocking, std::size_t& taken) override
    {
        expectOpen(socket);
        taken = 0;
        if (sendInterruptions > 0) {
            --sendInterruptions;
            return wsa::Interrupted;
        }
        if (sendError != 0)
            return std::exchange(sendError, 0);
        const std::size_t count = sendLimit == 0 ? length : std::min(length, sendLimit);
        sent.append(buffer, count);
        taken = count;
        return 0;
    }
    int shutdown(SocketHandle socket) override
    {
        shutDown = true;
        return expectOpen(socket);
    }
    int close(SocketHandle socket) override
    {
        expectOpen(socket);
        open = false;
        closedAfterShutdown = shutDown;
        input.clear();
        return 0;
    }
    int lookupIpv4(const std::string& host, Ipv4Address&) override
    {
        mismatch("the numeric host \"" + printable(host) + "\" was looked up");
    }

private:
    int expectOpen(SocketHandle socket) const
    {
        if (!open || socket != FakeSocket)
            mismatch("a call on socket " + std::to_string(socket) + ", which is not open");
        return 0;
    }
};

// A line or a failure's message.
struct Outcome {
    bool ok = true;
    std::string text;
    bool operator==(const Outcome&) const = default;
};

Outcome failure(std::string_view message) { return {false, std::string(message)}; }

// The rules of the line exchange, one statement per rule.
struct Model {
    ConnectionState state = ConnectionState::Idle;
    std::string buffer;
    std::deque<Event> input;
    std::string sent;
    int sendError = 0;

    Outcome connect(bool refused)
    {
        if (state == ConnectionState::Open)
            return failure("Already connected.");
        buffer.clear();
        input.clear();
        if (refused) {
            state = ConnectionState::Closed;
            return failure("Socket Error # 10061\r\nConnection refused.");
        }
        state = ConnectionState::Open;
        return {};
    }

    void disconnect()
    {
        state = ConnectionState::Idle;
        input.clear();
    }

    void close()
    {
        state = ConnectionState::Closed;
        input.clear();
    }

    Outcome send(std::string_view text)
    {
        if (state == ConnectionState::Closed)
            return failure("Connection Closed Gracefully.");
        if (state == ConnectionState::Idle)
            return failure("Not Connected");
        if (sendError != 0) {
            const SocketFailure& f = failureOf(std::exchange(sendError, 0));
            if (f.endsSend)
                close();
            return failure(f.message);
        }
        sent.append(text).append("\r\n");
        return {};
    }

    Outcome readLine()
    {
        for (;;) {
            const std::size_t lineFeed = buffer.find('\n');
            if (lineFeed != std::string::npos) {
                if (lineFeed > MaxLineLength)
                    return failure("Max line length exceeded.");
                std::string line = buffer.substr(0, lineFeed);
                buffer.erase(0, lineFeed + 1);
                if (line.ends_with('\r'))
                    line.pop_back();
                return {true, line};
            }
            if (buffer.size() > MaxLineLength)
                return failure("Max line length exceeded.");
            if (state == ConnectionState::Closed)
                return failure("Connection Closed Gracefully.");
            if (state == ConnectionState::Idle)
                return failure("Not Connected");
            if (input.empty() || input.front().kind == Event::Silence) {
                if (!input.empty())
                    input.pop_front();
                return failure("Read Timeout");
            }
            Event& next = input.front();
            if (next.kind == Event::Data) {
                const std::size_t count = std::min(ReadChunk, next.bytes.size());
                buffer.append(next.bytes, 0, count);
                next.bytes.erase(0, count);
                if (next.bytes.empty())
                    input.pop_front();
            } else if (next.kind == Event::End) {
                close();
                return failure("Connection Closed Gracefully.");
            } else {
                const SocketFailure& f = failureOf(next.error);
                input.pop_front();
                if (!f.endsConnection)
                    return failure(f.message);
                close();
                return failure(buffer.empty() ? f.message : "Connection Closed Gracefully.");
            }
        }
    }

    Outcome receive()
    {
        for (;;) {
            Outcome raw = readLine();
            if (!raw.ok)
                return raw;
            const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
            std::string& line = raw.text;
            line.erase(line.begin(), std::find_if_not(line.begin(), line.end(), blank));
            line.erase(std::find_if_not(line.rbegin(), line.rend(), blank).base(), line.end());
            if (!line.empty())
                return raw;
        }
    }
};

// lineframing_seeds.py reads these names, in this order, and the codes of socketFailures, to
// write the hand-made seeds: after a change here, rerun it (fuzz_lineframing_seeds_current fails until then).
enum class Step {
    Data,          // the peer's bytes arrive as one piece
    Run,           // many copies of one byte arrive, to reach the line limit cheaply
    Silence,       // nothing arrives for longer than the read timeout
    End,           // the peer closes its side
    Failure,       // the next read fails
    Interrupt,     // signals interrupt the read of the next event
    ReadLine,
    Receive,
    Connect,
    Disconnect,
    Send,
    SendLimit,     // each send takes only a few bytes from now on
    SendFailure,   // the next send fails
    SendInterrupt, // signals interrupt the next sends
    kMaxValue = SendInterrupt,
};

std::string shown(const Outcome& outcome)
{
    return (outcome.ok ? "line \"" : "failure \"") + printable(outcome.text) + "\"";
}

template <typename Operation>
Outcome attempt(Operation operation)
{
    try {
        return {true, operation()};
    } catch (const ChannelError& error) {
        return failure(error.message());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider script(data, size);
    ScriptedSocket socket;
    Model model;
    std::size_t peerBytes = 0;
    int interruptions = 0;
    {
        TIdTCPClient client({"127.0.0.1", 1470, 0, TIdMaxLineAction::maException, MaxLineLength}, socket);
        const auto arrive = [&](Event event) {
            if (event.kind == Event::Data && (event.bytes.empty() || peerBytes + event.bytes.size() > MaxPeerBytes))
                return;
            peerBytes += event.bytes.size();
            event.interruptions = std::exchange(interruptions, 0);
            model.input.push_back(event);
            socket.input.push_back(std::move(event));
        };
        const auto check = [&](const char* step, const Outcome& actual, const Outcome& expected) {
            if (actual != expected)
                mismatch(std::string(step) + " gave " + shown(actual) + ", expected " + shown(expected));
            if (client.state() != model.state)
                mismatch(std::string(step) + " left the client " + std::string(stateName(client.state())) + ", expected "
                         + std::string(stateName(model.state)));
            if (client.receiveBuffer().view() != model.buffer)
                mismatch(std::string(step) + " left the buffer \"" + printable(client.receiveBuffer().view())
                         + "\", expected \"" + printable(model.buffer) + "\"");
            if (socket.sent != model.sent)
                mismatch(std::string(step) + ": the peer got \"" + printable(socket.sent) + "\", expected \""
                         + printable(model.sent) + "\"");
            if (socket.open != (model.state == ConnectionState::Open))
                mismatch(std::string(step) + ": the socket is " + (socket.open ? "open" : "closed") + " in "
                         + std::string(stateName(model.state)));
        };

        while (script.remaining_bytes() > 0) {
            switch (script.ConsumeEnum<Step>()) {
            case Step::Data:
                arrive({Event::Data, script.ConsumeRandomLengthString(256)});
                break;
            case Step::Run: {
                const char byte = script.ConsumeIntegral<char>();
                arrive({Event::Data, std::string(script.ConsumeIntegralInRange<std::size_t>(1, 2 * ReadChunk), byte)});
                break;
            }
            case Step::Silence:
                arrive({Event::Silence, {}});
                break;
            case Step::End:
                arrive({Event::End, {}});
                break;
            case Step::Failure:
                arrive({Event::Failure, {}, script.PickValueInArray(socketFailures).error});
                break;
            case Step::Interrupt:
                interruptions = script.ConsumeIntegralInRange(1, 3);
                break;
            case Step::ReadLine:
                check("ReadLn", attempt([&] { return std::string(client.ReadLn()); }), model.readLine());
                break;
            case Step::Receive:
                check("receiveLine", attempt([&] { return std::string(receiveLine(client)); }), model.receive());
                break;
            case Step::Connect: {
                const bool refused = script.ConsumeBool();
                socket.refuseConnect = refused;
                const Outcome actual = attempt([&] {
                    connectChannel(client, "127.0.0.1", "1470");
                    return std::string();
                });
                socket.refuseConnect = false;
                check("connect", actual, model.connect(refused));
                break;
            }
            case Step::Disconnect: {
                const bool wasOpen = model.state == ConnectionState::Open;
                disconnectChannel(client);
                model.disconnect();
                check("disconnect", {}, {});
                if (wasOpen && !socket.closedAfterShutdown)
                    mismatch("disconnect closed the socket without shutting down its sending side");
                break;
            }
            case Step::Send: {
                const std::string text = script.ConsumeRandomLengthString(64);
                check("send", attempt([&] {
                          sendLine(client, text);
                          return std::string();
                      }),
                      model.send(text));
                break;
            }
            case Step::SendLimit:
                socket.sendLimit = script.ConsumeIntegralInRange<std::size_t>(0, 16);
                break;
            case Step::SendFailure:
                socket.sendError = model.sendError = script.PickValueInArray(socketFailures).error;
                break;
            case Step::SendInterrupt:
                socket.sendInterruptions = script.ConsumeIntegralInRange(1, 3);
                break;
            }
        }
    }
    if (socket.open)
        mismatch("the client's destructor left its socket open");
    return 0;
}
