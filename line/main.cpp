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

std::u16string asText(long long number)
{
    const std::string digits = std::to_string(number);
    return {digits.begin(), digits.end()};
}

std::u16string exitStatusHelp()
{
    std::u16string text = u"Exit status:\n";
    for (const ExitStatusMeaning& row : exitStatusMeanings())
        text += u"  " + asText(int(row.status)) + u"  " + row.meaning + u'\n';
    return text;
}

// Made when asked for, not at every start.
std::u16string help()
{
    return std::u16string(u"Usage: ") + LineProgramName + u" [OPTION...] HOST PORT [STEP...]\n"
        u"Connects to the TCP server at HOST and PORT, runs the steps in order, each line of text\n"
        u"at a time, then closes the connection in order (the server sees the end of the stream).\n"
        u"Lines go out in Windows-1252 followed by CR LF. A received line ends at LF, loses the CR\n"
        u"before it and the spaces and control characters at both ends; blank lines are skipped.\n"
        u"A receive fails when no byte comes within the read timeout, or when a line is over\n"
        + asText(ClientSettings.MaxLineLength) + u" bytes. A received NUL prints as \u2400.\n"
        u"(The Test TQX-R27 window's buttons: Connecter, Envoyer, Recevoir, Déconnecter.)\n"
        u"\n"
        u"Steps:\n"
        u"  --send TEXT           send TEXT and CR LF\n"
        u"  --receive             print the next line\n"
        u"  --receive-lines N     print the next N lines (1 to " + asText(MaxReceivedLines) + u")\n"
        u"  --receive-until REGEX print lines up to and with the first one that REGEX matches\n"
        u"  --receive-all         print lines until the read timeout passes with nothing: the\n"
        u"                        normal end of the step, even with no line at all\n"
        u"  --expect REGEX        fail unless a line that the receiving step before it printed\n"
        u"                        matches REGEX (ECMAScript, searched anywhere in the line)\n"
        u"  --stdin               standard-input mode at this point (see below)\n"
        u"  TEXT                  the same as --send TEXT --receive; a lone - is a TEXT too\n"
        u"Standard-input mode: each line of standard input is sent and one line is received and\n"
        u"printed for it. With no step, the whole run is in standard-input mode.\n"
        + StreamsHelp +
        u"\n"
        u"Options:\n"
        u"  --read-timeout MS     milliseconds of silence before a receive fails (default "
        + asText(ClientSettings.ReadTimeout) + u")\n"
        u"  --connect-timeout MS  fail a connect still waiting after MS milliseconds, with the\n"
        u"                        sockets' own \"Connection timed out.\" (status 3), counted once\n"
        u"                        a host name has been looked up; without it, a connect waits as\n"
        u"                        long as the system lets it\n"
        u"  --timeout MS          fail the run at whatever it waits for on the connection once MS\n"
        u"                        milliseconds have passed since it started, with \"Deadline\n"
        u"                        passed.\" (status 9); a wait for standard input, or for a host\n"
        u"                        name's look-up, is not ended\n"
        u"  --json                write the run as JSON Lines on standard output instead of the\n"
        u"                        lines: an object for each line sent, each line received, the\n"
        u"                        failure, and a last one with the exit status (see below)\n"
        u"  -v, --verbose         also write each line sent (> ), received (< ), the failure's\n"
        u"                        kind (! ) and the exit status (= ) on standard error\n"
        u"  --split-lines         send a TEXT holding CR or LF as several lines (without it, such a\n"
        u"                        TEXT is refused before anything is sent)\n"
        u"  --no-answer-prefix P  in standard-input mode, a line that starts with P is sent without\n"
        u"                        P, and nothing is received for it\n"
        u"  --                    every argument after it is a TEXT, even one that starts with -\n"
        u"  -h, --help            show this help\n"
        u"  -V, --version         show the version\n"
        u"An option's value may follow it or be joined to it by =, as --read-timeout=1000.\n"
        u"\n"
        u"A failure is written to standard error and ends the run; the connection is still closed\n"
        u"in order, a deadline's too.\n"
        u"\n"
        u"With --json, each line of standard output is one JSON object:\n"
        u"  {\"event\":\"sent\",\"text\":\"GET a\",\"bytes\":\"R0VUIGE=\"}\n"
        u"  {\"event\":\"received\",\"text\":\"+OK\",\"bytes\":\"K09L\"}\n"
        u"  {\"event\":\"failure\",\"kind\":\"ConnectFailed\",\"code\":10061,\"message\":\"...\"}\n"
        u"  {\"event\":\"summary\",\"status\":3}\n"
        u"\"text\" is the line read as Windows-1252, \"bytes\" the same line in base64; \"code\" is\n"
        u"the Windows Sockets code, only for a failure that the sockets reported. The output is\n"
        u"ASCII: every other character is written as \\uXXXX (\\u00E9 for \u00E9). A usage error\n"
        u"writes no JSON.\n"
        u"\n"
        + exitStatusHelp()
        + InterruptionHelp;
}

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
        return show(console, help());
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

