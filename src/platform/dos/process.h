// The command processor: COMSPEC, else SHELL, else /bin/sh, run with -c, with the
// terminal handed back to it for the time it runs.
#pragma once
#include <string>

// The command processor's path.
std::string command_processor();
// Run a command line through the command processor and wait; an empty line runs the
// processor itself. Returns its exit status, or -1 when it could not be started.
int run_command_processor(const std::string& command_line);
// Bytes of memory the system can still give the process.
long long free_memory_bytes();
