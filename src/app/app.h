// Start-up and shutdown, and the main loop: the program-wide flags, the trace pause,
// the title screen, the break handler, the exit path, and iowatch with its key
// dispatch table. The module's state is the one record g_app.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// wait_key, the display's (the window table's hook runs main_loop_key).
#include "display/windows.h"

struct KitWindow;
struct DosDateTime;

// The program's exit statuses.
constexpr int EXIT_LEFT = 0;    // ALT-X; --help and --version answered
constexpr int EXIT_FAILED = 1;  // start-up cannot go on: the line cannot be opened, the
                                // terminal cannot show the screen, ESC in a start-up wait
constexpr int EXIT_USAGE = 2;   // a wrong command line (an unknown option, a second line)
constexpr int EXIT_SIGNAL = 128; // plus the number of the signal that ended the program
                                 // (SIGHUP too for a terminal that went away)

// The fastest line the command line takes, in bits per second.
constexpr int32_t MAX_LINE_SPEED = 115200;

struct AppState {
    bool debug_trace = false;   // -d
    bool startup_host = false;  // -h or STARTHOST; cleared once start-up is over
    std::string line;           // the line named on the command line, "" for none
    int32_t line_speed = 0;     // -b or --speed, 0 for none
    bool leave_in_host = false; // ENDHOST, or 'h' at the exit question
    bool kit_in_charge = false; // the window kit owns the screen
    bool port_open = false;     // the TNC port was opened and is not closed yet
    bool connect_given_up = false; // ESC while start-up waited for a network KAM
    KitWindow* background = nullptr; // the full-screen black window under everything
    bool idle_installed = false; // updateclock is the kit's idle function
    KitWindow* device_popup = nullptr; // says the KAM's device went away, while it is up
    // The main loop sleeps when it has nothing to do (until a key, a received byte or
    // the next second); tests turn that off so that a turn never waits.
    bool idle_sleep = true;
    // Received bytes handled in a row without looking at the keyboard, the clock and
    // the screen (they are looked at once the receive queue is empty, or every
    // RX_BURST bytes).
    int rx_burst = 0;
    int rx_bursts_undrawn = 0; // bursts since the screen was last looked at
    // Received text is on the screen but not yet drawn (its refresh is coalesced);
    // other changes found idle (the clock) are drawn at once.
    bool rx_undrawn = false;
    // A handed-over flood was just taken: what it brings is drawn at once (the takes
    // themselves pace the flood's drawing).
    bool rx_taken = false;
    // Keys that wait while more than half the transmit queue waits to be sent: one that
    // would add to the queue, and the keys typed after it that must follow it (an
    // extended key as 0 and its scan code), in the order typed.
    std::deque<int> held_keys;
};
extern AppState g_app;

// Back to the state at program start (tests).
void reset_app_state();

// Program entry: runs start-up and then the main loop; returns the exit status when the
// program ends (EXIT_LEFT and the others above).
int quorrel_main(int argc, char** argv);
// The command line into g_app (switches, the line and its speed): -1 when start-up
// goes on; else the exit status, with the text for standard output (--help, --version)
// or for standard error (what is wrong, with the usage). Switches may come before or
// after the line; "--" ends them.
int read_command_line(int argc, char** argv, std::string& out, std::string& err);
// Whether this program is the one in a CMake build directory (an installed copy is not),
// and that build's source directory (empty when it is not known).
bool runs_from_build_tree();
std::string build_tree_source_dir();
// quorrel --adif [--utc] QSOLOG [OUT.adi]: whether the arguments ask for it, and the conversion
// with its exit status (0 every entry converted whole, 1 some not whole, told on standard
// error, 2 no QSO log or nothing written).
bool is_adif_command(int argc, char** argv);
int adif_command(int argc, char** argv);
// True when the version advisory is due on this date (ignore.ver aside).
bool advisory_due(int year, int month);
// True when the advisory is to be shown now: due by the PC's date and no ignore.ver.
bool advisory_needed();
// The advisory's lines, the last one the key prompt.
const std::vector<std::string>& advisory_lines();
// Show the trace text and wait for a key (only called while the debug trace is on).
void trace_pause(const std::string& text);
// trace_pause when the debug trace flag is on.
void trace(const std::string& text);
// Outer columns of the trace pop-up for a text: first and last.
void trace_popup_columns(const std::string& text, int& col1, int& col2);
// Open the trace pop-up with its two texts (trace_pause then waits and closes it).
KitWindow* trace_popup_show(const std::string& text);
// The title screen's lines (logo rows as CP437 block characters), each 71 wide.
const std::vector<std::string>& title_screen_lines();
// Open the title screen's window with its lines (title_screen then waits and closes it).
KitWindow* title_screen_show();
// Show the title screen until a key is pressed.
void title_screen();
// Ctrl-Break: queue a Ctrl-C for the KAM, whatever the mode.
void break_handler();
// ALT-X: returns only when the user stops the exit.
void exit_program();
// ALT-X's steps up to the end of the process: false when the user stopped the exit,
// true when everything is closed, the 73 played, and the process is to end.
bool exit_sequence();
// 0 when the transmit queue was or became empty, 1 on ESC (or SIGHUP, SIGTERM).
int wait_transmit_drain();
// Wait while queued bytes still leave for the KAM: true once all are out; false when
// output stood still for stall_ms, or limit_ms passed in all.
bool output_settles(int stall_ms, int limit_ms);
// End the process in order (logs closed, port closed, terminal restored), with a
// status and, for an ending that is not the user's choice, the reason told on the
// terminal once it is given back.
[[noreturn]] void end_program(int code, const std::string& reason = {});
// The end asked for by a signal (SIGHUP, SIGTERM, ...): EXIT_SIGNAL plus its number.
[[noreturn]] void end_on_signal();
// end_on_signal when a signal has asked for the end.
void end_if_signalled();
// Install what the platform calls on the program's behalf: the console's key
// translator (the kit's) and the speaker's screen update before each sound.
void install_platform_hooks();
// A key on the plain console (before or after the kit owns the screen): its first code,
// an extended key taken whole (0, its scan code read with it); ends the program in
// order when SIGHUP or SIGTERM arrives meanwhile.
int plain_key();
// Wait at start-up until the KAM raises CTS; ESC gives up (the port closed, exit code
// 1), other keys are ignored.
void cts_wait();

// Take in what the KAM has sent so far (the receive queue and what the line holds),
// shown and logged as the main loop would.
void take_in_received();
// One turn of the main loop; the loop itself never returns.
void iowatch_turn();
[[noreturn]] void iowatch();
// Run the command of an extended key's scan code (the dispatch table).
void dispatch_extended(int scan_code);

// How a command stands to the transmit queue while it is more than half full: one that
// adds to the queue waits for room; one that only shows or asks something runs at once,
// even ahead of keys that wait; any other runs at once unless keys wait before it.
enum class KeyKind { in_order, aside, queues };

// One row of the dispatch table: a range of scan codes and its command.
struct KeyCommand {
    int first_scan;
    int last_scan;
    const char* keys;       // the key or keys as the help pages name them ("ALT-B", "F2-F10")
    const char* what;       // the command, for readers and tests
    void (*run)(int scan);
    const char* handler;    // the code that run calls, as written in the table
    KeyKind kind = KeyKind::in_order;
};
// A row's run and handler: a call made for every key of the row, or a function given
// the scan code; the handler's name is the text of the code itself.
#define KEY_CALLS(call) [](int) { call; }, #call
#define KEY_PASSES(function) function, #function
// The three dispatch tables: keys of both modes (tried first), of host mode, of normal mode.
enum class KeyTable { common, host, normal };
struct KeyTableRows {
    const KeyCommand* rows;
    size_t count;
};
KeyTableRows key_table(KeyTable table);
// How an extended key stands to the transmit queue in a mode (a key bound to nothing
// only beeps: in order).
KeyKind extended_key_kind(int scan_code, bool host_mode);
// The row that an extended key runs in a mode; nullptr when it only beeps.
const KeyCommand* find_key_command(int scan_code, bool host_mode);
// The function-key group and number (1-10) of a scan code; false when it is none.
bool function_key_of(int scan_code, int& group, int& key);

// Wait for a key running the clock; the first console code (the window table's key
// wait, installed by install_hooks).
int main_loop_key();
// Install what the lower floors call upward: the window table's hooks (key wait,
// link follows the selection, too-many-windows notice, log closing, open-QSO
// warning), the simulated KAM's line factory and, with -d, the TNC port's trace.
void install_hooks();
// HOME in host mode: to the command window, which takes over the stream just left.
void go_command_window();
// ALT-Y: set the KAM's clock from the PC's.
void set_kam_time();
// The ALT-Y line for a moment: "dayt YYMMDDhhmmss".
std::string kam_time_text(const DosDateTime& when);
