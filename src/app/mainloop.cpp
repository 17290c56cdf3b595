// The main loop, the key dispatch table, the clock-running key wait and ALT-Y.
#include <cstdio>
#include <iterator>

#include "app/app.h"
#include "core/ascii.h"
#include "core/pace.h"
#include "dialogs/dialogs.h"
#include "display/analyzer.h"
#include "display/output.h"
#include "display/overlay.h"
#include "display/scrollback.h"
#include "display/sink.h"
#include "display/statusbar.h"
#include "display/windows.h"
#include "files/logging.h"
#include "files/xmit.h"
#include "fkeys/fkeys.h"
#include "host/dialogs.h"
#include "host/link.h"
#include "host/receive.h"
#include "host/status.h"
#include "host/typing.h"
#include "platform/dos/clock.h"
#include "platform/dos/console.h"
#include "platform/dos/signals.h"
#include "platform/kit/kit.h"
#include "qso/qso.h"
#include "serial/driver.h"
#include "serial/tnc.h"
#include "shell/shell.h"
#include "sound/sound.h"

namespace {

// Function keys: a range of scan codes, its group and the number of its first key.
struct FunctionKeyRange {
    int first_scan, last_scan, group, first_key;
};
constexpr FunctionKeyRange FUNCTION_KEYS[] = {
    {scan::F2, scan::F10, FKEY_PLAIN, 2}, // F2-F10 (F1 is help)
    {scan::SHIFT_F1, scan::SHIFT_F10, FKEY_SHIFT, 1}, // SHIFT-F1 to SHIFT-F10
    {scan::CTRL_F1, scan::CTRL_F10, FKEY_CTRL, 1},  // CTRL-F1 to CTRL-F10
    {scan::ALT_F1, scan::ALT_F10, FKEY_ALT, 1},   // ALT-F1 to ALT-F10
};

void run_function_key(int scan) {
    int group, key;
    if (function_key_of(scan, group, key)) execute_function_key(group, key);
}

void edit_input_line(int scan) { type_edit_key(scan); }

// Keys of both modes, tried first.
const KeyCommand COMMON_KEYS[] = {
    {scan::ALT_B, scan::ALT_B, "ALT-B", "send brag file", KEY_CALLS(send_brag_file())},
    {scan::ALT_C, scan::ALT_C, "ALT-C", "clear window", KEY_CALLS(clear_current_window())},
    {scan::ALT_E, scan::ALT_E, "ALT-E", "toggle local echo", KEY_CALLS(toggle_local_echo())},
    {scan::ALT_F, scan::ALT_F, "ALT-F", "send macro file", KEY_CALLS(send_command_file(CommandFile::ask))},
    {scan::ALT_G, scan::ALT_G, "ALT-G", "log a QSO", KEY_CALLS(qso_logger())},
    {scan::ALT_I, scan::ALT_I, "ALT-I", "program info", KEY_CALLS(show_info()), KeyKind::aside},
    {scan::ALT_K, scan::ALT_K, "ALT-K", "function-key editor", KEY_CALLS(function_key_menu())},
    {scan::ALT_L, scan::ALT_L, "ALT-L", "toggle logging", KEY_CALLS(toggle_logging())},
    {scan::ALT_M, scan::ALT_M, "ALT-M", "free memory", KEY_CALLS(show_free_memory()), KeyKind::aside},
    {scan::ALT_P, scan::ALT_P, "ALT-P", "port setup", KEY_CALLS(port_setup())},
    {scan::ALT_R, scan::ALT_R, "ALT-R", "run DOS command", KEY_CALLS(prompt_dos_command())},
    {scan::ALT_X, scan::ALT_X, "ALT-X", "exit program", KEY_CALLS(exit_program()), KeyKind::aside},
    {scan::ALT_Y, scan::ALT_Y, "ALT-Y", "set KAM time", KEY_CALLS(set_kam_time()), KeyKind::queues},
    {scan::F1, scan::F1, "F1", "help", KEY_CALLS(show_help()), KeyKind::aside},
    {scan::UP, scan::UP, "UP-ARROW", "scrollback", KEY_CALLS(view_scrollback(g_wt.current)), KeyKind::aside},
    {scan::F2, scan::F10, "F2-F10", "function key", KEY_PASSES(run_function_key), KeyKind::queues},
    {scan::SHIFT_F1, scan::SHIFT_F10, "SHIFT-F1-F10", "function key", KEY_PASSES(run_function_key), KeyKind::queues},
    {scan::CTRL_F1, scan::CTRL_F10, "CTRL-F1-F10", "function key", KEY_PASSES(run_function_key), KeyKind::queues},
    {scan::ALT_F1, scan::ALT_F10, "ALT-F1-F10", "function key", KEY_PASSES(run_function_key), KeyKind::queues},
    {scan::LEFT, scan::LEFT, "LEFT", "input line: left", KEY_PASSES(edit_input_line)},
    {scan::RIGHT, scan::RIGHT, "RIGHT", "input line: right", KEY_PASSES(edit_input_line)},
    {scan::END, scan::END, "END", "input line: to its end", KEY_PASSES(edit_input_line)},
    {scan::DEL, scan::DEL, "DEL", "input line: delete", KEY_PASSES(edit_input_line)},
    {scan::CTRL_LEFT, scan::CTRL_RIGHT, "CTRL-LEFT, CTRL-RIGHT", "input line: word left, right", KEY_PASSES(edit_input_line)},
};

// Keys of host mode only.
const KeyCommand HOST_KEYS[] = {
    {scan::ALT_A, scan::ALT_A, "ALT-A", "open analyzer", KEY_CALLS(open_analyzer())},
    {scan::ALT_D, scan::ALT_D, "ALT-D", "delete window", KEY_CALLS(delete_window())},
    {scan::ALT_H, scan::ALT_H, "ALT-H", "end host mode", KEY_CALLS(endhostmode()), KeyKind::queues},
    {scan::ALT_N, scan::ALT_N, "ALT-N", "change stream", KEY_CALLS(stream_dialog(1))},
    {scan::ALT_S, scan::ALT_S, "ALT-S", "HF specials", KEY_CALLS(specials_menu()), KeyKind::queues},
    {scan::ALT_T, scan::ALT_T, "ALT-T", "change PACLEN", KEY_CALLS(paclen_dialog())},
    {scan::ALT_W, scan::ALT_W, "ALT-W", "add stream window", KEY_CALLS(stream_dialog(0))},
    {scan::ALT_Z, scan::ALT_Z, "ALT-Z", "connect info", KEY_CALLS(connect_info_dialog())},
    {scan::ALT_1, scan::ALT_1, "ALT-1", "activate xmit-echo", KEY_CALLS(open_xmitecho_window())},
    {scan::ALT_2, scan::ALT_2, "ALT-2", "toggle xmit-echo", KEY_CALLS(toggle_xmitecho_window())},
    {scan::ALT_3, scan::ALT_3, "ALT-3", "delete xmit-echo", KEY_CALLS(close_xmitecho_window())},
    {scan::ALT_0, scan::ALT_0, "ALT-0", "delete priority", KEY_CALLS(close_priority_window())},
    {scan::ALT_MINUS, scan::ALT_MINUS, "ALT--", "toggle priority", KEY_CALLS(toggle_priority_window())},
    {scan::ALT_EQUALS, scan::ALT_EQUALS, "ALT-=", "priority follows", KEY_CALLS(set_priority_window())},
    {scan::HOME, scan::HOME, "HOME", "command window", KEY_CALLS(go_command_window())},
    {scan::PGDN, scan::PGDN, "PgDn", "next window", KEY_CALLS(next_window())},
    {scan::PGUP, scan::PGUP, "PgUp", "previous window", KEY_CALLS(prev_window())},
};

// Keys of normal mode only.
const KeyCommand NORMAL_KEYS[] = {
    {scan::ALT_H, scan::ALT_H, "ALT-H", "begin host mode", KEY_CALLS(beginhostmode()), KeyKind::queues},
    {scan::HOME, scan::HOME, "HOME", "input line: to its start", KEY_PASSES(edit_input_line)},
};

template <size_t N>
const KeyCommand* find_in(const KeyCommand (&table)[N], int scan) {
    for (const KeyCommand& k : table)
        if (scan >= k.first_scan && scan <= k.last_scan) return &k;
    return nullptr;
}

// How long the loop rests while more than half the transmit queue waits (nothing wakes
// it when the queue drains): the keyboard and the queue are looked at again after it.
constexpr int ROOM_LOOK_MS = 5;

// Whether a key waits while the transmit queue is more than half full: one that would
// add to the queue, and one that must follow keys that wait already; a command that
// only shows or asks something never waits.
bool key_must_wait(int key, int scan) {
    const KeyKind kind = key != 0 ? (key_ends_line(key) ? KeyKind::queues : KeyKind::in_order)
                                  : extended_key_kind(scan, g_link.host_mode);
    if (kind == KeyKind::aside) return false;
    return kind == KeyKind::queues || !g_app.held_keys.empty();
}

// Keep a key until the transmit queue has room; the port label tells that keys wait.
void hold_key(int key, int scan) {
    g_app.held_keys.push_back(key);
    if (key == 0) g_app.held_keys.push_back(scan);
    show_keys_waiting(true);
}

// The first key that waited, taken now that the queue has room: 0 and its scan code
// for an extended key.
int take_held_key(int& scan) {
    const int key = g_app.held_keys.front();
    g_app.held_keys.pop_front();
    scan = -1;
    if (key == 0 && !g_app.held_keys.empty()) {
        scan = g_app.held_keys.front();
        g_app.held_keys.pop_front();
    }
    if (g_app.held_keys.empty()) show_keys_waiting(false);
    return key;
}

void run_key(int key, int scan) {
    if (key != 0)
        type_key(key);
    else
        dispatch_extended(scan);
}

// SIGHUP or SIGTERM: end in order, without questions.
void check_termination() { end_if_signalled(); }

void close_device_popup() {
    popup_close(g_app.device_popup);
    g_app.device_popup = nullptr;
}

// One entry of the receive queue: to the analyzer, then to the host-mode receiver or
// the command window.
void take_received(int entry) {
    if (g_link.analyzer_win != 0) analyzer_show(entry, Direction::dce);
    uint8_t ch = static_cast<uint8_t>(entry & 0xFF);
    if (g_link.host_mode)
        host_receive(ch);
    else
        sink_normal_byte(ch);
    if (!g_link.host_mode) watch_normal_byte(ch);
}

// The KAM's device: told when it goes away (pop-up and port label) and when it is
// back; windows, logs and typing carry on meanwhile. What came before the loss is taken
// in first; a frame it leaves unfinished is over, so that it never joins what comes
// after.
void watch_device() {
    switch (tnc_watch_link()) {
    case LinkNews::gone:
        for (int entry; (entry = port_get(Port)) != -1;) take_received(entry);
        host_receive_reset();
        show_port_label();
        close_device_popup();
        g_app.device_popup = device_gone_popup(tnc_device_name());
        beep();
        break;
    case LinkNews::back:
        host_receive_reset();
        close_device_popup();
        show_port_label();
        device_back_notice(tnc_device_name());
        break;
    case LinkNews::refused:
        close_device_popup();
        g_app.device_popup = device_gone_popup(tnc_device_name(), g_tnc.retry_reason);
        beep();
        break;
    case LinkNews::none: break;
    }
    if (tnc_watch_cts()) show_port_label();
}

// The checks of a turn that does not go on with a burst. The loop draws the clock's
// second itself: at once when idle, with a flood's next take while it takes one.
void look_around() {
    tick_clock();
    kit_notice_tick();
    watch_device();
    check_host_answer();
    report_log_failures();
}

// Received text waiting in the receive queue, taken in: in host mode in one piece (up to
// a burst), so that a run of text reaches its window at once, else one entry. entry is
// the last one taken (-1: none); true when more waits and the burst goes on.
bool take_waiting(int& entry) {
    if (g_link.host_mode && g_link.analyzer_win == 0) {
        uint8_t bytes[RX_HOST_BURST];
        const int n = port_get_data(Port, bytes, RX_HOST_BURST);
        if (n > 0) {
            host_receive_block(bytes, static_cast<size_t>(n));
            entry = bytes[n - 1];
        }
        return false;
    }
    if ((entry = port_get(Port)) == -1) return false;
    take_received(entry);
    return Port.rx.count.load() > 0 && ++g_app.rx_burst < RX_BURST;
}

// A flood the interrupt thread handed over, taken in here when it is due, so that the
// interrupt thread need not wake for it too; taken before the screen is drawn, so that
// what it brings is drawn now rather than at the next turn of the flood's pace. True
// when it brought text; take_ms is then left as it was, else set to the milliseconds
// until the next take (-1: no flood is handed over).
bool take_flood(int& take_ms) {
    take_ms = tnc_take_due_ms();
    if (take_ms != 0) return false;
    if (tnc_take_received()) {
        g_app.rx_taken = true;
        return true;
    }
    take_ms = -1;
    return false;
}

// How long the idle wait may sleep: until the flood's next take, or else the next second
// of the clock or the coalesced screen refresh; and at most until logged text is due on
// the disk (soon after it is shown) or a notice of the kit's is to go (one whose time is
// up goes now).
int idle_wait_ms(int take_ms) {
    int wait = take_ms;
    if (take_ms < 0) {
        wait = ms_to_next_second() + 1;
        const int due = kit_refresh_due_ms();
        if (due >= 0 && due < wait) wait = due;
    }
    const int due = log_flush_due_ms();
    if (due >= 0 && due < wait) wait = due;
    const int notice_due = kit_notice_tick();
    if (notice_due >= 0 && (wait < 0 || notice_due < wait)) wait = notice_due + 1;
    return wait;
}

// Nothing to take and no key: sleep until a key, a received byte, the next second of the
// clock, the coalesced screen refresh or the write-out of logged text, whichever comes
// first, so that text that trickles in is drawn within a refresh interval but not for
// every byte. A change that is not received text (the clock's second) is drawn now, so
// that it costs no wake-up of its own; while the loop takes a flood, it is drawn with the
// next take instead, at the flood's pace.
void idle() {
    int take_ms;
    if (take_flood(take_ms)) return;
    if (take_ms < 0) {
        kit_refresh(!g_app.rx_undrawn);
        if (kit_refresh_due_ms() < 0) g_app.rx_undrawn = false;
    }
    const int wait = idle_wait_ms(take_ms);
    if (g_app.idle_sleep) console_idle_wait(wait);
}

// After a burst: the screen is brought up to date once what has come is taken in (or,
// while input never stops, every few bursts).
void draw_after_burst() {
    if (Port.rx.count.load() != 0 && ++g_app.rx_bursts_undrawn < RX_BURSTS_UNDRAWN) return;
    g_app.rx_bursts_undrawn = 0;
    kit_refresh(g_app.rx_taken);
    g_app.rx_taken = false;
}

// A key. A notice up (the device gone, the KAM's reset, one of the kit's, which took its
// key already: notice_took) takes the key that closes it, an extended key whole: a
// half-typed line stays as it is and no command runs; one key closes them all. While the
// transmit queue is busy a key that would add to it waits. What a key does is drawn at
// once, flood or not.
void take_key(bool queue_busy, bool notice_took) {
    const bool device_notice = g_app.device_popup != nullptr;
    close_device_popup();
    const bool status_took = close_status_notice();
    if (notice_took || status_took || device_notice) {
        if (!notice_took && kbd_get() == 0) kbd_get();
        kit_refresh(true);
        return;
    }
    const int key = kbd_get();
    const int scan = key == 0 ? kbd_get() : -1;
    if (queue_busy && key_must_wait(key, scan))
        hold_key(key, scan);
    else
        run_key(key, scan);
    kit_refresh(true);
}

} // namespace

void take_in_received() {
    if (g_link.host_mode) {
        take_in_host_received();
        return;
    }
    // Bounded: a KAM that never stops sending cannot hold the program here.
    constexpr int ROUNDS = 64;
    for (int round = 0; round < ROUNDS; ++round) {
        for (int entry; (entry = port_get(Port)) != -1;) take_received(entry);
        if (!tnc_take_received()) break;
    }
}

bool function_key_of(int scan_code, int& group, int& key) {
    for (const FunctionKeyRange& r : FUNCTION_KEYS) {
        if (scan_code >= r.first_scan && scan_code <= r.last_scan) {
            group = r.group;
            key = r.first_key + (scan_code - r.first_scan);
            return true;
        }
    }
    return false;
}

KeyKind extended_key_kind(int scan_code, bool host_mode) {
    const KeyCommand* k = find_key_command(scan_code, host_mode);
    return k ? k->kind : KeyKind::in_order;
}

const KeyCommand* find_key_command(int scan_code, bool host_mode) {
    if (const KeyCommand* k = find_in(COMMON_KEYS, scan_code)) return k;
    return host_mode ? find_in(HOST_KEYS, scan_code) : find_in(NORMAL_KEYS, scan_code);
}

KeyTableRows key_table(KeyTable table) {
    switch (table) {
    case KeyTable::common: return {COMMON_KEYS, std::size(COMMON_KEYS)};
    case KeyTable::host: return {HOST_KEYS, std::size(HOST_KEYS)};
    case KeyTable::normal: return {NORMAL_KEYS, std::size(NORMAL_KEYS)};
    }
    return {nullptr, 0};
}

void dispatch_extended(int scan_code) {
    const KeyCommand* k = find_key_command(scan_code, g_link.host_mode);
    if (k)
        k->run(scan_code);
    else
        beep();
}

void iowatch_turn() {
    signals_dispatch();
    check_termination();
    if (g_app.rx_burst == 0) look_around();
    int entry = -1;
    if (take_waiting(entry)) return; // more waits: the next turn goes on with the burst
    g_app.rx_burst = 0;
    if (entry != -1) g_app.rx_undrawn = true;

    // Keys always work. While more than half the transmit queue waits to be sent, what
    // would add to it waits (with the keys that must follow it); once there is room,
    // the keys that waited go first, in the order typed.
    const bool busy = tnc_queue_busy();
    if (!busy && !g_app.held_keys.empty()) {
        int scan;
        const int key = take_held_key(scan);
        run_key(key, scan);
        kit_refresh(true);
        return;
    }
    if (busy && !kbd_hit()) {
        kit_refresh(false);
        // Nothing wakes the loop when the queue drains, so rest briefly instead of
        // spinning while the KAM takes the bytes.
        if (entry == -1 && g_app.idle_sleep) sleep_ms(ROOM_LOOK_MS);
        return;
    }
    // A notice of the kit's up takes the key that closes it.
    const bool notice_took = kit_notice_take_key();
    if (!notice_took && !kbd_hit()) {
        if (entry == -1)
            idle();
        else
            draw_after_burst();
        return;
    }
    take_key(busy, notice_took);
}

[[noreturn]] void iowatch() {
    for (;;) iowatch_turn();
}

int main_loop_key() {
    // After the kit has given the screen back (the drain wait at exit) keys come from
    // the plain console.
    if (!kit_active()) return plain_key();
    updateclock();
    // kbd_get sleeps until a key, running the idle function (updateclock) meanwhile.
    int key = kbd_get();
    check_termination();
    return key;
}

void go_command_window() {
    if (g_wt.current == CMDWIN) {
        beep();
        return;
    }
    if (g_wt.current != MONWIN && g_wt.current != g_link.analyzer_win)
        set_window_stream(CMDWIN, g_link.port, g_link.stream);
    select_window(CMDWIN);
}

std::string kam_time_text(const DosDateTime& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "dayt %02d%02d%02d%02d%02d%02d", t.year % 100, t.month, t.day,
                  t.hour, t.minute, t.second);
    return buf;
}

void set_kam_time() { send_line(kam_time_text(clock_now())); }
