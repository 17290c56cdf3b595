// The status bar on row 20: the port label, the mode label of the current window and
// the clock, kept running by the idle function updateclock; and the date and time
// texts used in log files.
#pragma once
#include <string>

struct ClockState {
    int last_second = -1;
    int last_hour = -1;
};
extern ClockState g_clock;

void show_port_label();
void initbar(int n);
// The mode-label text of window n (the rule that applies).
std::string mode_label_text(int n);
void updateclock();
// "%02d:%02d:%02d" and "%02d %s %04d" of the PC clock now.
std::string time_text();
std::string date_text();
