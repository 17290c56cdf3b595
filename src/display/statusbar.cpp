#include "display/statusbar.h"

#include <cstdio>

#include "core/config.h"
#include "core/text.h"
#include "display/windows.h"
#include "core/link.h"
#include "platform/dos/clock.h"
#include "platform/kit/kit.h"
#include "serial/tnc.h"

ClockState g_clock;

namespace {

IdleHook g_idle_hook = nullptr;

constexpr const char* MONTH_NAMES[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Highest speed at which the port label still names the 8N1 line settings.
constexpr long PORT_LABEL_8N1_MAX = 9600;

// The port text of a window: "VHF/B", "HF/0", or "[V]HF/?" for an unknown port.
std::string port_text(const StreamWindow& w) {
    std::string label = stream_label(w.port, w.stream);
    return label.empty() ? "[V]HF/?" : label;
}

} // namespace

std::string port_label_text() {
    char buf[48];
    long speed = g_config.portspeed;
    if (tnc_device_gone())
        std::snprintf(buf, sizeof buf, "F1=HELP COM%d GONE", g_config.commport);
    else if (g_clock.keys_waiting)
        std::snprintf(buf, sizeof buf, "F1=HELP COM%d KEYS WAIT", g_config.commport);
    else if (equal_nocase(tnc_device_name(), "sim"))
        std::snprintf(buf, sizeof buf, "F1=HELP COM%d SIM", g_config.commport);
    else if (tnc_cts_held())
        std::snprintf(buf, sizeof buf, "F1=HELP COM%d CTS LOW", g_config.commport);
    else if (speed <= PORT_LABEL_8N1_MAX)
        std::snprintf(buf, sizeof buf, "F1=HELP COM%d %ld 8N1", g_config.commport, speed);
    else
        std::snprintf(buf, sizeof buf, "F1=HELP COM%d %ld", g_config.commport, speed);
    return buf;
}

void show_keys_waiting(bool waiting) {
    if (g_clock.keys_waiting == waiting) return;
    g_clock.keys_waiting = waiting;
    show_port_label();
}

void show_port_label() {
    KitWindow* w = g_wt.port_label;
    if (!w) return;
    wn_clear(w);
    wn_puts_at(w, 0, 0, port_label_text());
}

std::string mode_label_text(int n) {
    if (n < 0 || n >= WINDOW_COUNT) n = CMDWIN;
    const StreamWindow& w = g_wt.w[n];
    bool host = g_link.host_mode;
    if (n == CMDWIN && !host) return " NORMAL MODE ";
    if (n != CMDWIN && n == g_link.analyzer_win) return " PROTOCOL ANALYZER ";
    if (!host) return " ????? ";
    if (n == CMDWIN) return " HOST CMD:  " + port_text(w) + " ";
    if (n == MONWIN) return " HOST MONITOR ";
    if (w.has(wflag::CONNECTED)) {
        if (w.callsign[0]) return " " + port_text(w) + " (" + std::string(w.callsign) + ")";
        return " " + port_text(w) + " (CONNECTED)";
    }
    return " " + port_text(w) + " ";
}

void initbar(int n) {
    KitWindow* w = g_wt.mode_label;
    if (!w) return;
    std::string text = mode_label_text(n);
    int col = (wn_width(w) - static_cast<int>(text.size())) / 2;
    if (col < 0) col = 0;
    wn_clear(w);
    wn_puts_at(w, col, 0, text);
}

std::string time_text(const DosDateTime& t) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return buf;
}

std::string date_text(const DosDateTime& t) {
    char buf[24];
    int m = (t.month >= 1 && t.month <= 12) ? t.month - 1 : 0;
    std::snprintf(buf, sizeof buf, "%02d %s %04d", t.day, MONTH_NAMES[m], t.year);
    return buf;
}

std::string time_text() { return time_text(clock_now()); }

std::string date_text() { return date_text(clock_now()); }

void set_idle_hook(IdleHook hook) { g_idle_hook = hook; }

bool tick_clock() {
    if (g_idle_hook) g_idle_hook();
    DosDateTime now = clock_now();
    if (now.second == g_clock.last_second) return false;
    KitWindow* w = g_wt.clock;
    if (!w) return false;
    if (now.hour != g_clock.last_hour) {
        wn_clear(w);
        g_clock.last_hour = now.hour;
        wn_puts_at(w, CLOCK_DATE_COL, 0, date_text(now));
    }
    g_clock.last_second = now.second;
    wn_puts_at(w, CLOCK_TIME_COL, 0, time_text(now));
    return true;
}

void updateclock() {
    if (tick_clock()) kit_refresh();
}

void reset_clock() { g_clock = ClockState{}; }

void redraw_clock() {
    g_clock = ClockState{};
    tick_clock();
}
