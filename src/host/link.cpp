#include "host/link.h"

#include "app/app.h"
#include "app/config.h"
#include "dialogs/dialogs.h"
#include "display/analyzer.h"
#include "display/overlay.h"
#include "display/scrollback.h"
#include "display/statusbar.h"
#include "display/windows.h"
#include "files/logging.h"
#include "platform/kit/kit.h"
#include "qso/qso.h"
#include "serial/tnc.h"
#include "sound/sound.h"

LinkState g_link;

namespace {

constexpr uint8_t CR = 0x0D;
constexpr int DEFAULT_PACLEN = 78;

HostSink g_sink = nullptr;

// A payload byte: FEND and FESC go out as their two-byte escapes.
void write_escaped(uint8_t b) {
    if (b == FEND) {
        host_write(FESC);
        host_write(TFEND);
    } else if (b == FESC) {
        host_write(FESC);
        host_write(TFESC);
    } else {
        host_write(b);
    }
}

} // namespace

void set_host_sink(HostSink sink) { g_sink = sink; }

void host_write(uint8_t byte) {
    if (g_sink)
        g_sink(byte);
    else
        send_byte(byte);
    if (g_link.analyzer_win != 0) analyzer_show(byte, Direction::dte);
}

int window_paclen(int n) {
    int p = g_wt.w[n].paclen;
    return p == 0 ? DEFAULT_PACLEN : p;
}

void send_line(std::string_view text) {
    // The line ends at its first NUL, if it holds one.
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    const int limit = window_paclen(g_wt.current);
    const bool cut = g_link.host_mode && !g_link.command;

    send_frame_header();
    int counter = 1;
    for (char ch : text) {
        uint8_t b = static_cast<uint8_t>(ch);
        if (counter == limit && cut) {
            send_frame_end();
            send_frame_header();
            counter = 0;
        }
        if (g_link.host_mode)
            write_escaped(b);
        else
            host_write(b);
        ++counter;
    }
    if (!g_link.host_mode || !g_link.command) host_write(CR);
    send_frame_end();
}

void send_frame_header() {
    if (!g_link.host_mode) return;
    host_write(FEND);
    host_write(g_link.command ? 'C' : 'D');
    host_write(g_link.port);
    host_write(g_link.stream);
}

void send_frame_end() {
    if (g_link.host_mode) host_write(FEND);
}

void send_special(uint8_t code) {
    host_write(FEND);
    host_write(code);
    host_write(FEND);
}

void send_stream_select() {
    if (g_config.kamversion < 5 || !g_link.host_mode) return;
    const int cur = g_wt.current;
    if (cur == MONWIN) return;
    if (g_link.analyzer_win != 0 && cur == g_link.analyzer_win) return;
    host_write(FEND);
    host_write('C');
    host_write(g_link.port);
    host_write(g_link.stream);
    host_write(FEND);
}

void beginhostmode() {
    StreamWindow& cmd = g_wt.w[CMDWIN];
    if (cmd.has(wflag::QSO_OPEN) && confirm_open_qso_logs() != 1) return;
    if (!g_app.startup_host) {
        send_line("intface host");
        send_line("reset");
    }
    g_link.host_mode = true;
    g_link.command = true;
    g_qso.mode_changed = true;
    clear_qso_entry(CMDWIN);
    cmd.port = g_link.port;
    cmd.stream = g_link.stream;
    g_wt.hint = 0;
    g_wt.highest = 1;
    open_window(MONWIN);
    select_window(CMDWIN);
    morse("....");
}

int endhostmode() {
    bool qso_open = false, connected = false;
    for (int n = g_wt.highest; n >= 0; --n) {
        qso_open = qso_open || g_wt.w[n].has(wflag::QSO_OPEN);
        connected = connected || g_wt.w[n].has(wflag::CONNECTED);
    }
    if (qso_open && confirm_open_qso_logs() != 1) return 0;
    if (connected && confirm_drop_connects() != 1) return 1;

    send_special(special::QUIT);
    g_link.host_mode = false;
    g_qso.mode_changed = true;
    if (priority_exists()) close_priority_window();
    if (xmitecho_exists()) close_xmitecho_window();
    if (g_wt.current != CMDWIN)
        select_window(CMDWIN);
    else
        initbar(CMDWIN);

    for (int n = g_wt.highest; n >= 1; --n) {
        StreamWindow& w = g_wt.w[n];
        if (!w.has(wflag::IN_USE)) continue;
        if (w.has(wflag::LOGGING)) close_log(n);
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
    morse("-.");
    return 0;
}
