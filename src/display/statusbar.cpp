#include "display/statusbar.h"

#include <cstdlib>

void show_port_label() {}
void initbar(int n) {}
std::string mode_label_text(int n) { return {}; }
void updateclock() {}
std::string time_text() { return {}; }
std::string date_text() { return {}; }
ClockState g_clock;
