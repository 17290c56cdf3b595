// Logging of windows to files: ALT-L with its pop-up and default file names, the
// opening and closing stamps, and the writer that takes the text the output routines
// and the protocol analyzer log. Text from the line is written with its control codes
// as visible tokens. The files are written in whole records, written out from the idle
// path within LOG_FLUSH_MS of the text (so what the screen shows is on the disk within a
// second) and at every closing stamp; a write that fails stops that window's logging
// and is told to the user. The module's state is the one record g_logging.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "display/windows.h"
#include "platform/dos/appendfile.h"

struct WindowLog {
    AppendFile file;   // open while the window's logging flag is on
    std::string name;  // the name the user gave
};

// A log that could not be written, not yet told to the user.
struct LogFailure {
    std::string name;
    std::string reason;
};

struct LoggingState {
    WindowLog log[WINDOW_COUNT];
    std::vector<LogFailure> failures;
    std::string scratch; // the text of one record as it goes to the file
    bool unwritten = false;      // logged text may wait in memory
    uint64_t unwritten_since = 0; // since when (monotonic ms), while it does
};

// How long logged text may wait in memory before the idle path writes it out.
constexpr int LOG_FLUSH_MS = 500;
extern LoggingState g_logging;

// Close every log without stamps and forget failures (tests).
void reset_logging();
// ALT-L on the current window.
void toggle_logging();
// The name ALT-L offers for window n.
std::string default_log_name(int n);
// Start logging window n to a file (opened for appending, the opening stamp written);
// false when the file cannot be opened, and then logging stays off.
bool start_log(int n, const std::string& name);
// Write the opening (closing 0) or closing (closing 1) stamp to window n's log.
void write_log_stamp(int n, int closing);
// The closing stamp, every log flushed, window n's log closed; 0, or 1 when what was
// logged could not all be written (the failure waits to be told). Nothing for a window
// whose log is not open. The logging flag is left alone.
int close_log(int n);
// The writer the output routines hand logged text to (installed with set_log_writer).
void log_write(int n, std::string_view text);
// Write out and sync every open log.
void flush_logs();
// flush_logs once logged text has waited LOG_FLUSH_MS (the idle path calls it).
void flush_logs_when_due();
// Milliseconds until logged text waiting in memory is due to be written out: 0 when due,
// -1 when nothing waits (the main loop's sleep ends then).
int log_flush_due_ms();
// Tell the user, in a pop-up each, of logs that could not be written (main loop).
void report_log_failures();
// The same on the console, after the window kit has given the screen back.
void print_log_failures();
