// External commands and the interactive command shell (ALT-R, @EXEC, @SHELL and the
// external QSO logger), run with the terminal handed over to them and the KAM held
// back with RTS meanwhile; a command's output stays until a key, then the screen is
// redrawn. Owns the history of the commands run from ALT-R (one record, g_shell).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The longest command the ALT-R prompt takes.
constexpr int COMMAND_FIELD_MAX = 252;
// The reminder shown above the command processor's prompt.
constexpr const char* SHELL_REMINDER = "Type EXIT to return to Quorrel....";
// Shown under a command's output; a key takes the screen back.
constexpr const char* RETURN_PROMPT = "Press any key to return to Quorrel";
// How many earlier commands Up and Down call back at the ALT-R prompt.
constexpr size_t COMMAND_HISTORY = 20;

struct ShellState {
    std::vector<std::string> history; // commands run from ALT-R this run, oldest first
};
extern ShellState g_shell;
// Back to the state at program start (tests).
void reset_shell();

// ALT-R: ask for a command line and run it; an empty line starts the shell. Up and
// Down in the field call back the commands run before.
void prompt_dos_command();
// What follows a command: its output stays on the terminal until a key is pressed
// (ALT-R, @EXEC), or the screen is taken back at once (a program with a screen of its
// own, such as the external logger). The interactive shell never waits.
enum class AfterCommand : uint8_t { wait_for_key, redraw_at_once };
// Run a command line with the command processor; an empty text starts the command
// processor itself for interactive use.
void run_command(const std::string& text, AfterCommand after = AfterCommand::wait_for_key);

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
