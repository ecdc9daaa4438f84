// The command's entry point on POSIX: the arguments in the locale's UTF-8.
#include "command.h"
#include "utf8.h"

int main(int argc, char* argv[])
{
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(fromUtf8(argv[i]));
    return runCommand(arguments);
}
