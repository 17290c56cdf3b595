#include "display/windows.h"

#include <algorithm>
#include <cstring>

#include "core/config.h"
#include "core/link.h"
#include "display/analyzer.h"
#include "display/output.h"
#include "display/overlay.h"
#include "display/scrollback.h"
#include "display/statusbar.h"
#include "platform/dos/clock.h"
#include "platform/kit/kit.h"

namespace {

WindowHooks g_hooks;

// The too-many-windows notice: when the last one ended.
struct NoticeState {
    bool shown = false;
    uint64_t ended_ms = 0;
};
NoticeState g_notice;

// The longest callsign a window keeps.
constexpr size_t CALLSIGN_MAX = sizeof(StreamWindow::callsign) - 1;

// Received text leaves the last column of a row free: a line goes on in the next row
// once it reaches it.
constexpr int TEXT_MARGIN = 1;

// One borderless piece of the fixed layout, defined, cleared and shown.
KitWindow* fixed_window(int col1, int row1, int col2, int row2, uint8_t attr) {
    KitWindow* w = wn_define(col1, row1, col2, row2, Border::none, attr, attr);
    if (w) {
        wn_clear(w);
        wn_show(w);
    }
    return w;
}

void raise_if(KitWindow* w) {
    if (w) wn_raise(w);
}

void close_if(KitWindow*& w) {
    if (w) wn_close(w);
    w = nullptr;
}

bool in_use(int n) { return g_wt.w[n].has(wflag::IN_USE); }

// A window number that could not get its screen window goes back to the table.
void give_back(int n) {
    if (n == g_wt.highest) {
        if (g_wt.highest > 0) --g_wt.highest;
    } else if (g_wt.hint == 0 || g_wt.hint > n) {
        g_wt.hint = static_cast<uint8_t>(n);
    }
}

// The connect question of delete_window; true on y or Y.
bool confirm_delete_connected() {
    KitWindow* pop = popup_open(20, 7, 60, 10);
    if (!pop) return false;
    wn_puts(pop, " WARNING:  A CONNECT IS ACTIVE HERE!");
    win_newline(pop);
    wn_puts(pop, " Do you REALLY want to do this? [y/N]");
    int key = popup_key();
    popup_close(pop);
    return key == 'y' || key == 'Y';
}

} // namespace

void set_window_hooks(const WindowHooks& hooks) { g_hooks = hooks; }

int wait_key() {
    if (g_hooks.wait_key) return g_hooks.wait_key();
    return kbd_get();
}

KitWindow* popup_open(int col1, int row1, int col2, int row2) {
    return popup_open(col1, row1, col2, row2, popup_attr());
}

namespace {

// Corners from first to last moved onto 0..size-1, keeping the distance between them
// where it fits and cutting it to the screen where it does not.
void onto_screen(int& first, int& last, int size) {
    if (last - first >= size) {
        first = 0;
        last = size - 1;
    } else if (first < 0) {
        last -= first;
        first = 0;
    } else if (last >= size) {
        first -= last - (size - 1);
        last = size - 1;
    }
}

} // namespace

KitWindow* popup_open(int col1, int row1, int col2, int row2, uint8_t attr) {
    centre_on_screen(col1, row1, col2, row2);
    return popup_open_at(col1, row1, col2, row2, attr);
}

KitWindow* popup_open_at(int col1, int row1, int col2, int row2, uint8_t attr) {
    // A pop-up always lies on the screen, whatever its texts asked for.
    onto_screen(col1, col2, kit_cols());
    onto_screen(row1, row2, kit_rows());
    KitWindow* w = wn_define(col1, row1, col2, row2, Border::double_line, attr, attr);
    if (!w) return nullptr;
    wn_show(w);
    wn_clear(w);
    return w;
}

void popup_close(KitWindow* w) {
    if (!w) return;
    wn_clear(w);
    wn_close(w);
}

MenuColors menu_colors() {
    return {attr_of(g_colors.menufg, g_colors.menubg), attr_of(g_colors.menubdrfg, g_colors.menubdrbg),
            attr_of(g_colors.menuselfg, g_colors.menuselbg),
            attr_of(g_colors.menufirstfg, g_colors.menufirstbg)};
}

int popup_key(int* scan) {
    int key = wait_key();
    int second = 0;
    if (key == 0) second = wait_key();
    if (scan) *scan = second;
    return key;
}

void too_many_windows_notice(WindowAsker asker) {
    if (!g_hooks.too_many_windows) return;
    NoticeState& n = g_notice;
    if (asker == WindowAsker::remote && n.shown && monotonic_ms() < n.ended_ms + TOO_MANY_QUIET_MS) return;
    g_hooks.too_many_windows();
    n.shown = true;
    n.ended_ms = monotonic_ms();
}

void reset_display() {
    reset_window_table();
    reset_clock();
    reset_overlay();
    reset_analyzer();
    reset_output();
}

void reset_window_table() {
    g_notice = NoticeState{};
    if (kit_active()) {
        for (KitWindow*& s : g_wt.screen) close_if(s);
        close_if(g_wt.port_label);
        close_if(g_wt.mode_label);
        close_if(g_wt.clock);
        close_if(g_wt.input);
    }
    g_wt = WindowTable{};
    reset_scrollback();
}

uint8_t window_attr(int n) {
    if (n == CMDWIN) return attr_of(g_colors.mainfg, g_colors.mainbg);
    if (n == MONWIN) return attr_of(g_colors.monfg, g_colors.monbg);
    return attr_of(g_colors.streamfg, g_colors.streambg);
}

ScreenLayout screen_layout(int cols, int rows) {
    ScreenLayout l;
    l.cols = cols;
    l.rows = rows;
    l.area_row2 = rows - 6;
    l.status_row = rows - 5;
    l.clock_col2 = cols - 1;
    l.clock_col1 = cols - (SCREEN_COLS - 57);
    l.mode_col2 = l.clock_col1 - 1;
    l.input_row1 = rows - 4;
    l.input_row2 = rows - 1;
    l.centre_dx = (cols - SCREEN_COLS) / 2;
    l.centre_dy = (rows - SCREEN_ROWS) / 2;
    return l;
}

ScreenLayout screen_layout() { return screen_layout(kit_cols(), kit_rows()); }

void centre_on_screen(int& col1, int& row1, int& col2, int& row2) {
    const ScreenLayout l = screen_layout();
    col1 += l.centre_dx;
    col2 += l.centre_dx;
    row1 += l.centre_dy;
    row2 += l.centre_dy;
}

KitWindow* define_centred(int col1, int row1, int col2, int row2, Border border, uint8_t attr,
                          uint8_t border_attr) {
    centre_on_screen(col1, row1, col2, row2);
    return wn_define(col1, row1, col2, row2, border, attr, border_attr);
}

void relayout_display() {
    const ScreenLayout l = screen_layout();
    for (int n = 0; n < WINDOW_COUNT; ++n) {
        KitWindow* s = g_wt.screen[n];
        if (!s) continue;
        // A window whose text the scrollback keeps fills rows left free with its older text.
        OlderText older;
        wn_reshape(s, 0, 0, l.cols - 1, l.area_row2, TEXT_MARGIN, sb_older_text(n, older) ? &older : nullptr);
    }
    if (g_wt.port_label) wn_move(g_wt.port_label, l.port_col1, l.status_row, l.port_col2, l.status_row);
    if (g_wt.mode_label) wn_move(g_wt.mode_label, l.mode_col1, l.status_row, l.mode_col2, l.status_row);
    if (g_wt.clock) wn_move(g_wt.clock, l.clock_col1, l.status_row, l.clock_col2, l.status_row);
    if (g_wt.input) wn_reshape(g_wt.input, 0, l.input_row1, l.cols - 1, l.input_row2, 0);
    show_port_label();
    initbar(g_wt.current);
    redraw_clock();
    overlay_relayout();
    scrollback_relayout();
}

int setupwin() {
    const uint8_t stat = attr_of(g_colors.statfg, g_colors.statbg);
    const ScreenLayout l = screen_layout();
    g_wt.port_label = fixed_window(l.port_col1, l.status_row, l.port_col2, l.status_row, stat);
    show_port_label();
    g_wt.mode_label = fixed_window(l.mode_col1, l.status_row, l.mode_col2, l.status_row, stat);
    g_wt.clock = fixed_window(l.clock_col1, l.status_row, l.clock_col2, l.status_row, stat);
    g_wt.input = fixed_window(0, l.input_row1, l.cols - 1, l.input_row2,
                              attr_of(g_colors.localfg, g_colors.localbg));
    raise_if(g_wt.port_label);
    raise_if(g_wt.mode_label);
    raise_if(g_wt.clock);
    raise_if(g_wt.input);
    // The hardware cursor stays with the typing, whatever window text arrives in.
    kit_cursor_window(g_wt.input);

    StreamWindow& cmd = g_wt.w[CMDWIN];
    cmd.port = g_link.port;
    cmd.stream = g_link.stream;
    cmd.set(wflag::COMMAND, true);
    open_window(CMDWIN);
    return 0;
}

int open_window(int n, WindowAsker asker) {
    if (n < 0 || n > MAX_WINDOW) return 1;
    StreamWindow& w = g_wt.w[n];
    if (n != g_wt.highest && w.has(wflag::IN_USE)) return 1;

    const uint8_t attr = window_attr(n);
    // A number handed out again may still hold the screen window of its last use.
    close_if(g_wt.screen[n]);
    const ScreenLayout l = screen_layout();
    KitWindow* s = wn_define(0, 0, l.cols - 1, l.area_row2, Border::none, attr, attr);
    if (!s) {
        too_many_windows_notice(asker);
        w.set(wflag::IN_USE, false);
        give_back(n);
        return 1;
    }
    g_wt.screen[n] = s;

    w.set(wflag::LOGGING, false);
    w.set(wflag::IN_USE, true);
    clear_qso_entry(n);

    // Without memory for them the window simply works without scrollback lines.
    sb_create(n);

    wn_clear(s);
    wn_show(s);
    raise_if(g_wt.screen[g_wt.current]);
    return 0;
}

int select_window(int n) {
    g_wt.current = static_cast<uint8_t>(n);
    raise_if(g_wt.screen[n]);
    overlay_raise_for(n);
    initbar(n);
    if (g_hooks.selected) g_hooks.selected(n);
    return 0;
}

void next_window() {
    if (g_wt.highest == 0) return;
    int cur = g_wt.current;
    for (int step = 0; step < WINDOW_COUNT; ++step) {
        cur = cur >= g_wt.highest ? 0 : cur + 1;
        if (in_use(cur)) break;
    }
    if (!in_use(cur)) cur = CMDWIN;
    select_window(cur);
}

void prev_window() {
    if (g_wt.highest == 0) return;
    int cur = g_wt.current;
    for (int step = 0; step < WINDOW_COUNT; ++step) {
        cur = cur == 0 ? g_wt.highest : (cur > g_wt.highest ? g_wt.highest : cur - 1);
        if (in_use(cur)) break;
    }
    if (!in_use(cur)) cur = CMDWIN;
    select_window(cur);
}

int delete_window() {
    const int cur = g_wt.current;
    StreamWindow& w = g_wt.w[cur];
    if (w.has(wflag::QSO_OPEN) && g_hooks.confirm_open_qso_logs &&
        g_hooks.confirm_open_qso_logs() != 1)
        return 0;
    if (cur == CMDWIN || cur == MONWIN) return 1;
    if (w.has(wflag::CONNECTED) && !confirm_delete_connected()) return 1;
    if (w.has(wflag::LOGGING) && g_hooks.close_log) g_hooks.close_log(cur);

    if (cur == g_wt.highest)
        --g_wt.highest;
    else if (g_wt.hint == 0 || g_wt.hint > cur)
        g_wt.hint = static_cast<uint8_t>(cur);

    clear_qso_entry(cur);
    w.set(wflag::IN_USE, false);
    w.set(wflag::COMMAND, false);
    w.set(wflag::CONNECTED, false);
    w.stream = 0;
    w.port = 0;
    w.callsign[0] = '\0';
    if (g_link.analyzer_win == cur) g_link.analyzer_win = 0;

    select_window(CMDWIN);
    close_if(g_wt.screen[cur]);
    sb_release(cur);
    return 0;
}

void close_stream_windows() {
    for (int n = g_wt.highest; n >= 1; --n) {
        StreamWindow& w = g_wt.w[n];
        if (!w.has(wflag::IN_USE)) continue;
        if (w.has(wflag::LOGGING) && g_hooks.close_log) g_hooks.close_log(n);
        if (g_wt.screen[n]) {
            wn_clear(g_wt.screen[n]);
            wn_close(g_wt.screen[n]);
            g_wt.screen[n] = nullptr;
        }
        sb_release(n);
        w.set(wflag::CONNECTED, false);
        w.callsign[0] = '\0';
    }
    g_wt.highest = 0;
    g_link.analyzer_win = 0;
}

void close_command_window() {
    if (g_wt.w[CMDWIN].has(wflag::LOGGING) && g_hooks.close_log) g_hooks.close_log(CMDWIN);
    close_if(g_wt.screen[CMDWIN]);
    sb_release(CMDWIN);
    close_if(g_wt.input);
    close_if(g_wt.port_label);
    close_if(g_wt.mode_label);
    close_if(g_wt.clock);
}

void clear_qso_entry(int n) {
    for (std::string& f : g_wt.w[n].qso.field) f.clear();
    g_wt.w[n].set(wflag::QSO_OPEN, false);
}

void set_qso_entry(int n, const QsoRecord& entry) { g_wt.w[n].qso = entry; }

void set_qso_open(int n, bool on) { g_wt.w[n].set(wflag::QSO_OPEN, on); }

void set_paclen(int n, uint8_t paclen) { g_wt.w[n].paclen = paclen; }

void set_window_stream(int n, uint8_t port, uint8_t stream) {
    g_wt.w[n].port = port;
    g_wt.w[n].stream = stream;
}

void set_connected(int n, bool on) { g_wt.w[n].set(wflag::CONNECTED, on); }

void set_callsign(int n, std::string_view call) {
    StreamWindow& win = g_wt.w[n];
    std::memset(win.callsign, 0, sizeof win.callsign);
    std::memcpy(win.callsign, call.data(), std::min(call.size(), CALLSIGN_MAX));
}

void open_host_windows() {
    g_wt.hint = 0;
    g_wt.highest = 1;
    open_window(MONWIN);
}

int find_stream_window(uint8_t port, uint8_t stream) {
    // The analyzer window holds a pair only to address the lines typed in it; the
    // stream's text has a window of its own.
    for (int n = 1; n <= g_wt.highest; ++n)
        if (g_wt.w[n].port == port && g_wt.w[n].stream == stream && n != g_link.analyzer_win) return n;
    return 0;
}

int open_stream_window(uint8_t port, uint8_t stream, WindowAsker asker) {
    const int n = take_window_number();
    if (n == 0) {
        too_many_windows_notice(asker);
        return 0;
    }
    StreamWindow& w = g_wt.w[n];
    w.stream = stream;
    w.port = port;
    w.set(wflag::COMMAND, false);
    w.paclen = port == '1' ? g_config.vhfpaclen : g_config.hfpaclen;
    // Without a screen window the number went back to the table; the frame then goes
    // to the command window.
    if (open_window(n, asker) != 0) {
        w.stream = 0;
        w.port = 0;
        return 0;
    }
    select_window(g_wt.current);
    return n;
}

void set_window_logging(int n, bool on) {
    if (n < 0 || n > MAX_WINDOW) return;
    StreamWindow& w = g_wt.w[n];
    w.set(wflag::LOGGING, on);
    if (on) w.speaker = 0;
}

int take_window_number() {
    if (g_wt.highest == MAX_WINDOW && g_wt.hint == 0) return 0;
    if (g_wt.hint == 0) return ++g_wt.highest;
    const int n = g_wt.hint;
    g_wt.hint = 0;
    for (int k = n + 1; k < g_wt.highest; ++k) {
        if (!in_use(k)) {
            g_wt.hint = static_cast<uint8_t>(k);
            break;
        }
    }
    return n;
}
