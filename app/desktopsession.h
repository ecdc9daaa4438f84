// What the program settles with the desktop session it runs in, one implementation per system.
#pragma once

class QCoreApplication;

// Before the application object exists: where the session has no message bus, none is
// started for this process, so that nothing of it outlives the program.
void forgoAutolaunchedSessionBus();

// For as long as the application lives, the session's request to end the program ends the
// event loop as a log-off does: without FormClose, and the window's destruction then closes
// the connections as a disconnect does. The process exits normally.
void endEventLoopWhenTheSessionEnds(QCoreApplication& application);
