// Connecting a client made from the window's own settings to a benchmark's loopback peer.
#pragma once

#include "tcpclient.h"

inline void connectToPeer(TIdTCPClient& client, int port)
{
    client.Host = "127.0.0.1";
    client.Port = port;
    client.Connect();
}
