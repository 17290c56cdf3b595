// The command processor: COMSPEC, else SHELL, else /bin/sh, run with -c; programs run
// and waited for (a termination request passed on to them as a hang-up, the terminal's
// foreground taken back afterwards); private files for their start-up.
#pragma once
#include <string>
#include <vector>

// The command processor's path.
std::string command_processor();
// Run a command line through the command processor and wait; an empty line runs the
// processor itself. Returns its exit status, or -1 when it could not be started.
int run_command_processor(const std::string& command_line);
// Run a program (args[0] is its path, looked up in PATH when it holds no '/') and wait
// for it. Its exit status (128 + the signal when a signal ended it), or -1 when the
// system refused to start it (not found, arguments too long, no process).
int run_program(const std::vector<std::string>& args);
// Make a new file that only this user can read, holding text, in the temporary
// directory; its path, or the empty text when it could not be made.
std::string make_private_file(const std::string& name_prefix, const std::string& text);
// Remove a file made by make_private_file.
void remove_private_file(const std::string& path);
// Bytes of memory the system can still give the process.
long long free_memory_bytes();
