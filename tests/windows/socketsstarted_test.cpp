// Windows Sockets 2.2 is started by the first TCP client created and stopped with the last
// one destroyed: outside that time a socket cannot be made (WSANOTINITIALISED).
#include "clientsettings.h"
#include "tcpclient.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// 0 when a socket could be made (and is closed again), else the Windows Sockets error.
int socketFailure()
{
    const SOCKET made = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (made == INVALID_SOCKET)
        return ::WSAGetLastError();
    ::closesocket(made);
    return 0;
}

// The process has no other user of Windows Sockets: no peer, no test socket.
TEST(SocketsStarted, byTheFirstClientAndStoppedWithTheLast)
{
    EXPECT_EQ(socketFailure(), WSANOTINITIALISED) << "started before any client";
    auto first = std::make_unique<TIdTCPClient>(ClientSettings);
    EXPECT_EQ(socketFailure(), 0);
    auto second = std::make_unique<TIdTCPClient>(ClientSettings);
    first.reset();
    EXPECT_EQ(socketFailure(), 0) << "stopped while a client still lives";
    second.reset();
    EXPECT_EQ(socketFailure(), WSANOTINITIALISED) << "still started after the last client";

    // And again, as for a window created a second time.
    TIdTCPClient again(ClientSettings);
    EXPECT_EQ(socketFailure(), 0);
}

} // namespace
