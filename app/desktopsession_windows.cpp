// The desktop session on Windows: Qt uses no message bus there, so there is nothing to settle.
#include "desktopsession.h"

void forgoAutolaunchedSessionBus() {}
