// POSIX only: what the real system calls behind the seam hand the channel, on loopback sockets.
#include "sockets.h"
#include "systemcalls.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>

#include <cstdint>
#include <functional>
#include <string>

namespace {

SystemCalls& real() { return SystemCalls::system(); }

// A socket of the real seam, closed through it when the test ends.
class SeamSocket {
public:
    SeamSocket() { EXPECT_EQ(real().socket(handle_), 0); }
    ~SeamSocket()
    {
        if (handle_ != InvalidSocket)
            real().close(handle_);
    }
    SeamSocket(const SeamSocket&) = delete;
    SeamSocket& operator=(const SeamSocket&) = delete;

    SocketHandle get() const { return handle_; }
    int fd() const { return static_cast<int>(handle_); }

private:
    SocketHandle handle_ = InvalidSocket;
};

constexpr Ipv4Address Loopback{127, 0, 0, 1};

TEST(PosixSeam, socketIsClosedInProgramsStartedLater)
{
    SeamSocket socket;
    const int flags = ::fcntl(socket.fd(), F_GETFD);
    ASSERT_GE(flags, 0);
    EXPECT_TRUE(flags & FD_CLOEXEC) << "a program started later would hold the connection open";
}

TEST(PosixSeam, socketIsABlockingStreamSocket)
{
    SeamSocket socket;
    const int status = ::fcntl(socket.fd(), F_GETFL);
    ASSERT_GE(status, 0);
    EXPECT_FALSE(status & O_NONBLOCK);
}

// The error a socket holds after a connect or a connection went wrong, as pendingError reads it.
struct PendingCase {
    std::string name;
    // Brings the socket to the state; returns false if it could not.
    std::function<bool(const SeamSocket&)> prepare;
    int pending; // the Windows Sockets code, 0 for none
};

void PrintTo(const PendingCase& c, std::ostream* out) { *out << c.name << " -> " << c.pending; }

// Waits until the socket has something to report: data, the end, an error, or a finished connect.
bool settled(const SeamSocket& socket, short events)
{
    pollfd entry{socket.fd(), events, 0};
    return ::poll(&entry, 1, 5000) == 1;
}

bool connectedTo(const SeamSocket& socket, const LoopbackListener& listener)
{
    return real().connect(socket.get(), Loopback, listener.port(), Blocking::Wait) == 0;
}

class PendingError : public testing::TestWithParam<PendingCase> {};

TEST_P(PendingError, isReadAsItsWindowsSocketsCode)
{
    const PendingCase& c = GetParam();
    SeamSocket socket;
    ASSERT_TRUE(c.prepare(socket));
    int pending = -1;
    EXPECT_EQ(real().pendingError(socket.get(), pending), 0);
    EXPECT_EQ(pending, c.pending);
}

// Read as the connect's outcome, a reset is gone from the socket; the seam reports it again to
// the next receive and send, as it does a reset a receive has met.
TEST(PendingError, aResetReadIsReportedAgainToTheReceiveAndTheSend)
{
    SeamSocket socket;
    LoopbackListener listener;
    ASSERT_TRUE(connectedTo(socket, listener));
    listener.accept().reset();
    ASSERT_TRUE(settled(socket, POLLIN));
    int pending = -1;
    ASSERT_EQ(real().pendingError(socket.get(), pending), 0);
    ASSERT_EQ(pending, 10054);
    char byte = 0;
    std::size_t received = 1;
    EXPECT_EQ(real().recv(socket.get(), &byte, 1, Blocking::DontWait, received), 10054);
    EXPECT_EQ(received, 0u);
    std::size_t sent = 1;
    EXPECT_EQ(real().send(socket.get(), "x", 1, Blocking::Wait, sent), 10054);
    EXPECT_EQ(sent, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sockets, PendingError, testing::Values(
    PendingCase{"ConnectedWithNothingWrong",
                [](const SeamSocket& socket) {
                    // Kept open: closing it would reset the connection waiting in its queue.
                    static LoopbackListener listener;
                    return connectedTo(socket, listener);
                },
                0},
    PendingCase{"PeerAbortedTheConnection",
                [](const SeamSocket& socket) {
                    LoopbackListener listener;
                    if (!connectedTo(socket, listener))
                        return false;
                    listener.accept().reset();
                    return settled(socket, POLLIN);
                },
                10054},
    // As an interrupted connect finds it: the attempt goes on without the caller, and fails.
    PendingCase{"ConnectGoingOnIsRefused",
                [](const SeamSocket& socket) {
                    std::uint16_t port = 0;
                    const TestSocket notListening = bindLoopback(port);
                    const int status = ::fcntl(socket.fd(), F_GETFL);
                    if (status < 0 || ::fcntl(socket.fd(), F_SETFL, status | O_NONBLOCK) != 0)
                        return false;
                    // 10036: in progress. Refused at once, the error would be taken already.
                    return real().connect(socket.get(), Loopback, port, Blocking::Wait) == 10036 && settled(socket, POLLOUT);
                },
                10061}),
    [](const testing::TestParamInfo<PendingCase>& row) { return row.param.name; });

} // namespace
