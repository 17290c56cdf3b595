#include "display/output.h"

#include <string>

#include "core/config.h"
#include "display/overlay.h"
#include "display/scrollback.h"
#include "display/windows.h"
#include "core/link.h"
#include "platform/kit/kit.h"

namespace {

constexpr uint8_t CR = 0x0D, LF = 0x0A, CTRL_Z = 0x1A;
// A received line is continued on the next row once it reaches this column.
constexpr int WRAP_COLUMN = 79;

enum Speaker : uint8_t { NOBODY = 0, LOCAL = 1, REMOTE = 2 };

LogWriter g_log_writer = nullptr;

// Text for a number that is not handed out goes to the monitor window.
int output_window(int n) { return n > g_wt.highest ? MONWIN : n; }

// The three speaker headers of a host-mode log.
enum class Header { remote_char, remote_string, local };

std::string header_text(Header h, const StreamWindow& w) {
    switch (h) {
    case Header::remote_char:
        return std::string("\n*******  And thus did speak ") + w.callsign + "  ********\n";
    case Header::remote_string:
        return std::string("\n********  And thus did speak ") + w.callsign + "  ********\n";
    case Header::local:
        break;
    }
    return "\n********  And thus did " + g_config.mycall + " speak  ********\n";
}

// The header that marks a change of speaker in a host-mode log, once the remote
// callsign is known.
void log_speaker(int n, Speaker who, Header h) {
    StreamWindow& w = g_wt.w[n];
    if (g_link.host_mode && w.speaker != who && w.callsign[0] != '\0') {
        w.speaker = who;
        log_text(n, header_text(h, w));
    }
}

} // namespace

void win_newline(KitWindow* w) {
    if (!w) return;
    const int row = wn_row(w);
    const int last = wn_height(w) - 1;
    if (row >= last) {
        wn_scroll_up(w);
        wn_goto(w, 0, last);
    } else {
        wn_goto(w, 0, row + 1);
    }
}

void win_putc(int n, uint8_t c) {
    n = output_window(n);
    StreamWindow& w = g_wt.w[n];
    KitWindow* s = g_wt.screen[n];

    // A NUL shows nothing and is not kept in the scrollback; the log still gets it.
    if (c != 0) {
        sb_add_char(n, c);
        if (c == CR) {
            win_newline(s);
        } else if (c != LF && s) {
            wn_putc(s, c);
            if (wn_col(s) >= WRAP_COLUMN) {
                win_newline(s);
                sb_add_char(n, CR);
            }
        }
    }

    if (w.has(wflag::LOGGING)) {
        log_speaker(n, REMOTE, Header::remote_char);
        if (c == CR) {
            log_text(n, "\n");
        } else if (c != LF) {
            const char ch = static_cast<char>(c);
            log_text(n, std::string_view(&ch, 1));
        }
    }

    // A NUL shows nothing in the priority window either.
    if (c != 0) priority_putc(n, c);
}

void win_put_text(int n, const uint8_t* text, size_t len) {
    n = output_window(n);
    StreamWindow& w = g_wt.w[n];
    KitWindow* s = g_wt.screen[n];
    if (len == 0) return;
    const std::string_view all(reinterpret_cast<const char*>(text), len);

    for (size_t at = 0; at < len;) {
        size_t k = len - at;
        if (s) {
            // Up to the wrap column; at least one character, as win_putc takes it.
            const int room = WRAP_COLUMN - wn_col(s);
            if (room < 1) k = 1;
            else if (static_cast<size_t>(room) < k) k = static_cast<size_t>(room);
        }
        sb_add_text(n, text + at, k);
        if (s) {
            wn_puts(s, all.substr(at, k));
            if (wn_col(s) >= WRAP_COLUMN) {
                win_newline(s);
                sb_add_char(n, CR);
            }
        }
        at += k;
    }

    if (w.has(wflag::LOGGING)) {
        log_speaker(n, REMOTE, Header::remote_char);
        log_text(n, all);
    }
    priority_puts(n, all);
}

void win_puts(int n, std::string_view s) {
    n = output_window(n);
    StreamWindow& w = g_wt.w[n];
    if (g_wt.screen[n]) wn_puts(g_wt.screen[n], s);
    for (char ch : s) sb_add_char(n, static_cast<uint8_t>(ch));
    if (w.has(wflag::LOGGING)) {
        log_speaker(n, REMOTE, Header::remote_string);
        log_text(n, std::string(s) + "\n");
    }
    priority_puts(n, s);
}

void log_newline(int n) {
    n = output_window(n);
    if (g_wt.w[n].has(wflag::LOGGING)) log_text(n, "\n");
}

void win_break_line(int n, bool to_log) {
    n = output_window(n);
    win_newline(g_wt.screen[n]);
    sb_add_char(n, CR);
    if (to_log) log_newline(n);
    priority_newline(n);
}

void local_echo(std::string_view s) {
    const int n = g_wt.current;
    // The analyzer window shows and logs only the bytes on the link, where the line
    // already is.
    if (g_link.analyzer_win != 0 && n == g_link.analyzer_win) return;
    StreamWindow& w = g_wt.w[n];
    KitWindow* scr = g_wt.screen[n];
    const bool wanted = (g_link.host_mode ? g_config.hostecho : g_config.normalecho) != 0;
    if (wanted) {
        for (char ch : s) sb_add_char(n, static_cast<uint8_t>(ch));
        if (scr) {
            wn_set_attr(scr, attr_of(g_colors.echofg, g_colors.echobg));
            wn_puts(scr, s);
            wn_set_attr(scr, window_attr(n));
        }
        if (!s.empty()) {
            win_newline(scr);
            sb_add_char(n, CR);
        }
    }
    if (w.has(wflag::LOGGING)) {
        log_speaker(n, LOCAL, Header::local);
        std::string line;
        line.reserve(s.size() + 1);
        for (char ch : s) {
            if (static_cast<uint8_t>(ch) == CTRL_Z)
                line += "[^Z]";
            else
                line += ch;
        }
        line += '\n';
        log_text(n, line);
    }
}

void set_log_writer(LogWriter writer) { g_log_writer = writer; }

void log_text(int n, std::string_view text) {
    if (g_log_writer) g_log_writer(n, text);
}

void clear_current_window() {
    KitWindow* s = g_wt.screen[g_wt.current];
    if (s) wn_clear(s);
}
