// The status bar on row 20: the port label, the mode label of the current window and
// the clock, kept running by the idle function updateclock; and the date and time
// texts used in log files. The clock's memory is the one record g_clock; the three
// bar windows themselves belong to the window table (g_wt).
#pragma once
#include <string>

struct DosDateTime;

struct ClockState {
    int last_second = -1;
    int last_hour = -1;
    // Keys wait for room in the transmit queue (the port label says so).
    bool keys_waiting = false;
};
extern ClockState g_clock;

// Width of the mode label window, in which its text is centred.
constexpr int MODE_LABEL_WIDTH = 35;
// Columns of the clock window where the date and the time are printed.
constexpr int CLOCK_DATE_COL = 1;
constexpr int CLOCK_TIME_COL = 14;

// Redraw the port label: help key, COM port, speed and (up to 9600 bps) 8N1.
void show_port_label();
// Whether keys wait for room in the transmit queue: the port label shows it while they do.
void show_keys_waiting(bool waiting);
// The port label's text.
std::string port_label_text();
// Redraw the mode label for window n.
void initbar(int n);
// The mode-label text of window n (the rule that applies).
std::string mode_label_text(int n);
// The idle function: the idle hook, then the time once a second and the date once an
// hour.
void updateclock();
// The same without drawing the screen, for a caller that draws it itself; true when the
// clock changed.
bool tick_clock();
// What else runs each time the idle function runs (app installs the log files' timed
// write-out); it must cost next to nothing when it has nothing to do. nullptr for nothing.
using IdleHook = void (*)();
void set_idle_hook(IdleHook hook);
// "%02d:%02d:%02d" and "%02d %s %04d" of the PC clock now.
std::string time_text();
std::string date_text();
// The same texts of a given moment.
std::string time_text(const DosDateTime& t);
std::string date_text(const DosDateTime& t);
// Forget what the clock shows, so that the next updateclock draws date and time (tests).
void reset_clock();
// Draw the clock's date and time afresh (its window was laid out again).
void redraw_clock();
