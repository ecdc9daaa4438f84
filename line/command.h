// The command as its entry point runs it, one per system (entrypoint_posix.cpp,
// entrypoint_windows.cpp), each with the arguments as the system gives them.
#pragma once

#include <string>
#include <vector>

// The arguments after the program's name; returns the exit status.
int runCommand(const std::vector<std::u16string>& arguments);
