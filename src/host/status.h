// The KAM's status texts: connects, disconnects and AMTOR links in status frames, and
// CW speed reports, keep each window's connected flag and callsign (in the window
// table, g_wt); the
// connect log (AUTOLOGFILE) and the incoming-connect pop-up with its alarm; the KAM's
// soft reset (its empty status frame FEND 'S' '0' '0' FEND), which ends every
// connection, and the same frame seen in normal mode, which says the KAM is in host
// mode; the notice of a KAM that sent no frame after the switch into host mode. Its own
// state: whether a failure of the connect log has been told, the notice that is up, and
// how much of the reset frame normal mode has seen.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct KitWindow;

struct StatusState {
    bool log_failure_told = false; // the present run of connect-log failures was told
    KitWindow* notice = nullptr;   // the reset or host-mode notice, up until a key
    bool notice_takes_key = false; // the key that closes it is not typed
    uint8_t frame_seen = 0;        // bytes of the reset frame matched in normal mode
};
extern StatusState g_status;
// Back to the state at program start (tests).
void reset_status_state();

// At the end of every frame but monitor frames: connects and disconnects.
void parse_connect_status(int w, const char* text, int bell);
// At the end of status frames: AMTOR links and standby.
void parse_amtor_status(int w, const char* text, int bell);
// At the end of a status frame: both parsers, for each of its lines in order (a frame
// may carry "*** RETRY COUNT EXCEEDED" and "*** DISCONNECTED" as two lines). Each line
// of lines ends with '\r'.
void parse_status_lines(int w, std::string_view lines, int bell);
// No frame came from the KAM after the switch into host mode: a notice says so and
// what to check, until a key.
void kam_did_not_answer();
// The KAM restarted (its reset frame in host mode): every connection ends as a
// disconnect text would end it, and when there was one a notice says so until a key.
void kam_was_reset();
// A byte shown in normal mode: true when it completed the KAM's reset frame, which
// means the KAM is in host mode (a one-line notice then says ALT-H goes there too).
bool watch_normal_byte(uint8_t byte);
// A key was pressed: the notice, if up, is closed. True when the key is to be
// dropped (it only closed the reset notice).
bool close_status_notice();
// 1 when the text was a CW speed report.
int parse_cw_speed(const char* text);
// 0 when the line was written whole, 1 when there is no AUTOLOGFILE or the line could
// not be written (the first failure after a success is told in a pop-up, up until a key).
int log_connect(int w, const std::string& name, int incoming, int connect, int amtor);
// The line log_connect writes (without the file's CR before the line end); control
// bytes of the name are written as '?'.
std::string connect_log_line(int w, const std::string& name, int incoming, int connect,
                             int amtor);
// The incoming-connect pop-up with the alarm: up for the alarm's time while the program
// goes on; the key that closes it sooner silences the alarm.
void connect_popup(const std::string& callsign, int w);
