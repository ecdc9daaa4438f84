// The TCP client settings of the window, shared by every test that makes a client.
#pragma once

#include "tcpclient.h"

inline const TcpClientSettings TestClientSettings{
    .Host = "127.0.0.1",
    .Port = 1470,
    .ReadTimeout = 100,
    .MaxLineAction = TIdMaxLineAction::maException,
    .MaxLineLength = 16384,
};
