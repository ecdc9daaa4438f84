// The serving peer: one thread, every wait sliced so that a stop is noticed within milliseconds.
#include "servingpeer.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How often a waiting peer looks at its stop flag.
constexpr int SliceMs = 10;

[[noreturn]] void fail(const char* what)
{
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

} // namespace

// The socket is already listening when the thread starts, so a client may connect as soon as the
// constructor returns.
ServingPeer::ServingPeer(Serve serve) : serve_(std::move(serve))
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 in the bind lets the kernel pick a free port; getsockname then overwrites `address`
    // with the chosen one, which is read below.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || ::listen(listener_, SOMAXCONN) != 0) {
        ::close(listener_);
        fail("listen");
    }
    port_ = ntohs(address.sin_port);

    thread_ = threadWithoutSignals([this] { run(); });
}

ServingPeer::~ServingPeer()
{
    // The order matters: run() uses the listener until the join returns, so the descriptor may be
    // closed only after that.
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

bool ServingPeer::waitServed(std::size_t count, std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    // The count is cumulative: after three served connections, a wait for two returns at once.
    return changed_.wait_for(lock, limit, [&] { return served_ >= count; });
}

std::size_t ServingPeer::served() const
{
    std::lock_guard lock(mutex_);
    return served_;
}

void ServingPeer::run()
{
    while (!stopping_) {
        pollfd incoming{listener_, POLLIN, 0};
        // A timeout and a failed poll both lead back to the check of the stop flag.
        if (::poll(&incoming, 1, SliceMs) <= 0)
            continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // This runs on the accepting thread, so later clients stay in the listen queue until it
        // returns.
        serve_(fd, stopping_);
        ::close(fd);
        {
            // Counted only after the close, so whoever waitServed() wakes knows that the
            // descriptor is gone.
            std::lock_guard lock(mutex_);
            ++served_;
        }
        changed_.notify_all();
    }
}

std::thread threadWithoutSignals(std::function<void()> body)
{
    // The new thread inherits the mask of its creator, whose own mask is restored after.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    // Blocked before the thread exists, which leaves no moment when it could take a signal.
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    std::thread thread(std::move(body));
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
}

bool waitReady(int fd, short events, const std::atomic<bool>& stopping)
{
    while (!stopping) {
        pollfd ready{fd, events, 0};
        const int result = ::poll(&ready, 1, SliceMs);
        // An error or hang-up also counts as ready; the caller's next send or recv reports it.
        if (result > 0)
            return true;
        if (result < 0 && errno != EINTR)
            return false;
    }
    return false;
}

bool sendAll(int fd, const char* bytes, std::size_t size, const std::atomic<bool>& stopping)
{
    while (size > 0) {
        // A vanished client gives an error here instead of SIGPIPE. Sends may be partial: if 4 of
        // 10 bytes go, the next round offers the other 6.
        const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes += sent;
            size -= static_cast<std::size_t>(sent);
        } else if (sent == 0 || (errno != EAGAIN && errno != EINTR) || !waitReady(fd, POLLOUT, stopping)) {
            return false;
        }
    }
    return true;
}

// The bytes are discarded and only counted; a failure or a stop also returns the count so far.
std::size_t readToEnd(int fd, const std::atomic<bool>& stopping)
{
    char buffer[64 * 1024];
    std::size_t total = 0;
    for (;;) {
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (received > 0)
            total += static_cast<std::size_t>(received);
        else if (received == 0 || (errno != EAGAIN && errno != EINTR) || !waitReady(fd, POLLIN, stopping))
            return total;
    }
}
