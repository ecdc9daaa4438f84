// The interruption handler on Windows: it runs on the console's control thread, while the
// program's own thread may be inside a wait.
#include "interruption.h"

#include "opensockets.h"

#include <windows.h>

namespace {

BOOL WINAPI endOnControl(DWORD)
{
    closeOpenSocketsAtOnce();
    ExitProcess(InterruptedStatus);
}

} // namespace

const char16_t InterruptionHelp[] =
    u"Ctrl+C, Ctrl+Break and closing the console disconnect, then end the program with status\n"
    u"130.\n";

void disconnectOnInterruption() { SetConsoleCtrlHandler(endOnControl, TRUE); }
