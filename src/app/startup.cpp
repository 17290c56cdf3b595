// Start-up and shutdown: the version advisory, the switches, the start-up order, the
// trace pause, the title screen, the break handler, the exit path and the drain wait.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "core/ascii.h"
#include "app/config.h"
#include "dialogs/dialogs.h"
#include "display/analyzer.h"
#include "display/output.h"
#include "display/overlay.h"
#include "display/scrollback.h"
#include "display/statusbar.h"
#include "display/windows.h"
#include "files/logging.h"
#include "files/xmit.h"
#include "fkeys/fkeys.h"
#include "host/link.h"
#include "kamsim/kamsim.h"
#include "platform/dos/clock.h"
#include "platform/dos/console.h"
#include "platform/dos/signals.h"
#include "platform/dos/textfile.h"
#include "platform/kit/keys.h"
#include "platform/kit/kit.h"
#include "platform/pc/io.h"
#include "platform/pc/net_line.h"
#include "platform/pc/device_access.h"
#include "platform/speaker/speaker.h"
#include "qso/qso.h"
#include "serial/driver.h"
#include "serial/tnc.h"
#include "sound/sound.h"

namespace {

constexpr uint8_t CTS_BIT = 0x10;
constexpr uint8_t DSR_BIT = 0x20;
constexpr const char* TRACE_PROMPT = "press any key to continue....";
constexpr const char* IGNORE_FILE = "ignore.ver";
constexpr int TITLE_WIDTH = 71;

// How long the exit waits quietly for queued bytes before it shows the drain wait.
constexpr int DRAIN_QUIET_MS = 500;
// An end without questions waits while output moves: until it stands still this long,
// and at most this long in all.
constexpr int END_STALL_MS = 1000;
constexpr int END_LIMIT_MS = 10000;
// The longest wait for a network server's first report of the modem lines.
constexpr uint64_t MODEM_REPORT_WAIT_MS = 2000;

// The logo, drawn with '#' full block, 'm' lower half, 'w' upper half and '|' left
// half block: "QUOR" in seven rows and "REL" in five, a blank row between.
constexpr const char* LOGO[] = {
    " m########m      ##        ##    m########m    #########m  ",
    "##w      w##     ##        ##   ##w      w##   ##       w#m",
    "##        ##     ##        ##   ##        ##   ##       m#w",
    "##        ##     ##        ##   ##        ##   #########w  ",
    "##    #m  ##     ##        ##   ##        ##   ##    w#m   ",
    "w#m    w#m#w     w#m      m#w   w#m      m#w   ##      w#m ",
    " ww######w#m      ww######ww     ww######ww    ##        ##",
    "",
    "#######m     ########    ##      ",
    "##    w#|    ##          ##      ",
    "#######w     ######      ##      ",
    "##   w#m     ##          ##      ",
    "##     ##    ########    ########",
};

// The lines under the logo; the first (the version) is shown in the logo's colours.
constexpr const char* TITLE_TEXT[] = {
    "(Version 1.00)",
    "A Host-Mode terminal program for the Kantronics All Mode (KAM)",
    "",
    "Every stream of the VHF and HF ports in a window of its own,",
    "with connect alarms, logging, scrollback and forty function keys.",
    "",
    "F1 shows the commands, ALT-X leaves the program.",
    "",
    "Press any key to begin.....",
};

constexpr uint8_t TITLE_LOGO_ATTR = 0x1E; // yellow on blue
constexpr uint8_t TITLE_TEXT_ATTR = 0x1F; // white on blue
constexpr size_t TITLE_LOGO_LINES = 14;   // the logo rows and the version row

// A CP437 block character for a drawing letter of the logo.
char logo_glyph(char c) {
    switch (c) {
    case '#': return static_cast<char>(0xDB);
    case 'm': return static_cast<char>(0xDC);
    case 'w': return static_cast<char>(0xDF);
    case '|': return static_cast<char>(0xDD);
    default: return ' ';
    }
}

// A text centred in a line of the title's width.
std::string centred(const std::string& text) {
    if (text.size() >= TITLE_WIDTH) return text.substr(0, TITLE_WIDTH);
    size_t left = (TITLE_WIDTH - text.size()) / 2;
    std::string line(left, ' ');
    line += text;
    line.resize(TITLE_WIDTH, ' ');
    return line;
}

// Wait for one key while the kit owns the screen, without the idle function; both
// codes of an extended key are taken, so its scan code is not read as a typed key.
int kit_key_no_idle() {
    kit_refresh(true);
    if (g_app.idle_installed) kit_set_idle(nullptr);
    int key = kbd_get();
    if (key == 0) kbd_get();
    if (g_app.idle_installed) kit_set_idle(updateclock);
    end_if_signalled();
    return key;
}

// A serial server on the network tells its device's modem lines a moment after the
// connection is made: the CTS check waits for that (at most MODEM_REPORT_WAIT_MS), so
// that it reads the device's lines. Keys typed meanwhile wait for the checks after it.
void wait_for_modem_report() {
    uint64_t until = monotonic_ms() + MODEM_REPORT_WAIT_MS;
    while (!tnc_modem_lines_known() && monotonic_ms() < until) {
        signals_dispatch();
        end_if_signalled();
        sleep_ms(10);
    }
}

// A key is waiting on whatever owns the keyboard now.
bool key_waiting() { return kit_active() ? kbd_hit() : console_key_waiting(0); }

void version_advisory() {
    if (!advisory_needed()) return;
    console_clear();
    for (const std::string& line : advisory_lines()) std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    plain_key();
}

// Close a kit window of the window table, if it is there.
void close_kit_window(KitWindow*& w, bool clear) {
    if (!w) return;
    if (clear) wn_clear(w);
    wn_close(w);
    w = nullptr;
}

// On a crash: the console's settings back (the kit restores its own part first), and the
// device's lock file gone.
void crash_restore() {
    console_restore();
    pc_remove_locks();
}

// Print one CP437 character on the plain console.
void put_cp437(uint8_t ch) { console_put_cp437(ch); }

// What the program has drawn, on the terminal now (before a sound holds the program).
void show_screen_now() { kit_refresh(true); }

} // namespace

void install_platform_hooks() {
    console_set_key_translator(translate_terminal_bytes);
    speaker_set_before_sound(show_screen_now);
}

bool advisory_due(int year, int month) { return year > 1993 || (year == 1993 && month >= 9); }

bool advisory_needed() {
    DosDateTime now = clock_now();
    return advisory_due(now.year, now.month) && !tf_exists(IGNORE_FILE);
}

const std::vector<std::string>& advisory_lines() {
    static const std::vector<std::string> lines = {
        "                    *** A NOTE ABOUT THIS VERSION OF QUORREL ***\n",
        "\n",
        "According to this computer's clock, this version of Quorrel is getting old.\n",
        "Newer versions of the program have very likely been released since this\n",
        "one was made.\n",
        "\n",
        "This notice does not affect the way the program works in any way: Quorrel\n",
        "runs exactly as it always has, and you can go on using this version for\n",
        "as long as you like.\n",
        "\n",
        "To learn how to obtain a newer version, look at the program information\n",
        "screen: press ALT-I once the program has started.\n",
        "\n",
        "If you would rather not see this notice again, create a file called\n",
        "\"ignore.ver\" in the current directory; its contents do not matter.\n",
        "\n",
        "Press any key to continue......\n",
    };
    return lines;
}

int plain_key() {
    int key = console_getkey();
    // An extended key is one key: its scan code goes with it.
    if (key == 0 && console_getkey() == CONSOLE_TERMINATE) key = CONSOLE_TERMINATE;
    if (key == CONSOLE_TERMINATE) end_on_signal();
    return key;
}

void cts_wait() {
    wait_for_modem_report();
    if (port_read_msr(Port) & CTS_BIT) return;
    std::fputs("Waiting for CTS to be raised.\n", stdout);
    std::fputs("Press ESC to abort now.\n", stdout);
    std::fflush(stdout);
    const std::string device = tnc_device_name();
    while (!(port_read_msr(Port) & CTS_BIT)) {
        signals_dispatch();
        end_if_signalled();
        // A device that goes away now never raises CTS: nothing is left to wait for.
        if (tnc_watch_link() == LinkNews::gone)
            end_program(EXIT_FAILED, "quorrel: " + device + " went away while Quorrel waited for CTS");
        if (console_key_waiting(20)) {
            int key = plain_key();
            if (key == ESC) {
                close_comm_port();
                g_app.port_open = false;
                end_program(EXIT_FAILED, "quorrel: the wait for CTS was given up");
            }
        }
    }
}

void trace_popup_columns(const std::string& text, int& col1, int& col2) {
    int n = std::max(static_cast<int>(text.size()), 29);
    if (n % 2) ++n;
    int h = n / 2;
    col1 = std::max(38 - h, 0);
    col2 = std::min(42 + h, SCREEN_COLS - 1);
}

void trace_pause(const std::string& text) {
    if (!g_app.kit_in_charge) {
        std::printf("%s\n", text.c_str());
        std::printf("%s\n", TRACE_PROMPT);
        std::fflush(stdout);
        plain_key();
        return;
    }
    KitWindow* w = trace_popup_show(text);
    if (!w) return;
    kit_key_no_idle();
    wn_clear(w);
    wn_close(w);
}

KitWindow* trace_popup_show(const std::string& text) {
    int col1, col2;
    trace_popup_columns(text, col1, col2);
    uint8_t attr = popup_attr();
    KitWindow* w = wn_define(col1, 3, col2, 6, Border::second, attr, attr);
    if (!w) return nullptr;
    wn_show(w);
    wn_clear(w);
    wn_puts_center(w, 0, text);
    wn_puts_center(w, 1, TRACE_PROMPT);
    return w;
}

void trace(const std::string& text) {
    if (g_app.debug_trace) trace_pause(text);
}

const std::vector<std::string>& title_screen_lines() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> v;
        for (const char* row : LOGO) {
            std::string line = centred(row);
            for (char& c : line) c = logo_glyph(c);
            v.push_back(line);
        }
        for (const char* text : TITLE_TEXT) v.push_back(centred(text));
        return v;
    }();
    return lines;
}

KitWindow* title_screen_show() {
    KitWindow* w = define_centred(0, 0, SCREEN_COLS - 1, SCREEN_ROWS - 1, Border::second,
                                  TITLE_TEXT_ATTR, TITLE_TEXT_ATTR);
    if (!w) return nullptr;
    wn_show(w);
    wn_clear(w);
    const std::vector<std::string>& lines = title_screen_lines();
    for (size_t k = 0; k < lines.size(); ++k) {
        wn_set_attr(w, k < TITLE_LOGO_LINES ? TITLE_LOGO_ATTR : TITLE_TEXT_ATTR);
        wn_puts_center(w, static_cast<int>(k) + 1, lines[k]);
    }
    return w;
}

void title_screen() {
    KitWindow* w = title_screen_show();
    if (!w) return;
    kit_key_no_idle();
    wn_set_attr(w, TITLE_TEXT_ATTR);
    wn_clear(w);
    wn_close(w);
}

void break_handler() {
    send_byte(0x03);
    // As on DOS: ignore the signal for a moment, then take it again.
    signals_set_break_handler(nullptr);
    signals_set_break_handler(break_handler);
}

int wait_transmit_drain() {
    unsigned total = Port.tx.count.load();
    if (total == 0) {
        // The UART may still hold the last few bytes: a moment for them, shown nothing.
        output_settles(DRAIN_QUIET_MS, DRAIN_QUIET_MS);
        return 0;
    }
    std::fputs("Press ESC to abort and exit program immediately.....\n", stdout);
    uint8_t msr = port_read_msr(Port);
    bool cts = msr & CTS_BIT, dsr = msr & DSR_BIT;
    if (!cts && dsr) {
        std::fputs("\nWARNING:  CTS IS LOW!\n", stdout);
        std::fputs("(This may be the result of normal flow control....)\n", stdout);
    } else if (cts && !dsr) {
        std::fputs("\nWARNING:  DSR IS LOW!\n", stdout);
    } else if (!cts && !dsr) {
        std::fputs("\nWARNING:  CTS *AND* DSR ARE LOW!\n", stdout);
    }
    std::fputs("Working....  |", stdout);
    for (int i = 0; i < 20; ++i) put_cp437(0xB0);
    std::fputs("|", stdout);
    for (int i = 0; i < 21; ++i) std::fputc('\b', stdout);
    std::fflush(stdout);

    const float step = 5.0f;
    float next = 5.0f;
    do {
        float done = static_cast<float>(total - Port.tx.count.load()) * 100.0f / static_cast<float>(total);
        if (done >= next) {
            put_cp437(0xB2);
            std::fflush(stdout);
            next += step;
        }
        // SIGHUP or SIGTERM: nobody is to be waited for any more.
        if (signals_termination_requested()) return 1;
        if (key_waiting()) {
            if (wait_key() == ESC) return 1;
        }
        // The queue drains at the line's pace; look again shortly rather than spin.
        if (tnc_output_pending() && g_app.idle_sleep) sleep_ms(10);
    } while (tnc_output_pending()); // a device that went away has nothing pending
    return 0;
}

bool output_settles(int stall_ms, int limit_ms) {
    uint64_t start = monotonic_ms();
    uint64_t moved = start;
    unsigned last = Port.tx.count.load();
    while (tnc_output_pending()) {
        uint64_t now = monotonic_ms();
        unsigned count = Port.tx.count.load();
        if (count != last) {
            last = count;
            moved = now;
        }
        if (now - moved >= static_cast<uint64_t>(stall_ms) || now - start >= static_cast<uint64_t>(limit_ms))
            return false;
        sleep_ms(2);
    }
    return true;
}

void exit_program() {
    if (exit_sequence()) end_program(0);
}

namespace {

// The open-QSO-logs warning ahead of an exit; false when the user stays.
bool qso_logs_let_exit() {
    bool qso_open = false;
    for (int n = g_wt.highest; n >= 0; --n)
        if (g_wt.w[n].has(wflag::QSO_OPEN)) qso_open = true;
    return !qso_open || confirm_open_qso_logs();
}

// The KAM stays in host mode: the overlay and stream windows close without telling it.
void close_stream_windows_quietly() {
    if (priority_exists()) close_priority_window();
    if (xmitecho_exists()) close_xmitecho_window();
    close_stream_windows();
}

// The command window with its log and scrollback, the typing window, the status bar
// and the background.
void close_fixed_windows() {
    close_command_window();
    close_kit_window(g_app.background, false);
}

// The kit gives the terminal back to the plain console.
void give_screen_back() {
    kit_mouse_off();
    kit_end();
    g_app.kit_in_charge = false;
}

// The exit file, then every byte queued for the KAM (the last line, FEND 'Q' FEND) out
// on the line before the port closes. What leaves at once is waited for quietly; a line
// that holds it back gets the drain wait with its warning, which ESC ends.
void send_last_bytes() {
    if (!g_config.exitfile.empty()) {
        send_command_file(CommandFile::exit);
        std::fputs("sending final exit commands to TNC....please wait.\n", stdout);
        std::fflush(stdout);
    } else if (output_settles(DRAIN_QUIET_MS, DRAIN_QUIET_MS)) {
        return;
    }
    wait_transmit_drain();
    console_clear();
}

} // namespace

bool exit_sequence() {
    if (!qso_logs_let_exit()) return false;
    if (g_link.host_mode) select_window(CMDWIN);
    // The exit question ('h' there sets the leave-in-host flag).
    if (confirm_exit() != 0) return false;
    // What came while the questions were up is shown and logged before the logs close.
    take_in_received();
    bool leave_in_host = g_app.leave_in_host || g_config.endhost;
    g_app.leave_in_host = leave_in_host;
    // The analyzer's output closes; it is put back if host mode refuses to end.
    uint8_t analyzer = g_link.analyzer_win;
    set_analyzer_window(0);
    if (!leave_in_host && g_link.host_mode) {
        if (endhostmode() != 0) {
            set_analyzer_window(analyzer);
            return false;
        }
    }
    // From here on the process always ends.
    if (leave_in_host) close_stream_windows_quietly();
    close_fixed_windows();
    give_screen_back();
    send_last_bytes();
    close_comm_port();
    g_app.port_open = false;
    morse("--... ...--");
    return true;
}

[[noreturn]] void end_on_signal() {
    const int sig = signals_termination_signal();
    if (sig == 0) end_program(EXIT_SIGNAL + 1, "quorrel: the terminal went away");
    end_program(EXIT_SIGNAL + sig, "quorrel: ended by " + signals_name(sig));
}

void end_if_signalled() {
    if (signals_termination_requested()) end_on_signal();
}

[[noreturn]] void end_program(int code, const std::string& reason) {
    for (int n = 0; n < WINDOW_COUNT; ++n)
        if (g_wt.w[n].has(wflag::LOGGING)) close_log(n);
    if (g_app.port_open) {
        // What the program queued still reaches the KAM while it moves; nobody may be
        // there to answer a question, so a line that holds it back is not waited for.
        output_settles(END_STALL_MS, END_LIMIT_MS);
        close_comm_port();
        g_app.port_open = false;
    }
    kit_end();
    g_app.kit_in_charge = false;
    console_restore();
    print_log_failures();
    sound_shutdown();
    std::fflush(stdout);
    if (!reason.empty()) {
        std::fputs(reason.c_str(), stderr);
        if (reason.back() != '\n') std::fputc('\n', stderr);
    }
    std::exit(code);
}

void install_hooks() {
    WindowHooks hooks;
    hooks.wait_key = main_loop_key;
    hooks.selected = link_follow_window;
    hooks.too_many_windows = too_many_windows;
    hooks.close_log = [](int n) { close_log(n); };
    hooks.confirm_open_qso_logs = confirm_open_qso_logs;
    set_window_hooks(hooks);
    DialogHooks dialog_hooks;
    dialog_hooks.stream_select = send_stream_select;
    set_dialog_hooks(dialog_hooks);
    // Logged text goes to the log files, written out from the idle path soon after.
    set_log_writer(log_write);
    set_idle_hook(flush_logs_when_due);
    pc_set_sim_factory(make_sim_line);
    tnc_set_trace(g_app.debug_trace, trace_pause);
    fkeys_set_hooks({set_kam_time});
    set_xmit_hooks({exit_program});
}

namespace {

// The settings: defaults, then quorrel.cfg; the start-up and exit flags it sets.
void read_settings() {
    trace("About to call setdefaults()");
    setdefaults();
    if (g_config.starthost) g_app.startup_host = true;
    if (g_config.endhost) g_app.leave_in_host = true;
    sound_init();
}

// A terminal that cannot show the screen is told before anything else happens (the
// port is not opened, nothing is asked).
void check_terminal() {
    const std::string problem = kit_terminal_problem();
    if (problem.empty()) return;
    end_program(EXIT_FAILED, problem);
}

// The port to the KAM, or the reason it cannot be had and the end of the program.
// ESC while start-up waits for the connection to a network KAM gives it up; other keys
// wait for the checks after it.
bool connect_given_up() {
    if (!console_key_waiting(0) || plain_key() != ESC) return false;
    g_app.connect_given_up = true;
    return true;
}

// Why the line cannot be opened, as serial terminals say it ("cannot open /dev/ttyS0:
// No such file or directory"), with what would help when it is a matter of permission.
std::string cannot_open_text(const std::string& device, const std::string& reason) {
    if (reason.empty()) return {};
    std::string text = "quorrel: ";
    if (!device.empty() && reason.compare(0, device.size() + 2, device + ": ") == 0) text += "cannot open ";
    text += reason;
    const std::string hint = serial_permission_hint(device);
    if (!hint.empty()) text += "\n" + hint;
    return text;
}

void open_port_or_end() {
    trace("Now about to open comm port");
    std::string error_text;
    const int port = g_config.commport;
    const std::string device = port >= 1 && port <= 4 ? g_config.com_device[port - 1] : std::string();
    const bool dialing = is_net_binding(device);
    if (dialing) {
        std::printf("Connecting to %s ...\n", net_binding_address(device).c_str());
        std::fputs("Press ESC to abort now.\n", stdout);
        std::fflush(stdout);
        net_set_wait_hook(connect_given_up);
    }
    const int result = open_comm_port(g_config.commport, g_config.portspeed, error_text);
    if (dialing) net_set_wait_hook(nullptr);
    if (result < 0 && g_app.connect_given_up)
        end_program(EXIT_FAILED, "quorrel: the connection to " + net_binding_address(device) + " was given up");
    if (result < 0) {
        std::printf("Error opening comm port:  COM%d at %ld bps\n", static_cast<int>(g_config.commport),
                    static_cast<long>(g_config.portspeed));
        std::printf("%s\n\n", error_text.c_str());
        end_program(EXIT_FAILED, cannot_open_text(device, port_open_reason()));
    }
    g_app.port_open = true;
}

// Ctrl-Break from now on sends Ctrl-C to the KAM.
void take_break_signal() {
    trace("Comm port opened ok...proceeding with signal()");
    signals_set_break_handler(nullptr);
    signals_set_break_handler(break_handler);
}

// Whether the UART's FIFO is in use, shown for a second.
void report_fifo() {
    if (Port.fifo_enabled)
        std::fputs("16550 FIFO enabled!\n", stdout);
    else
        std::fputs("16550AN / 16550AFN not detected....FIFO NOT enabled.\n", stdout);
    std::fflush(stdout);
    sleep_ms(1000);
}

// The screen took a new size: the background and every window laid out for it.
void relayout_screen() {
    if (g_app.background) wn_move(g_app.background, 0, 0, kit_cols() - 1, kit_rows() - 1);
    relayout_display();
}

// The window kit takes the terminal, with a black background under everything.
void take_screen() {
    trace("about to setup UltraWin control");
    console_restore();
    kit_set_fixed_size(g_config.screen_cols, g_config.screen_rows);
    kit_set_layout_hook(relayout_screen);
    if (!kit_init(Backend::ncurses)) end_program(EXIT_FAILED, "Quorrel cannot use this terminal for its screen.");
    kit_mouse_on();
    kit_cursor_shape(0);
    g_app.background = wn_define(0, 0, kit_cols() - 1, kit_rows() - 1, Border::none, 0, 0);
    if (g_app.background) {
        wn_clear(g_app.background);
        wn_show(g_app.background);
    }
    g_app.kit_in_charge = true;
}

// The title screen, then the fixed windows and the status bar.
void show_title_and_windows() {
    trace("Screen now under UltraWin's control! (title_screen() next)");
    title_screen();
    trace("Now calling setupwin()");
    setupwin();
    trace("Now calling initbar(CMDWIN)");
    initbar(CMDWIN);
}

// Host mode at start-up (-h or STARTHOST): the KAM is there already.
void begin_startup_host_mode() {
    if (!g_app.startup_host) return;
    trace("Now calling beginhostmode()");
    beginhostmode(true);
    trace("Host Mode now open!");
}

// INITFILE, when one is named.
void send_startup_file() {
    if (g_config.initfile.empty()) return;
    trace("Now transmitting your startup file");
    send_command_file(CommandFile::startup);
    trace("ok, done with startup file");
}

// Stream windows that the startup file's answers opened in start-up host mode go
// again, as ALT-D removes them.
void remove_extra_windows() {
    if (!g_app.startup_host) return;
    for (int n = g_wt.highest; n >= 2; --n) {
        if (!g_wt.w[n].has(wflag::IN_USE)) continue;
        trace("hmmm...extra window created...removing");
        select_window(n);
        delete_window();
    }
}

// The clock runs in every wait from now on; a later ALT-H switches the KAM itself.
void start_clock_and_end_startup_host() {
    trace("now setting idle function to updateclock()");
    kit_set_idle(updateclock);
    g_app.idle_installed = true;
    g_app.startup_host = false;
    g_config.starthost = false;
}

} // namespace

int quorrel_main(int argc, char** argv) {
    if (is_adif_command(argc, argv)) return adif_command(argc, argv);
    std::string answer, complaint;
    int answered = read_command_line(argc, argv, answer, complaint);
    if (answered >= 0) {
        std::fputs(answer.c_str(), stdout);
        std::fputs(complaint.c_str(), stderr);
        return answered;
    }
    signals_install();
    signals_add_crash_hook(crash_restore);
    install_platform_hooks();
    // Keys typed while the program starts wait unechoed, Enter as CR, for the screen.
    console_key_mode();

    check_terminal();
    version_advisory();
    install_hooks();
    read_settings();
    open_port_or_end();
    take_break_signal();
    cts_wait();
    report_fifo();
    take_screen();
    show_title_and_windows();
    begin_startup_host_mode();
    send_startup_file();
    remove_extra_windows();
    start_clock_and_end_startup_host();

    trace("now attempting to load function key defs");
    load_key_file(DEFAULT_KEY_FILE, KeyFileMissing::silent);
    trace("ok, you're on your own now....calling iowatch()");
    iowatch();
}
