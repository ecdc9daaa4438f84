// The settings both of the window's clients start from; the tests and the benchmarks use them too.
#pragma once

#include "presets.h"
#include "tcpclient.h"

#include <string>

// Connect replaces host and port from the boxes; a test or a benchmark sets them on its client.
inline const TcpClientSettings ClientSettings{
    .Host = std::string(HostPresets[FirstLocalHostPreset + 3]),
    .Port = 1470,
    .ReadTimeout = 100,
    .MaxLineAction = TIdMaxLineAction::maException,
    .MaxLineLength = 16384,
};
