// External commands and the interactive command shell (ALT-R, @EXEC, @SHELL and the
// external QSO logger), run with the terminal handed over to them and the KAM held
// back with RTS meanwhile; the screen is redrawn afterwards. No state of its own.
#pragma once
#include <string>
#include <vector>

// The longest command the ALT-R prompt takes.
constexpr int COMMAND_FIELD_MAX = 252;
// The reminder shown above the command processor's prompt.
constexpr const char* SHELL_REMINDER = "Type EXIT to return to Quorrel....";

// ALT-R: ask for a command line and run it; an empty line starts the shell.
void prompt_dos_command();
// Run a command line with the command processor; an empty text starts the command
// processor itself for interactive use.
void run_command(const std::string& text);

// How the interactive command processor is started: its arguments, the environment
// it gets (name, value; an empty value unsets), and the start-up file of ours that
// defines EXIT and puts the reminder in its prompt (empty when it takes none).
struct ShellStart {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string startup_text;
    bool startup_in_env = false; // the file goes in ENV (POSIX shells), else after --rcfile
};
// The start of an interactive command processor by its path.
ShellStart interactive_start(const std::string& processor);
