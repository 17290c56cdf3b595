// Transmission of prepared files to the KAM through the line-sending routine: brag
// files (every line sent and echoed) and command files (comments skipped, lines ending
// in '\' joined), among them the startup file INITFILE and the exit file EXITFILE.
// Only a regular file of at most 1 MB is sent (a byte-order mark at its start is
// skipped; a leading "~/" is the home folder). While it goes out keys are read between
// its lines (ESC stops it after the line in progress, ALT-X asks to end the program,
// other keys wait for the main loop) and the clock runs; each line waits until the
// transmit queue has room for all of it. No state survives a call.
#pragma once
#include <string>

// The room for joined lines of a command file in host mode, and the most it holds.
constexpr size_t COLLECTED_TEXT_SIZE = 512;

// What file sending needs from the program above it, installed at start-up: ALT-X
// typed while a file goes out (returns when the user stays).
struct XmitHooks {
    void (*exit_program)() = nullptr;
};
void set_xmit_hooks(const XmitHooks& hooks);

// Send a brag file: the named one, or with an empty name the one the user names in a
// prompt (ALT-B, @BRAG).
void send_brag_file(const std::string& name = {});

// Which command file to send.
enum class CommandFile {
    startup, // INITFILE, silently
    exit,    // EXITFILE, silently
    ask,     // the one the user names (ALT-F, @MACRO)
    named,   // the given name (@MACRO name)
};
// Send a command file; 0 when a file was sent, 1 when none was opened.
int send_command_file(CommandFile kind, const std::string& name = {});
