// What the program settles with the desktop session it runs in, one implementation per system.
#pragma once

class QCoreApplication;

// Before the application object exists: where the session has no message bus, none is
// started for this process, so that nothing of it outlives the program.
void forgoAutolaunchedSessionBus();

// For as long as the application lives, the session's request to end the program (a
// termination signal on POSIX) ends any wait of the channels, as if it had failed, and then
// the event loop as a log-off does: without FormClose, and the window's destruction then
// closes the connections as a disconnect does. The process exits normally. A second request
// ends the process at once, each connection still closed with a FIN.
void endEventLoopWhenTheSessionEnds(QCoreApplication& application);
