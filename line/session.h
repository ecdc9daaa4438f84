// One run of the command: connect, the steps in order, disconnect, as the window's buttons do.
#pragma once

#include "console.h"
#include "exitstatus.h"
#include "options.h"

class SystemCalls;

// Each failure is written to the console's error stream as the error box shows it, and ends
// the run at that step; the connection is then ended as the disconnect button ends it.
ExitStatus runSession(const Options& options, Console& console, SystemCalls& system);
