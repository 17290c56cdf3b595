// The general pop-ups: notices, questions, local echo, free memory, program
// information, the port setup dialog, and the help screens.
#pragma once
#include <string>
#include <vector>

// A bordered pop-up in POPUPFG on POPUPBG showing lines for a number of ticks.
void timed_notice(int col1, int row1, int col2, int row2, const std::vector<std::string>& lines,
                  int ticks);
// A question pop-up; returns the key that answered it.
int ask_question(int col1, int row1, int col2, int row2, const std::vector<std::string>& lines);
void too_many_windows();
// 1 when the user agrees to drop the active connects.
int confirm_drop_connects();
// The exit question: 0 to end the program, 1 to stay ('h' in host mode sets ENDHOST).
int confirm_exit();
void toggle_local_echo();   // ALT-E
void show_free_memory();    // ALT-M
void program_info();        // ALT-I
void port_setup();          // ALT-P
void help_screens();        // F1
