// The KAM's status texts: connects, disconnects, AMTOR links and CW speed reports
// keep each window's connected flag and callsign; the connect log and the
// incoming-connect pop-up with its alarm.
#pragma once
#include <string>

void parse_connect_status(int w, const char* text, int bell);
void parse_amtor_status(int w, const char* text, int bell);
// 1 when the text was a CW speed report.
int parse_cw_speed(const char* text);
// 0 when the line was written, 1 when there is no AUTOLOGFILE or it cannot be opened.
int log_connect(int w, const std::string& name, int incoming, int connect, int amtor);
void connect_popup(const std::string& callsign, int w);
