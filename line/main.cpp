// tqx-r27-line: one scripted exchange over the window's channel, from the command line.
#include "command.h"

#include "clientsettings.h"
#include "console.h"
#include "interruption.h"
#include "lineidentity.h"
#include "options.h"
#include "session.h"
#include "systemcalls.h"

#include <string>
#include <vector>

namespace {

const std::u16string Help = std::u16string(u"Usage: ") + LineProgramName + u" [--read-timeout MS] HOST PORT [STEP...]\n"
    u"Connects to HOST and PORT as the window's Connecter does, runs the steps in order, then\n"
    u"disconnects as Déconnecter does.\n"
    u"\n"
    u"Steps, as the window's buttons:\n"
    u"  --send TEXT        send TEXT in Windows-1252, then CR LF (Envoyer)\n"
    u"  --receive          print the next non-blank line, trimmed (Recevoir)\n"
    u"  TEXT               the same as --send TEXT --receive; a lone - is a TEXT too\n"
    u"With no step, each line of standard input is sent and one line is received for it.\n"
    + StandardInputHelp +
    u"\n"
    u"Options:\n"
    u"  --read-timeout MS  milliseconds of silence before a receive fails (default 100)\n"
    u"  --                 every argument after it is a TEXT, even one that starts with -\n"
    u"  --help             show this help\n"
    u"  --version          show the version\n"
    u"\n"
    u"A failure is written to standard error as the window's error box shows it, and ends the run.\n"
    u"Exit status:\n"
    u"  0  every step succeeded\n"
    u"  1  refused: a character that Windows-1252 lacks, a line over 16384 bytes,\n"
    u"     or standard input or output failed\n"
    u"  2  usage error: nothing was attempted\n"
    u"  3  the connect failed\n"
    u"  4  Read Timeout\n"
    u"  5  the connection was closed or failed during a step\n"
    + InterruptionHelp;

// The help or the version, and whether standard output took it.
int show(Console& console, const std::u16string& text)
{
    if (console.writeOutput(text))
        return 0;
    console.writeError(std::u16string(LineProgramName) + u": " + console.outputFailure() + u'\n');
    return int(ExitStatus::Refused);
}

} // namespace

int runCommand(const std::vector<std::u16string>& arguments)
{
    Console console;
    const Request request = parseArguments(arguments, ClientSettings.ReadTimeout);
    if (std::holds_alternative<ShowHelp>(request))
        return show(console, Help);
    if (std::holds_alternative<ShowVersion>(request))
        return show(console, std::u16string(LineProgramName) + u' ' + LineVersion + u'\n');
    if (const auto* usage = std::get_if<UsageError>(&request)) {
        console.writeError(std::u16string(LineProgramName) + u": " + usage->reason + u"\nTry '" + LineProgramName
                           + u" --help'.\n");
        return int(ExitStatus::Usage);
    }
    disconnectOnInterruption();
    return int(runSession(std::get<Options>(request), console, SystemCalls::system()));
}

