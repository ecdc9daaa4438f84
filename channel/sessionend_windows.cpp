// The session's end on Windows cancels no wait: it comes as a window message, between two
// operations.
#include "sessionend.h"

bool waitsCancelled() noexcept { return false; }
