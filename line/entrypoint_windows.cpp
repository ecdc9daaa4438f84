// The command's entry point on Windows: the console's own UTF-16 arguments, since a narrow
// argv would hold them in the ANSI code page.
#include "command.h"

int wmain(int argc, wchar_t* argv[])
{
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
    return runCommand(arguments);
}
