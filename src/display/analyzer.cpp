#include "display/analyzer.h"

#include <cstdio>
#include <string_view>

#include "core/ascii.h"
#include "core/config.h"
#include "core/link.h"
#include "display/output.h"
#include "display/overlay.h"
#include "display/windows.h"
#include "platform/kit/kit.h"

AnalyzerState g_analyzer;

namespace {

// Bytes with a token of their own; other control bytes (DEL too) are "[^X]", other
// bytes from 0x80 on "[xHH]", and the rest stand for themselves.
struct NamedByte {
    uint8_t byte;
    const char* token;
};
constexpr NamedByte NAMED_BYTES[] = {
    {FEND, "[FEND]"}, {TFEND, "[TFEND]"}, {FESC, "[FESC]"}, {TFESC, "[TFESC]"},
    {CAN, "[HFCLRXMT]"}, {LF, "[\\n]"},    {CR, "[\\r]"},
};

constexpr std::string_view DTE_LABEL = "DTE:  ";
constexpr std::string_view DCE_LABEL = "DCE:  ";

bool analyzer_open() { return g_link.analyzer_win != 0; }

// The tokens' way into the log: each direction's run on lines of its own, each line
// opened by the run's label and holding at most ANALYZER_LOG_WIDTH token characters.
void log_token(int n, Direction dir, const std::string& token) {
    AnalyzerState& a = g_analyzer;
    std::string out;
    const int len = static_cast<int>(token.size());
    const bool new_run = !a.log_line_open || a.log_dir != dir;
    if (new_run || a.log_chars + len > ANALYZER_LOG_WIDTH) {
        if (a.log_line_open) out += '\n';
        out += dir == Direction::dte ? DTE_LABEL : DCE_LABEL;
        a.log_line_open = true;
        a.log_dir = dir;
        a.log_chars = 0;
    }
    out += token;
    a.log_chars = static_cast<uint16_t>(a.log_chars + len);
    log_text(n, out);
}

} // namespace

void reset_analyzer() { g_analyzer = AnalyzerState{}; }

void set_analyzer_window(uint8_t n) { g_link.analyzer_win = n; }

std::string analyzer_token(uint8_t b) {
    for (const NamedByte& nb : NAMED_BYTES)
        if (nb.byte == b) return nb.token;
    char buf[8];
    if (b < 0x20 || b == 0x7F)
        std::snprintf(buf, sizeof buf, "[^%c]", b ^ 0x40); // DEL is "[^?]"
    else if (b >= 0x80)
        std::snprintf(buf, sizeof buf, "[x%02X]", b);
    else
        std::snprintf(buf, sizeof buf, "%c", b);
    return buf;
}

void open_analyzer() {
    if (analyzer_open()) return;
    const int n = take_window_number();
    if (n == 0) {
        too_many_windows_notice(WindowAsker::user);
        return;
    }
    set_analyzer_window(static_cast<uint8_t>(n));
    g_wt.w[n].set(wflag::COMMAND, true);
    // A line typed in the analyzer window goes to the KAM as a command, addressed as one
    // typed in the command window would be.
    set_window_stream(n, g_wt.w[CMDWIN].port, g_wt.w[CMDWIN].stream);
    if (open_window(n) != 0) {
        // No screen window: open_window told the user and gave the number back.
        g_wt.w[n].set(wflag::COMMAND, false);
        set_analyzer_window(0);
        return;
    }
    reset_analyzer();
    select_window(g_wt.current);
}

void analyzer_show(int entry, Direction dir) {
    const int n = g_link.analyzer_win;
    if (n == 0) return;
    const std::string token = analyzer_token(static_cast<uint8_t>(entry & 0xFF));

    KitWindow* s = g_wt.screen[n];
    if (s) {
        if (dir == Direction::dte) {
            wn_set_attr(s, attr_of(g_colors.echofg, g_colors.echobg));
            wn_puts(s, token);
            wn_set_attr(s, window_attr(n));
        } else {
            wn_puts(s, token);
        }
    }
    priority_puts(n, token);

    if (g_wt.w[n].has(wflag::LOGGING))
        log_token(n, dir, token);
    else
        reset_analyzer();

    // As far from the right edge as on the 80-column screen.
    if (s && wn_col(s) > wn_width(s) - (SCREEN_COLS - ANALYZER_WRAP_COLUMN)) win_newline(s);
}
