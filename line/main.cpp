// tqx-r27-line: one scripted exchange over the window's channel, from the command line.
#include "clientsettings.h"
#include "console.h"
#include "interruption.h"
#include "lineidentity.h"
#include "options.h"
#include "session.h"
#include "utf8.h"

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
#ifdef _WIN32
    u"Standard input is read as UTF-8, unless it is the console; a byte order mark at its start\n"
    u"is skipped.\n"
#else
    u"Standard input is read as UTF-8; a byte order mark at its start is skipped.\n"
#endif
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
#ifdef _WIN32
    u"Ctrl+C, Ctrl+Break and closing the console disconnect, then end the program with status 130.\n";
#else
    u"SIGINT, SIGTERM, SIGHUP and SIGQUIT disconnect, then end the program by that signal;\n"
    u"one that the program was started with ignored (nohup) stays ignored.\n";
#endif

// The help or the version, and whether standard output took it.
int show(Console& console, const std::u16string& text)
{
    if (console.writeOutput(text))
        return 0;
    console.writeError(std::u16string(LineProgramName) + u": " + console.outputFailure() + u'\n');
    return int(ExitStatus::Refused);
}

int run(const std::vector<std::u16string>& arguments)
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
    SystemCalls& system = disconnectOnInterruption();
    return int(runSession(std::get<Options>(request), console, system));
}

} // namespace

#ifdef _WIN32
// The console's own UTF-16 arguments: a narrow argv would hold them in the ANSI code page.
int wmain(int argc, wchar_t* argv[])
{
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
    return run(arguments);
}
#else
int main(int argc, char* argv[])
{
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(fromUtf8(argv[i]));
    return run(arguments);
}
#endif
