// A Windows socket is never one of the C runtime's descriptors: nothing to hold.
#include "standardstreams.h"

void holdClosedStandardStreams() noexcept {}
