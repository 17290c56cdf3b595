// The KAM's status texts: connects, disconnects, AMTOR links and CW speed reports
// keep each window's connected flag and callsign (in the window table, g_wt); the
// connect log (AUTOLOGFILE) and the incoming-connect pop-up with its alarm. Its own
// state is whether a failure of the connect log has been told.
#pragma once
#include <string>

struct StatusState {
    bool log_failure_told = false; // the present run of connect-log failures was told
};
extern StatusState g_status;
// Back to the state at program start (tests).
void reset_status_state();

// At the end of every frame but monitor frames: connects and disconnects.
void parse_connect_status(int w, const char* text, int bell);
// At the end of status frames: AMTOR links and standby.
void parse_amtor_status(int w, const char* text, int bell);
// 1 when the text was a CW speed report.
int parse_cw_speed(const char* text);
// 0 when the line was written whole, 1 when there is no AUTOLOGFILE or the line could
// not be written (the first failure after a success is told in a short pop-up).
int log_connect(int w, const std::string& name, int incoming, int connect, int amtor);
// The line log_connect writes (without the file's CR before the line end); control
// bytes of the name are written as '?'.
std::string connect_log_line(int w, const std::string& name, int incoming, int connect,
                             int amtor);
// The incoming-connect pop-up, up while the alarm sounds.
void connect_popup(const std::string& callsign, int w);
