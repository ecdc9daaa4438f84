// The window's client settings, pointed at a benchmark's loopback peer.
#pragma once

#include "tcpclient.h"

inline TcpClientSettings benchClientSettings(int port)
{
    return {
        .Host = "127.0.0.1",
        .Port = port,
        .ReadTimeout = 100,
        .MaxLineAction = TIdMaxLineAction::maException,
        .MaxLineLength = 16384,
    };
}
