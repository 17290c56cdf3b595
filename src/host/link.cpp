#include "host/link.h"

#include "core/ascii.h"
#include "core/config.h"
#include "dialogs/dialogs.h"
#include "display/analyzer.h"
#include "display/overlay.h"
#include "display/statusbar.h"
#include "display/windows.h"
#include "host/receive.h"
#include "host/status.h"
#include "host/typing.h"
#include "qso/qso.h"
#include "serial/driver.h"
#include "serial/tnc.h"
#include "sound/sound.h"

namespace {

constexpr int DEFAULT_PACLEN = 78;
// Takes of what the line holds while received text is taken in at once.
constexpr int TAKE_IN_ROUNDS = 64;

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

void reset_host() {
    g_link = LinkState{};
    g_rx = ReceiveState{};
    g_typing = TypingState{};
    reset_status_state();
    g_sink = nullptr;
}

LineTarget current_line_target() {
    return LineTarget{g_link.command, g_link.port, g_link.stream, window_paclen(g_wt.current)};
}

void send_line(std::string_view text) { send_line(text, current_line_target()); }

void send_line(std::string_view text, const LineTarget& to) {
    // The line ends at its first NUL, if it holds one.
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    const int limit = to.paclen;
    const bool cut = g_link.host_mode && !to.command;

    send_frame_header(to);
    int counter = 1;
    for (char ch : text) {
        uint8_t b = static_cast<uint8_t>(ch);
        if (counter == limit && cut) {
            send_frame_end();
            send_frame_header(to);
            counter = 0;
        }
        if (g_link.host_mode)
            write_escaped(b);
        else
            host_write(b);
        ++counter;
    }
    if (!g_link.host_mode || !to.command) host_write(CR);
    send_frame_end();
}

void send_frame_header() { send_frame_header(current_line_target()); }

void send_frame_header(const LineTarget& to) {
    if (!g_link.host_mode) return;
    host_write(FEND);
    host_write(to.command ? 'C' : 'D');
    host_write(to.port);
    host_write(to.stream);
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

void link_follow_window(int n) {
    const StreamWindow& w = g_wt.w[n];
    g_link.command = w.has(wflag::COMMAND);
    g_link.stream = w.stream;
    g_link.port = w.port;
    send_stream_select();
}

void beginhostmode(bool kam_in_host) {
    const StreamWindow& cmd = g_wt.w[CMDWIN];
    if (cmd.has(wflag::QSO_OPEN) && confirm_open_qso_logs() != 1) return;
    if (!kam_in_host) {
        send_line("intface host");
        send_line("reset");
        await_host_answer();
    }
    g_link.host_mode = true;
    g_link.command = true;
    qso_mode_changed();
    clear_qso_entry(CMDWIN);
    set_window_stream(CMDWIN, g_link.port, g_link.stream);
    open_host_windows();
    select_window(CMDWIN);
    morse("....");
}

void take_in_host_received() {
    // Bounded: a KAM that never stops sending cannot hold the program here.
    for (int round = 0; round < TAKE_IN_ROUNDS; ++round) {
        for (int entry; (entry = port_get(Port)) != -1;) {
            if (g_link.analyzer_win != 0) analyzer_show(entry, Direction::dce);
            host_receive(static_cast<uint8_t>(entry & 0xFF));
        }
        if (!tnc_take_received()) break;
    }
}

int endhostmode() {
    bool qso_open = false, connected = false;
    for (int n = g_wt.highest; n >= 0; --n) {
        qso_open = qso_open || g_wt.w[n].has(wflag::QSO_OPEN);
        connected = connected || g_wt.w[n].has(wflag::CONNECTED);
    }
    if (qso_open && confirm_open_qso_logs() != 1) return 2;
    if (connected && confirm_drop_connects() != 1) return 1;

    // What came while the questions were up is shown and logged before the windows go.
    take_in_host_received();
    send_special(special::QUIT);
    stop_awaiting_host_answer();
    g_link.host_mode = false;
    qso_mode_changed();
    if (priority_exists()) close_priority_window();
    if (xmitecho_exists()) close_xmitecho_window();
    if (g_wt.current != CMDWIN)
        select_window(CMDWIN);
    else
        initbar(CMDWIN);

    close_stream_windows();
    morse("-.");
    return 0;
}
