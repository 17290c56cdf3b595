// Transmission of prepared files to the KAM through the line-sending routine: brag
// files (every line sent and echoed) and command files (comments skipped, lines ending
// in '\' joined), among them the startup file INITFILE and the exit file EXITFILE.
// No state survives a call.
#pragma once
#include <string>

// The room for joined lines of a command file in host mode, and the most it holds.
constexpr size_t COLLECTED_TEXT_SIZE = 512;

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
