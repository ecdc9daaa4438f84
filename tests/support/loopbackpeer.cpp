// The scripted loopback peer: one thread, non-blocking sockets, every wait sliced and bounded.
#include "loopbackpeer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Each blocking step of the peer thread lasts at most this long, so that stop is noticed.
constexpr int SliceMs = 10;
// A slow reader takes this much at a time, then rests for SlowReadRest.
constexpr std::size_t SlowReadChunk = 16 * 1024;
constexpr std::chrono::milliseconds SlowReadRest{1};
// A small receive buffer makes the client's writes back up behind a slow reader.
constexpr int SlowReaderBufferSize = 64 * 1024;
// Big sends and slow reads may take longer than the other waits.
constexpr auto TransferLimit = 6 * PeerWaitLimit;
// After a FIN, how long to watch for an RST that follows it (a close with unread data).
constexpr std::chrono::milliseconds ResetWatch{50};

[[noreturn]] void fail(const char* what)
{
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Binds a new socket to 127.0.0.1 and an ephemeral port; returns the descriptor and the port.
int bindLoopback(std::uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        fail("socket");
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        fail("bind");
    }
    port = ntohs(address.sin_port);
    return fd;
}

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
    int fd = -1;
    std::size_t received = 0;
    bool ended = false; // the client's stream ended, or the peer reset: nothing more to read
};

LoopbackPeer::LoopbackPeer(std::vector<PeerScript> scripts) : scripts_(std::move(scripts))
{
    listener_ = bindLoopback(port_);
    if (::listen(listener_, 16) != 0) {
        ::close(listener_);
        fail("listen");
    }
    thread_ = std::thread([this] { run(); });
}

LoopbackPeer::LoopbackPeer(PeerScript script) : LoopbackPeer(std::vector<PeerScript>{std::move(script)}) {}

LoopbackPeer::~LoopbackPeer()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
    ::close(listener_);
}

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

bool LoopbackPeer::stopping()
{
    std::lock_guard lock(mutex_);
    return stop_;
}

bool LoopbackPeer::sleepFor(std::chrono::milliseconds duration)
{
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, duration, [this] { return stop_; });
}

void LoopbackPeer::run()
{
    std::vector<Live> kept; // connections whose script has ended, still recorded
    while (!stopping()) {
        std::vector<pollfd> fds{{listener_, POLLIN, 0}};
        for (const Live& live : kept)
            fds.push_back({live.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), SliceMs) < 0 && errno != EINTR)
            break;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (fds[i + 1].revents != 0)
                drain(kept[i]);
        }
        std::erase_if(kept, [](const Live& live) { return live.fd < 0; });
        if ((fds[0].revents & POLLIN) == 0)
            continue;

        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        Live live;
        live.fd = fd;
        {
            std::lock_guard lock(mutex_);
            live.index = connections_.size();
            connections_.emplace_back();
        }
        changed_.notify_all();
        const PeerScript script = live.index < scripts_.size() ? scripts_[live.index] : PeerScript();
        if (hasSlowRead(script))
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &SlowReaderBufferSize, sizeof SlowReaderBufferSize);
        runScript(live, script);
        if (live.fd >= 0)
            kept.push_back(live);
    }
    for (const Live& live : kept)
        ::close(live.fd);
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
                const ssize_t n = ::send(live.fd, send->bytes.data() + sent, send->bytes.size() - sent, MSG_NOSIGNAL);
                if (n > 0) {
                    sent += static_cast<std::size_t>(n);
                } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                    pollfd writable{live.fd, POLLOUT, 0};
                    ::poll(&writable, 1, SliceMs);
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
            ::shutdown(live.fd, SHUT_WR);
        } else if (std::holds_alternative<PeerScript::Reset>(action)) {
            const linger abortive{1, 0};
            ::setsockopt(live.fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            ::close(live.fd);
            live.fd = -1;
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
        const ssize_t n = ::recv(live.fd, buffer, room, 0);
        if (n > 0) {
            live.received += static_cast<std::size_t>(n);
            {
                std::lock_guard lock(mutex_);
                connections_[live.index].received.append(buffer, static_cast<std::size_t>(n));
            }
            changed_.notify_all();
            if (live.received >= total)
                return true;
        } else if (n == 0) {
            noteEnd(live);
        } else if (errno != EAGAIN && errno != EINTR) {
            noteReset(live);
        } else if (live.received >= total) {
            return true; // nothing more there right now, and nothing more wanted
        } else if (stopping() || Clock::now() > deadline) {
            return false;
        } else {
            pollfd readable{live.fd, POLLIN, 0};
            ::poll(&readable, 1, SliceMs);
        }
    }
    return true;
}

void LoopbackPeer::drain(Live& live)
{
    readInto(live, Clock::now(), 0);
}

// The client sent FIN. A close with unread data sends RST right after it, which recv no
// longer reports once the FIN is in: the socket's TCP state shows it.
void LoopbackPeer::noteEnd(Live& live)
{
    bool reset = false;
    const auto watchEnd = Clock::now() + ResetWatch;
    while (!reset && Clock::now() < watchEnd) {
        tcp_info info{};
        socklen_t length = sizeof info;
        if (::getsockopt(live.fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_state == TCP_CLOSE)
            reset = true;
        else
            ::usleep(2000);
    }
    {
        std::lock_guard lock(mutex_);
        connections_[live.index].endOfStream = true;
        connections_[live.index].reset = connections_[live.index].reset || reset;
    }
    changed_.notify_all();
    ::close(live.fd);
    live.fd = -1;
    live.ended = true;
}

void LoopbackPeer::noteReset(Live& live)
{
    {
        std::lock_guard lock(mutex_);
        connections_[live.index].reset = true;
    }
    changed_.notify_all();
    ::close(live.fd);
    live.fd = -1;
    live.ended = true;
}

RefusingPort::RefusingPort() : fd_(bindLoopback(port_)) {}

RefusingPort::~RefusingPort()
{
    ::close(fd_);
}

std::size_t openDescriptorCount()
{
    DIR* directory = ::opendir("/proc/self/fd");
    if (directory == nullptr)
        fail("opendir /proc/self/fd");
    std::size_t count = 0;
    while (const dirent* entry = ::readdir(directory)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(directory);
    return count - 1; // the directory's own descriptor
}
