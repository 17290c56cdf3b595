// The window table: one StreamWindow record and one screen window per window number
// (0 the command window, 1 the monitor, 2-55 stream windows and the analyzer), the
// fixed screen layout (status bar pieces and the input line), and opening,
// selecting, stepping through and deleting windows. The table itself (g_wt) is
// core's record; these operations are the only ones that write it.
#pragma once
#include <cstdint>
#include <string_view>

#include "core/windows.h"
#include "platform/dos/textfile.h"
#include "platform/kit/kit.h"

struct MenuColors;

// Where the fixed pieces of the screen fall on a screen of cols x rows (80x24 and up):
// the window area above the status bar, the status bar's three parts, the input line
// at the bottom, and how far a piece centred on the 80x25 screen moves to stay centred.
struct ScreenLayout {
    int cols = 80, rows = 25;
    int area_row2 = 19;               // the window area: rows 0 to area_row2, every column
    int status_row = 20;
    int port_col1 = 0, port_col2 = 21; // the status bar: port label, mode label, clock
    int mode_col1 = 22, mode_col2 = 56;
    int clock_col1 = 57, clock_col2 = 79;
    int input_row1 = 21, input_row2 = 24;
    int centre_dx = 0, centre_dy = 0;
};
ScreenLayout screen_layout(int cols, int rows);
// The layout of the kit's screen as it is now.
ScreenLayout screen_layout();
// Move the corners of a piece placed on the 80x25 screen so that it stays centred on
// the screen as it is now.
void centre_on_screen(int& col1, int& row1, int& col2, int& row2);
// Define a window placed on the 80x25 screen (a full-screen form, a dialog) centred on
// the screen as it is now, as wn_define does.
KitWindow* define_centred(int col1, int row1, int col2, int row2, Border border, uint8_t attr,
                          uint8_t border_attr);
// Lay every window of the display out again for the screen's size now: the windows'
// text wrapped again at the new width, the status bar and the input line at the
// bottom, the priority and transmit-echo windows across the top (the kit's layout
// hook, with the windows above it).
void relayout_display();

// What the window operations need from the floors above them, installed by app at
// start-up. A hook left unset does nothing (a question agrees, a key wait reads the
// kit's keyboard).
struct WindowHooks {
    // Wait for a key running the clock: the main loop's key read.
    int (*wait_key)() = nullptr;
    // A window became the current one: the link follows it (the stream-select frame).
    void (*selected)(int n) = nullptr;
    // No screen window could be made for a new window: the too-many-windows notice.
    void (*too_many_windows)() = nullptr;
    // Close window n's log file with its closing stamp.
    void (*close_log)(int n) = nullptr;
    // The open-QSO-logs warning before a window goes; 1 when the user goes on.
    int (*confirm_open_qso_logs)() = nullptr;
};
void set_window_hooks(const WindowHooks& hooks);

// Wait for a key running the clock; the first console code.
int wait_key();
// Wait for a key with the clock running; an extended key is read whole (0 is returned
// and its scan code stored), so that no half of it is left for the main loop.
int popup_key(int* scan = nullptr);
// A bordered pop-up in POPUPFG on POPUPBG at its outer corners on the 80x25 screen,
// centred on a larger one as it is there, cleared and shown; nullptr when the kit has
// no room for it. Corners beyond the screen's edges are moved onto the screen (a
// pop-up wider than the screen is cut to it).
KitWindow* popup_open(int col1, int row1, int col2, int row2);
// The same in another attribute (the entry forms' colours).
KitWindow* popup_open(int col1, int row1, int col2, int row2, uint8_t attr);
// A pop-up that keeps its place counted from the screen's top left.
KitWindow* popup_open_at(int col1, int row1, int col2, int row2, uint8_t attr);
// Clear and close a pop-up (nothing happens for nullptr).
void popup_close(KitWindow* w);
// The colours of a menu in force: its text, border, highlighted item and hot-key letters.
MenuColors menu_colors();
// Who a window is opened for: the user (a key) or the remote end (a frame from the KAM).
enum class WindowAsker : uint8_t { user, remote };
// The too-many-windows notice, for a window the kit had no room for. Frames for stream
// after stream that find no window would show it again and again: after one, frames
// stay without it for five seconds. A window the user asked for is told every time.
void too_many_windows_notice(WindowAsker asker);
constexpr uint64_t TOO_MANY_QUIET_MS = 5000;
// Everything of the display back to its start (tests): the window table with the
// windows' scrollback, the clock's memory, the analyzer and the overlay windows; the
// hooks stay.
void reset_display();

// Reset the table to its start (tests): every record cleared and its scrollback
// released; the screen windows are closed when the kit is active (call it before
// kit_end, or after kit_end when the kit's windows are gone anyway).
void reset_window_table();
int setupwin();
int open_window(int n, WindowAsker asker = WindowAsker::user);
int select_window(int n);
void next_window();
void prev_window();
int delete_window();
// Close every stream window (1 to highest): its log, its screen window and its
// scrollback go, its connect state is forgotten, the analyzer counts as closed, and
// only the command window is left.
void close_stream_windows();
// Close the command window (its log, its screen window, its scrollback) and the
// fixed pieces of the layout (status bar and input line): the program is ending.
void close_command_window();
// Empty window n's QSO entry and clear its QSO-open flag.
void clear_qso_entry(int n);
// Window n's QSO entry takes the fields of a record; its QSO-open flag.
void set_qso_entry(int n, const QsoRecord& entry);
void set_qso_open(int n, bool on);
// Window n's PACLEN byte (0 means 78).
void set_paclen(int n, uint8_t paclen);
// Bind window n to a port and stream.
void set_window_stream(int n, uint8_t port, uint8_t stream);
// Window n's connected flag, and its callsign (cut to 19 characters).
void set_connected(int n, bool on);
void set_callsign(int n, std::string_view call);
// The windows of host mode at its start: the monitor window opened next to the
// command window, no free-number hint.
void open_host_windows();
// The lowest window 1..highest with this port and stream, or 0; never the analyzer.
int find_stream_window(uint8_t port, uint8_t stream);
// The number of a newly opened window for the pair, or 0 when none is free.
int open_stream_window(uint8_t port, uint8_t stream, WindowAsker asker = WindowAsker::user);
// Turn window n's logging flag on (the log speaker mark back to nobody) or off.
void set_window_logging(int n, bool on);
// Hand out a window number as a new stream window gets one: the free-number hint
// (the next free number becoming the hint) or the highest number in use + 1; 0 when
// every number is in use.
int take_window_number();
// The screen colours of window n (MAIN, MON or STREAM).
uint8_t window_attr(int n);
