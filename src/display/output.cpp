#include "display/output.h"

#include <algorithm>
#include <string>

#include "core/ascii.h"
#include "core/config.h"
#include "display/overlay.h"
#include "display/scrollback.h"
#include "display/windows.h"
#include "core/link.h"
#include "platform/kit/cp437.h"
#include "platform/kit/kit.h"

namespace {

// A received line is continued on the next row once it reaches the window's last
// column, which stays free.
inline int wrap_column(const KitWindow* s) { return wn_width(s) - 1; }

enum Speaker : uint8_t { NOBODY = 0, LOCAL = 1, REMOTE = 2 };

LogWriter g_log_writer = nullptr;

// Received text in a character set other than CP437: per window, the start of a UTF-8
// character whose other bytes have not come yet.
struct OutputState {
    std::string partial[WINDOW_COUNT];
    // The same bytes for the log, which gets each character whole.
    std::string log_partial[WINDOW_COUNT];
};
OutputState g_output;

bool glyphs_differ() { return g_config.charset != LineCharset::cp437; }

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

namespace {

// A received glyph on the screen, in the scrollback and in the priority window.
void show_glyph(int n, uint8_t c) {
    KitWindow* s = g_wt.screen[n];
    // A NUL shows nothing and is not kept in the scrollback.
    if (c == 0) return;
    sb_add_char(n, c);
    if (c == CR) {
        win_newline(s);
    } else if (c != LF && s) {
        wn_putc(s, c);
        if (wn_col(s) >= wrap_column(s)) {
            wn_wrap(s);
            sb_wrap(n);
        }
    }
    priority_putc(n, c);
}

} // namespace

void reset_output() { g_output = OutputState{}; }

void win_putc(int n, uint8_t c) {
    n = output_window(n);
    StreamWindow& w = g_wt.w[n];

    if (!glyphs_differ()) {
        show_glyph(n, c);
    } else {
        const char byte = static_cast<char>(c);
        for (char g : line_glyphs_of_stream(g_config.charset, g_output.partial[n], std::string_view(&byte, 1)))
            show_glyph(n, static_cast<uint8_t>(g));
        if (!g_output.partial[n].empty()) {
            g_output.log_partial[n] += byte; // the rest of the character is still to come
            return;
        }
        if (!g_output.log_partial[n].empty()) {
            std::string whole = std::move(g_output.log_partial[n]);
            g_output.log_partial[n].clear();
            whole += byte;
            if (w.has(wflag::LOGGING)) {
                log_speaker(n, REMOTE, Header::remote_char);
                log_text(n, whole);
            }
            return;
        }
    }

    // The log gets the bytes as they came, a NUL too.
    if (w.has(wflag::LOGGING)) {
        log_speaker(n, REMOTE, Header::remote_char);
        if (c == CR) {
            log_text(n, "\n");
        } else if (c != LF) {
            const char ch = static_cast<char>(c);
            log_text(n, std::string_view(&ch, 1));
        }
    }
}

void win_put_text(int n, const uint8_t* text, size_t len) {
    n = output_window(n);
    StreamWindow& w = g_wt.w[n];
    KitWindow* s = g_wt.screen[n];
    if (len == 0) return;
    const std::string_view all(reinterpret_cast<const char*>(text), len);
    // What the screen shows: the bytes themselves, or their glyphs in the line's set
    // (the log keeps the bytes as they came).
    std::string glyphs, logged;
    std::string_view shown = all, to_log = all;
    if (glyphs_differ()) {
        glyphs = line_glyphs_of_stream(g_config.charset, g_output.partial[n], all);
        shown = glyphs;
        text = reinterpret_cast<const uint8_t*>(glyphs.data());
        len = glyphs.size();
        // The log gets whole characters: a cut one waits with its first bytes.
        logged = std::move(g_output.log_partial[n]);
        logged += all;
        const size_t waiting = std::min(g_output.partial[n].size(), logged.size());
        g_output.log_partial[n] = logged.substr(logged.size() - waiting);
        logged.resize(logged.size() - waiting);
        to_log = logged;
    }

    for (size_t at = 0; at < len;) {
        size_t k = len - at;
        if (s) {
            // Up to the wrap column; at least one character, as win_putc takes it.
            const int room = wrap_column(s) - wn_col(s);
            if (room < 1) k = 1;
            else if (static_cast<size_t>(room) < k) k = static_cast<size_t>(room);
        }
        sb_add_text(n, text + at, k);
        if (s) {
            wn_puts(s, shown.substr(at, k));
            if (wn_col(s) >= wrap_column(s)) {
                wn_wrap(s);
                sb_wrap(n);
            }
        }
        at += k;
    }

    if (w.has(wflag::LOGGING)) {
        log_speaker(n, REMOTE, Header::remote_char);
        if (!to_log.empty()) log_text(n, to_log);
    }
    priority_puts(n, shown);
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

void win_break_line(int n, uint8_t outlets) {
    n = output_window(n);
    if (outlets & outlet::SCREEN) win_newline(g_wt.screen[n]);
    if (outlets & outlet::SCROLLBACK) sb_add_char(n, CR);
    if ((outlets & outlet::LOG) && g_wt.w[n].has(wflag::LOGGING)) log_text(n, "\n");
    if (outlets & outlet::PRIORITY) priority_newline(n);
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
        // The typed line is in the line's character set: shown as its glyphs.
        std::string glyphs;
        std::string_view shown = s;
        if (glyphs_differ()) {
            std::string none;
            glyphs = line_glyphs_of_stream(g_config.charset, none, s);
            shown = glyphs;
        }
        for (char ch : shown) sb_add_char(n, static_cast<uint8_t>(ch));
        if (scr) {
            wn_set_attr(scr, attr_of(g_colors.echofg, g_colors.echobg));
            wn_puts(scr, shown);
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
