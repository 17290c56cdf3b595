// Start-up and shutdown, and the main loop: the program-wide flags, the trace pause,
// the title screen, the break handler, the exit path, and iowatch with its key
// dispatch table.
#pragma once
#include <cstdint>
#include <string>

struct AppState {
    bool debug_trace = false;   // -d
    bool startup_host = false;  // -h or STARTHOST; cleared once start-up is over
    bool leave_in_host = false; // ENDHOST, or 'h' at the exit question
    bool kit_in_charge = false; // the window kit owns the screen
};
extern AppState g_app;

// Program entry: runs start-up and then the main loop; returns the exit code when the
// program ends (a failed port opening 0, the CTS wait abandoned 1, ALT-X 0).
int quorrel_main(int argc, char** argv);
// Parse the command-line switches into g_app.
void parse_switches(int argc, char** argv);
// True when the version advisory is due on this date (ignore.ver aside).
bool advisory_due(int year, int month);
void trace_pause(const std::string& text);
// Outer columns of the trace pop-up for a text: first and last.
void trace_popup_columns(const std::string& text, int& col1, int& col2);
void title_screen();
void break_handler();
// ALT-X: returns only when the user stops the exit.
void exit_program();
// 0 when the transmit queue was or became empty, 1 on ESC.
int wait_transmit_drain();
// End the process in order (logs closed, port closed, terminal restored).
[[noreturn]] void end_program(int code);

// One turn of the main loop; the loop itself never returns.
void iowatch_turn();
[[noreturn]] void iowatch();
// Run the command of an extended key's scan code (the dispatch table).
void dispatch_extended(int scan_code);
// Wait for a key running the clock; the first console code.
int wait_key();
void set_kam_time();
