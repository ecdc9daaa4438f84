// The scripted loopback peer: every wait of its thread sliced and bounded.
#include "loopbackpeer.h"

#include <algorithm>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Each blocking step of the peer thread lasts at most this long, so that a stop is noticed.
constexpr int SliceMs = ServingLoop::SliceMs;
// A slow reader takes this much at a time, then rests for SlowReadRest.
constexpr std::size_t SlowReadChunk = 16 * 1024;
constexpr std::chrono::milliseconds SlowReadRest{1};
// A small receive buffer makes the client's writes back up behind a slow reader.
constexpr int SlowReaderBufferSize = 64 * 1024;
// Big sends and slow reads may take longer than the other waits.
constexpr auto TransferLimit = 6 * PeerWaitLimit;
// After a FIN, how long to watch for an RST that follows it (a close with unread data).
constexpr std::chrono::milliseconds ResetWatch{50};

bool hasSlowRead(const PeerScript& script)
{
    return std::any_of(script.actions().begin(), script.actions().end(), [](const auto& action) {
        return std::holds_alternative<PeerScript::ReadSlowly>(action);
    });
}

} // namespace

PeerScript& PeerScript::send(std::string bytes)
{
    actions_.emplace_back(Send{std::move(bytes)});
    return *this;
}

PeerScript& PeerScript::pause(std::chrono::milliseconds duration)
{
    actions_.emplace_back(Pause{duration});
    return *this;
}

PeerScript& PeerScript::waitForBytes(std::size_t total)
{
    actions_.emplace_back(WaitForBytes{total});
    return *this;
}

PeerScript& PeerScript::waitForEnd()
{
    actions_.emplace_back(WaitForEnd{});
    return *this;
}

PeerScript& PeerScript::readSlowly(std::size_t total)
{
    actions_.emplace_back(ReadSlowly{total});
    return *this;
}

PeerScript& PeerScript::close()
{
    actions_.emplace_back(Close{});
    return *this;
}

PeerScript& PeerScript::reset()
{
    actions_.emplace_back(Reset{});
    return *this;
}

// One accepted connection, owned by the peer thread.
struct LoopbackPeer::Live {
    std::size_t index = 0;
    TestSocket socket;
    std::size_t received = 0;
    bool ended = false; // the client's stream ended, or the peer reset: nothing more to read
};

LoopbackPeer::LoopbackPeer(std::vector<PeerScript> scripts)
    : scripts_(std::move(scripts)),
      loop_([this](TestSocket& connection, const std::atomic<bool>&) { serve(connection); },
            {[this] { return keptSockets(); }, [this](std::size_t index) { readInto(kept_[index], Clock::now(), 0); }})
{
}

LoopbackPeer::LoopbackPeer(PeerScript script) : LoopbackPeer(std::vector<PeerScript>{std::move(script)}) {}

LoopbackPeer::~LoopbackPeer() = default;

bool LoopbackPeer::waitUntilDone(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    const auto finished = [this] {
        if (connections_.size() < scripts_.size())
            return false;
        return std::all_of(connections_.begin(), connections_.begin() + scripts_.size(),
                           [](const PeerConnection& c) { return c.scriptDone || c.timedOut; });
    };
    if (!changed_.wait_for(lock, limit, finished))
        return false;
    return std::none_of(connections_.begin(), connections_.begin() + scripts_.size(),
                        [](const PeerConnection& c) { return c.timedOut; });
}

bool LoopbackPeer::waitForReceived(std::size_t index, std::size_t total, std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
        return index < connections_.size() && connections_[index].received.size() >= total;
    });
}

PeerConnection LoopbackPeer::waitUntilEnded(std::size_t index, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] {
        return index < connections_.size() && (connections_[index].endOfStream || connections_[index].reset);
    });
    return index < connections_.size() ? connections_[index] : PeerConnection{};
}

PeerConnection LoopbackPeer::connection(std::size_t index) const
{
    std::lock_guard lock(mutex_);
    return index < connections_.size() ? connections_[index] : PeerConnection{};
}

std::size_t LoopbackPeer::connectionCount() const
{
    std::lock_guard lock(mutex_);
    return connections_.size();
}

// Sliced, so that a stop is noticed; false when it came first.
bool LoopbackPeer::sleepFor(std::chrono::milliseconds duration)
{
    const auto end = Clock::now() + duration;
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
        if (stopping())
            return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(end - now, std::chrono::milliseconds(SliceMs)));
    }
    return !stopping();
}

std::vector<const TestSocket*> LoopbackPeer::keptSockets()
{
    std::erase_if(kept_, [](const Live& live) { return !live.socket.valid(); });
    std::vector<const TestSocket*> sockets;
    for (const Live& live : kept_)
        sockets.push_back(&live.socket);
    return sockets;
}

void LoopbackPeer::serve(TestSocket& connection)
{
    Live live;
    live.socket = std::move(connection);
    {
        std::lock_guard lock(mutex_);
        live.index = connections_.size();
        connections_.emplace_back();
    }
    changed_.notify_all();
    const PeerScript script = live.index < scripts_.size() ? scripts_[live.index] : PeerScript();
    if (hasSlowRead(script))
        live.socket.setReceiveBuffer(SlowReaderBufferSize);
    runScript(live, script);
    if (live.socket.valid())
        kept_.push_back(std::move(live));
}

void LoopbackPeer::runScript(Live& live, const PeerScript& script)
{
    bool timedOut = false;
    for (const PeerScript::Action& action : script.actions()) {
        if (live.ended || timedOut || stopping())
            break;
        if (const auto* send = std::get_if<PeerScript::Send>(&action)) {
            const auto deadline = Clock::now() + TransferLimit;
            std::size_t sent = 0;
            while (sent < send->bytes.size() && !live.ended) {
                const auto [outcome, bytes] =
                    live.socket.send(send->bytes.data() + sent, send->bytes.size() - sent, IfNothing::Return);
                if (outcome == TestSocket::Outcome::Moved) {
                    sent += bytes;
                } else if (outcome == TestSocket::Outcome::Again) {
                    live.socket.waitReady(WaitFor::Writing, SliceMs);
                    if (stopping())
                        return;
                    if (Clock::now() > deadline) {
                        timedOut = true;
                        break;
                    }
                } else {
                    noteReset(live); // the client has reset the connection
                }
            }
        } else if (const auto* pause = std::get_if<PeerScript::Pause>(&action)) {
            if (!sleepFor(pause->duration))
                return;
        } else if (const auto* wait = std::get_if<PeerScript::WaitForBytes>(&action)) {
            timedOut = !readInto(live, Clock::now() + PeerWaitLimit, wait->total);
        } else if (std::holds_alternative<PeerScript::WaitForEnd>(action)) {
            const auto deadline = Clock::now() + PeerWaitLimit;
            while (!live.ended && !timedOut && !stopping())
                timedOut = !readInto(live, deadline, live.received + 1);
        } else if (const auto* slow = std::get_if<PeerScript::ReadSlowly>(&action)) {
            const auto deadline = Clock::now() + TransferLimit;
            while (live.received < slow->total && !live.ended && !timedOut && !stopping()) {
                const std::size_t next = std::min(slow->total, live.received + SlowReadChunk);
                timedOut = !readInto(live, deadline, next);
                if (!sleepFor(SlowReadRest))
                    return;
            }
        } else if (std::holds_alternative<PeerScript::Close>(action)) {
            live.socket.shutdownSending();
        } else if (std::holds_alternative<PeerScript::Reset>(action)) {
            live.socket.reset();
            live.ended = true;
        }
    }
    {
        std::lock_guard lock(mutex_);
        PeerConnection& record = connections_[live.index];
        record.timedOut = timedOut;
        record.scriptDone = !timedOut;
    }
    changed_.notify_all();
}

// Reads what has arrived, and waits for more while fewer than `total` bytes have come in
// all: true when they have, or when the connection ends; false when the deadline or stop
// comes first. Never reads past `total` (when above what has come), so a slow reader stays slow.
bool LoopbackPeer::readInto(Live& live, Clock::time_point deadline, std::size_t total)
{
    char buffer[64 * 1024];
    while (!live.ended) {
        const std::size_t room = total > live.received ? std::min(sizeof buffer, total - live.received) : sizeof buffer;
        const auto [outcome, bytes] = live.socket.receive(buffer, room, IfNothing::Return);
        if (outcome == TestSocket::Outcome::Moved) {
            live.received += bytes;
            {
                std::lock_guard lock(mutex_);
                connections_[live.index].received.append(buffer, bytes);
            }
            changed_.notify_all();
            if (live.received >= total)
                return true;
        } else if (outcome == TestSocket::Outcome::Ended) {
            noteEnd(live);
        } else if (outcome == TestSocket::Outcome::Failed) {
            noteReset(live);
        } else if (live.received >= total) {
            return true; // nothing more there right now, and nothing more wanted
        } else if (stopping() || Clock::now() > deadline) {
            return false;
        } else {
            live.socket.waitReady(WaitFor::Reading, SliceMs);
        }
    }
    return true;
}

// The client sent FIN. A close with unread data sends RST right after it, which recv no
// longer reports once the FIN is in: the socket's TCP state shows it.
void LoopbackPeer::noteEnd(Live& live)
{
    bool reset = false;
    const auto watchEnd = Clock::now() + ResetWatch;
    while (!reset && Clock::now() < watchEnd) {
        if (live.socket.connectionClosed())
            reset = true;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Closed before it is told, so that a test that has seen the end finds the peer's socket gone.
    live.socket.close();
    live.ended = true;
    {
        std::lock_guard lock(mutex_);
        connections_[live.index].endOfStream = true;
        connections_[live.index].reset = connections_[live.index].reset || reset;
    }
    changed_.notify_all();
}

void LoopbackPeer::noteReset(Live& live)
{
    live.socket.close(); // before it is told, as at the end of the stream
    live.ended = true;
    {
        std::lock_guard lock(mutex_);
        connections_[live.index].reset = true;
    }
    changed_.notify_all();
}

RefusingPort::RefusingPort() : socket_(bindLoopback(port_)) {}

RefusingPort::~RefusingPort() = default;
