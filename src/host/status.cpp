#include "host/status.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "core/text.h"
#include "display/sink.h"
#include "display/statusbar.h"
#include "dialogs/dialogs.h"
#include "display/windows.h"
#include "host/receive.h"
#include "platform/dos/textfile.h"
#include "platform/kit/kit.h"
#include "sound/sound.h"

StatusState g_status;

namespace {

// The longest callsign a window keeps.
constexpr size_t CALLSIGN_MAX = sizeof(StreamWindow::callsign) - 1;

// The event words of the connect log, by AMTOR flag and connect flag.
struct LogWords {
    const char* incoming; // connect made by the other station
    const char* outgoing;
    bool named;           // the name follows the words
};
constexpr LogWords LOG_WORDS[2][2] = {
    // amtor 0: disconnect, connect
    {{"Disconnected from ", "Disconnected from ", true},
     {"Incoming connect from ", "Connected to ", true}},
    // amtor 1: standby, link
    {{"AMTOR Standby ", "AMTOR Standby ", false},
     {"Incoming AMTOR connect from ", "AMTOR connect to ", true}},
};

// Word separators of the KAM's texts. Blanks, and also line ends, so that a text that
// arrives with CR LF does not carry its LF into a callsign.
bool is_separator(char c) { return c == ' ' || c == '\n' || c == '\r'; }

// The first words of a text (at most WORDS_MAX), as views into it; missing words are
// empty. Every frame's text is looked at, so nothing is copied.
constexpr size_t WORDS_MAX = 4;

// Clock ticks (18.2 a second) of a time in milliseconds, rounded up.
constexpr int ticks_of_ms(uint64_t ms) { return static_cast<int>((ms * 182 + 9999) / 10000); }
using Words = std::array<std::string_view, WORDS_MAX>;
Words split_words(std::string_view text, size_t max_words) {
    Words words{};
    size_t i = 0;
    for (size_t k = 0; k < max_words && k < WORDS_MAX; ++k) {
        while (i < text.size() && is_separator(text[i])) ++i;
        size_t start = i;
        while (i < text.size() && !is_separator(text[i])) ++i;
        words[k] = text.substr(start, i - start);
    }
    return words;
}

bool valid_window(int w) { return w >= 0 && w < WINDOW_COUNT; }

void redraw_if_current(int w) {
    if (w == g_wt.current) initbar(w);
}

// Bytes that a terminal takes as control codes (C0, DEL and C1).
bool is_control_byte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || (b >= 0x7F && b <= 0x9F);
}

// A name from the line as the log file gets it: control bytes as '?', so that reading
// the log in a terminal never runs what a station sent.
std::string log_safe(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (is_control_byte(c)) c = '?';
    return out;
}

// Pop-up of a connect-log failure: the file and the system's reason, until a key.
constexpr int LOG_POPUP_LEFT = 5, LOG_POPUP_RIGHT = 74;

void tell_log_failure(const std::string& path, int error) {
    KitWindow* pop = popup_open(LOG_POPUP_LEFT, 7, LOG_POPUP_RIGHT, 11);
    if (!pop) return;
    const size_t room = LOG_POPUP_RIGHT - LOG_POPUP_LEFT - 1;
    std::string name = log_safe(path);
    if (name.size() > room) name = "..." + name.substr(name.size() - (room - 3));
    wn_puts_center(pop, 0, "CONNECT LOG NOT WRITTEN");
    wn_puts_center(pop, 1, name);
    wn_puts_center(pop, 2, std::strerror(error));
    kit_notice(pop, 0);
}

} // namespace

std::string connect_log_line(int w, const std::string& name, int incoming, int connect,
                             int amtor) {
    const LogWords& words = LOG_WORDS[amtor ? 1 : 0][connect ? 1 : 0];
    std::string line = incoming ? words.incoming : words.outgoing;
    if (words.named) line += log_safe(name) + " ";
    line += "at " + time_text() + " on " + date_text() + "  ";
    const StreamWindow& win = g_wt.w[valid_window(w) ? w : CMDWIN];
    // Any port but the VHF one is logged as HF.
    return line + "  (" + stream_label(win.port == '1' ? '1' : '2', win.stream, " Stream ") + ")\n";
}

// The notice's window belongs to the kit that a test has ended by now: dropped, not closed.
void reset_status_state() { g_status = StatusState{}; }

int log_connect(int w, const std::string& name, int incoming, int connect, int amtor) {
    if (g_config.autologfile.empty()) return 1;
    const int error = tf_write_record(g_config.autologfile,
                                      connect_log_line(w, name, incoming, connect, amtor),
                                      RecordMode::append_or_create);
    if (error == 0) {
        g_status.log_failure_told = false;
        return 0;
    }
    if (!g_status.log_failure_told) {
        g_status.log_failure_told = true;
        tell_log_failure(g_config.autologfile, error);
    }
    return 1;
}

void parse_connect_status(int w, const char* text, int bell) {
    if (!valid_window(w) || !text) return;
    const StreamWindow& win = g_wt.w[w];
    const Words words = split_words(text, 4);
    const bool stars = words[0] == "***";
    if (!win.has(wflag::CONNECTED) && !stars) return;
    if (!stars && !contains_nocase(words[0], win.callsign)) return;
    if (equal_nocase(words[1], "connected")) {
        set_connected(w, true);
        if (equal_nocase(words[2], "to")) {
            const std::string call(words[3]);
            log_connect(w, call, bell, 1, 0);
            if (call.size() <= CALLSIGN_MAX) {
                set_callsign(w, call);
                if (bell) connect_popup(call, w);
            }
        }
    } else if (equal_nocase(words[1], "disconnected")) {
        // A stream that was not connected (a connect that failed: "***CALL busy" first)
        // has no disconnect to log.
        if (win.has(wflag::CONNECTED)) log_connect(w, win.callsign, 0, 0, 0);
        set_connected(w, false);
        set_callsign(w, "");
    } else {
        return;
    }
    redraw_if_current(w);
}

void parse_amtor_status(int w, const char* text, int bell) {
    if (!valid_window(w) || !text) return;
    std::string copy;
    for (const char* p = text; *p; ++p)
        if (*p != '\r' && *p != '\n') copy.push_back(*p);
    const Words words = split_words(copy, 3);
    if (equal_nocase(copy, "<AMTOR STANDBY>")) {
        log_connect(w, "", 0, 0, 1);
        set_connected(w, false);
        set_callsign(w, "");
    } else if (equal_nocase(words[0], "<LINKED>")) {
        log_connect(w, "(LINKED)", bell, 1, 1);
        set_connected(w, true);
        set_callsign(w, "");
    } else if (equal_nocase(words[0], "<LINKED")) {
        set_connected(w, true);
        if (equal_nocase(words[1], "to")) {
            std::string call(words[2].substr(0, words[2].find('>')));
            log_connect(w, call, bell, 1, 1);
            if (call.size() <= CALLSIGN_MAX) {
                set_callsign(w, call);
                if (bell) connect_popup(call, w);
            }
        }
    } else {
        return;
    }
    redraw_if_current(w);
}

void parse_status_lines(int w, std::string_view lines, int bell) {
    for (size_t from = 0; from < lines.size();) {
        size_t to = lines.find('\r', from);
        if (to == std::string_view::npos) to = lines.size();
        if (to > from) {
            const std::string line(lines.substr(from, to - from));
            parse_connect_status(w, line.c_str(), bell);
            parse_amtor_status(w, line.c_str(), bell);
        }
        from = to + 1;
    }
}

namespace {

// Replace the notice that is up, if any, by another (nullptr: none).
void put_notice(KitWindow* w, bool takes_key) {
    popup_close(g_status.notice);
    g_status.notice = w;
    g_status.notice_takes_key = takes_key;
}

// The reset frame as normal mode sees it, after any number of FENDs.
constexpr uint8_t RESET_FRAME[] = {0xC0, 'S', '0', '0', 0xC0};

} // namespace

void kam_was_reset() {
    int ended = 0;
    for (int w = 0; w <= g_wt.highest && w < WINDOW_COUNT; ++w) {
        if (!g_wt.w[w].has(wflag::CONNECTED)) continue;
        log_connect(w, g_wt.w[w].callsign, 0, 0, 0);
        set_connected(w, false);
        set_callsign(w, "");
        ++ended;
    }
    if (ended == 0) return;
    initbar(g_wt.current);
    put_notice(kam_reset_popup(), true);
}

void kam_did_not_answer() { put_notice(kam_silent_popup(), true); }

bool watch_normal_byte(uint8_t b) {
    uint8_t& seen = g_status.frame_seen;
    if (b == RESET_FRAME[seen]) ++seen;
    else seen = b == RESET_FRAME[0] ? 1 : 0; // FENDs in a row: still at the start
    if (seen < sizeof RESET_FRAME) return false;
    seen = 1; // the closing FEND may open the next frame
    put_notice(kam_in_host_popup(), false);
    return true;
}

bool close_status_notice() {
    if (!g_status.notice) return false;
    const bool takes = g_status.notice_takes_key;
    put_notice(nullptr, false);
    return takes;
}

int parse_cw_speed(const char* text) {
    if (!text) return 0;
    size_t len = std::strlen(text);
    if (std::strncmp(text, "CWS ", 4) != 0 || len < 5 || len > 6) return 0;
    const std::string speed(split_words(text, 2)[1]);
    int w = find_stream_window('2', '0');
    if (w == 0) w = open_stream_window('2', '0', WindowAsker::remote);
    char line[64];
    std::snprintf(line, sizeof line, "CW Speed LOCKED at %s wpm", speed.c_str());
    sink_program_line(w, line, true);
    return 1;
}

void connect_popup(const std::string& callsign, int w) {
    KitWindow* pop = popup_open(20, 7, 60, 11);
    if (pop) {
        const StreamWindow& win = g_wt.w[valid_window(w) ? w : CMDWIN];
        std::string where = stream_label(win.port, win.stream, " STREAM ");
        if (where.empty()) where = "Stream UNKNOWN!";
        wn_puts_center(pop, 0, "INCOMING CONNECT");
        wn_puts_center(pop, 1, callsign);
        wn_puts_center(pop, 2, where);
    }
    alarm();
    // Up while the alarm sounds (after what was queued before it, if anything was); a key
    // that closes it silences the alarm.
    kit_notice(pop, ticks_of_ms(std::max<uint64_t>(ALARM_MS, sounds_left_ms())), NoticeKey::taken,
               hush);
}
