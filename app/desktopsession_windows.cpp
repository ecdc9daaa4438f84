// The desktop session on Windows: Qt uses no message bus there, and the log-off reaches the
// event loop as a window message, so there is nothing to settle.
#include "desktopsession.h"

void forgoAutolaunchedSessionBus() {}

void endEventLoopWhenTheSessionEnds(QCoreApplication&) {}
