#include "display/overlay.h"

#include <cstdio>

#include "core/ascii.h"
#include "core/config.h"
#include "core/link.h"
#include "display/output.h"
#include "display/windows.h"
#include "platform/kit/kit.h"
#include "sound/sound.h"

OverlayState g_overlay;

namespace {

constexpr uint8_t VHF_PORT = '1', HF_PORT = '2', UNPROTO = '0';
constexpr const char* XMITECHO_TITLE = " AMTOR XMITECHO WINDOW ";

// The two parts of one overlay window, and its flags, as one handle.
struct Overlay {
    KitWindow*& title;
    KitWindow*& body;
    bool& exists;
    bool& shown;
    uint8_t& follows;
};

Overlay priority() {
    OverlayState& s = g_overlay;
    return {s.pri_title, s.pri_body, s.pri_exists, s.pri_shown, s.pri_follows};
}

Overlay xmitecho() {
    OverlayState& s = g_overlay;
    return {s.echo_title, s.echo_body, s.echo_exists, s.echo_shown, s.echo_follows};
}

void close_kit(KitWindow*& w) {
    if (w) wn_close(w);
    w = nullptr;
}

// Define, colour, clear and show the body and the title row; false (with the notice
// shown and nothing left open) when the kit has no room for one of them.
bool open_overlay(Overlay o) {
    const uint8_t body_attr = attr_of(g_colors.prifg, g_colors.pribg);
    const int last_col = kit_cols() - 1;
    o.body = wn_define(0, 1, last_col, 4, Border::none, body_attr, body_attr);
    if (!o.body) {
        too_many_windows_notice(WindowAsker::user);
        return false;
    }
    o.exists = true;
    o.shown = true;
    wn_clear(o.body);
    wn_show(o.body);

    const uint8_t title_attr = popup_attr();
    o.title = wn_define(0, 0, last_col, 0, Border::none, title_attr, title_attr);
    if (!o.title) {
        close_kit(o.body);
        o.exists = false;
        o.shown = false;
        too_many_windows_notice(WindowAsker::user);
        return false;
    }
    wn_clear(o.title);
    wn_show(o.title);
    return true;
}

void set_title(Overlay o, const std::string& text) {
    wn_clear(o.title);
    wn_puts_center(o.title, 0, text);
}

void toggle_overlay(Overlay o) {
    if (!o.exists) {
        beep();
        return;
    }
    o.shown = !o.shown;
    select_window(g_wt.current);
}

void close_overlay(Overlay o) {
    if (!o.exists) {
        beep();
        return;
    }
    if (o.body) wn_clear(o.body);
    close_kit(o.body);
    close_kit(o.title);
    o.exists = false;
    o.shown = false;
    o.follows = 0;
    select_window(g_wt.current);
}

void raise_overlay(Overlay o) {
    if (o.body) wn_raise(o.body);
    if (o.title) wn_raise(o.title);
}

bool is_analyzer(int n) { return g_link.analyzer_win != 0 && n == g_link.analyzer_win; }

} // namespace

void reset_overlay() {
    if (kit_active()) {
        for (Overlay o : {priority(), xmitecho()}) {
            close_kit(o.body);
            close_kit(o.title);
        }
    }
    g_overlay = OverlayState{};
}

bool priority_exists() { return g_overlay.pri_exists; }
bool xmitecho_exists() { return g_overlay.echo_exists; }

std::string priority_label(int n) {
    if (n == CMDWIN) return " PRIORITY WINDOW:  HOST CMD ";
    if (n == MONWIN) return " PRIORITY WINDOW:  HOST MONITOR ";
    if (is_analyzer(n)) return " PRIORITY WINDOW:  PROTOCOL ANALYZER ";
    char buf[40];
    const StreamWindow& w = g_wt.w[n];
    if (w.port == VHF_PORT) {
        std::snprintf(buf, sizeof buf, " PRIORITY WINDOW:  VHF/%c ", w.stream);
        return buf;
    }
    if (w.port == HF_PORT) {
        // The HF label is spelt and spaced this way on purpose: users know it so.
        std::snprintf(buf, sizeof buf, "PRIOTIRY WINDOW:  HF/%c ", w.stream);
        return buf;
    }
    return " PRIORITY WINDOW ";
}

void set_priority_window() {
    Overlay o = priority();
    if (!o.exists && !open_overlay(o)) return;
    // Moving it to another window keeps the text so far, and a hidden one stays hidden.
    o.follows = g_wt.current;
    set_title(o, priority_label(o.follows));
    select_window(g_wt.current);
}

void toggle_priority_window() { toggle_overlay(priority()); }
void close_priority_window() { close_overlay(priority()); }

void open_xmitecho_window() {
    const int n = g_wt.current;
    const StreamWindow& w = g_wt.w[n];
    const bool hf_unproto = n != CMDWIN && n != MONWIN && !is_analyzer(n) && w.port == HF_PORT &&
                            w.stream == UNPROTO;
    if (!hf_unproto) {
        beep();
        return;
    }
    Overlay o = xmitecho();
    if (!o.exists) {
        if (!open_overlay(o)) return;
        set_title(o, XMITECHO_TITLE);
    }
    o.follows = static_cast<uint8_t>(n);
    select_window(n);
}

void toggle_xmitecho_window() { toggle_overlay(xmitecho()); }
void close_xmitecho_window() { close_overlay(xmitecho()); }

void overlay_raise_for(int n) {
    const OverlayState& s = g_overlay;
    if (s.echo_exists && s.echo_shown && s.echo_follows == n)
        raise_overlay(xmitecho());
    else if (s.pri_exists && s.pri_shown && s.pri_follows != n)
        raise_overlay(priority());
}

void overlay_relayout() {
    const int last_col = kit_cols() - 1;
    OverlayState& s = g_overlay;
    for (Overlay o : {priority(), xmitecho()}) {
        if (!o.exists) continue;
        if (o.body) wn_reshape(o.body, 0, 1, last_col, 4, 0);
        if (o.title) wn_move(o.title, 0, 0, last_col, 0);
    }
    if (s.pri_exists && s.pri_title) set_title(priority(), priority_label(s.pri_follows));
    if (s.echo_exists && s.echo_title) set_title(xmitecho(), XMITECHO_TITLE);
}

void priority_putc(int n, uint8_t c) {
    const OverlayState& s = g_overlay;
    if (!s.pri_exists || s.pri_follows != n || !s.pri_body) return;
    if (c == CR)
        win_newline(s.pri_body);
    else if (c != LF)
        wn_putc(s.pri_body, c);
}

void priority_puts(int n, std::string_view text) {
    const OverlayState& s = g_overlay;
    if (!s.pri_exists || s.pri_follows != n || !s.pri_body) return;
    wn_puts(s.pri_body, text);
}

void priority_newline(int n) {
    const OverlayState& s = g_overlay;
    if (s.pri_exists && s.pri_follows == n && s.pri_body) win_newline(s.pri_body);
}

void xmitecho_putc(uint8_t c) {
    const OverlayState& s = g_overlay;
    if (!s.echo_exists || !s.echo_body) return;
    if (c == CR)
        win_newline(s.echo_body);
    else
        wn_putc(s.echo_body, c);
}
