// What the program settles with the desktop session it runs in, one implementation per system.
#pragma once

// Before the application object exists: where the session has no message bus, none is
// started for this process, so that nothing of it outlives the program.
void forgoAutolaunchedSessionBus();
