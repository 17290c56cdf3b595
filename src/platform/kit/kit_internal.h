// The window kit's state record and the hooks between the kit's core and its
// terminal backend. Only the kit's own sources include this.
#pragma once
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/kit/kit.h"

struct KitWindow {
    int col1 = 0, row1 = 0, col2 = 0, row2 = 0; // outer corners, border included
    Border border = Border::none;
    uint8_t attr = 0x07;        // attribute of text printed from now on
    uint8_t border_attr = 0x07;
    std::string title;
    int width = 0, height = 0;  // interior
    int cur_col = 0, cur_row = 0;
    bool wrap_pending = false;   // the bottom-right cell was printed: scroll before the next
    std::vector<uint16_t> cells; // glyph in the low byte, attribute in the high byte
    // Per row: 0 when the row's text ends there, else how many of its cells the text
    // fills before it goes on in the next row (it wrapped).
    std::vector<uint16_t> wrapped;
    bool shown = false;
    int scrolls = 0;             // rows scrolled up while shown, since the last refresh
};

// Cells first..last of a screen row, all owned by one window (nullptr: none).
struct OwnerRun {
    uint16_t first = 0, last = 0;
    const KitWindow* w = nullptr;
};

// A notice: its window, when its time is up (0: never, only a key closes it), whether
// it takes the key that closes it, and what runs when a key closes it.
struct KitNotice {
    KitWindow* w = nullptr;
    uint64_t until_ms = 0;
    bool takes_key = true;
    void (*on_key)() = nullptr;
};

// Everything the kit keeps; kit_init resets it.
struct KitState {
    bool active = false;
    Backend backend = Backend::headless;
    std::vector<std::unique_ptr<KitWindow>> windows; // every defined window
    std::vector<KitWindow*> stack;                   // shown windows, bottom first
    int cols = SCREEN_COLS, rows = SCREEN_ROWS;      // the screen's size now
    int fixed_cols = 0, fixed_rows = 0;              // kept at this size (0: the terminal's)
    LayoutHook layout = nullptr;                     // lays windows out after a new size
    bool laying_out = false;                         // the layout hook runs
    std::vector<KitWindow*> owner;                   // topmost shown window of each cell, by rows
    // The owners of each row as runs, made again from the owner map after it changes:
    // row r's runs are runs[run_start[r]] up to runs[run_start[r + 1]].
    std::vector<OwnerRun> runs;
    std::vector<uint32_t> run_start;
    bool runs_valid = false;
    bool dirty = true;                               // the screen changed since the last refresh
    uint64_t dirty_at_ms = 0;                        // when it became dirty (monotonic)
    KitWindow* cursor_follow = nullptr;              // last window printed to or moved in
    std::vector<KitWindow*> follow_history;          // earlier ones, latest last
    KitWindow* cursor_pinned = nullptr;              // set by kit_cursor_window
    int cursor_shape = 0;
    bool mouse_wanted = false;
    bool menu_clicks = false;                        // a menu takes mouse clicks now
    bool headless_mouse = false;                     // the headless screen has a mouse
    std::vector<KitNotice> notices;                  // up while the program goes on
    size_t notice_pass = 0;                          // codes queued before the last notice
    std::deque<int> keys;                            // BIOS codes waiting to be read
    std::deque<KitClick> clicks;                     // positions of queued clicks
    KitClick last_click{};
    int starved = 0;
    IdleFunction idle = nullptr;
    bool in_idle = false;
    bool fast_waits = false;
    // Headless backend: what the terminal would show, as of the last forced refresh.
    std::vector<uint16_t> presented;
};

KitState& kit_state();

// Take over a terminal of the given type (nullptr: TERM) on these streams with the
// ncurses backend, as kit_init does on the user's terminal (tests replay its output).
bool kit_init_terminal(const char* term, std::FILE* out, std::FILE* in);

// The screen takes a new size (held to the kit's minimum and maximum): the owner map
// made again for it and the layout hook run; false when the size stays as it was.
bool kit_take_size(int cols, int rows);
// The size a terminal of this size shows the screen at, or false when it is too small.
bool kit_size_for_terminal(int term_cols, int term_rows, int& cols, int& rows);

// Note that the screen changed (and when, if it was up to date until now).
void kit_mark_dirty();
// Forget the windows' scrolls since the last refresh (the backend has used them).
void kit_clear_scrolls();

// The composed cell at a screen position: glyph low byte, attribute high byte.
uint16_t kit_screen_cell(int col, int row);
// A composed row of the screen, as kit_screen_cell gives each of its cells.
void kit_compose_row(int row, uint32_t* out);
// The window whose cursor the hardware cursor shows (nullptr: hidden).
const KitWindow* kit_cursor_owner();
// Screen position of a window's interior origin.
int kit_inner_col(const KitWindow* w);
int kit_inner_row(const KitWindow* w);

// Tell the backend that mouse clicks are wanted or not (menus, kit_mouse_on).
void kit_mouse_changed();

// The ncurses backend.
bool curses_init();
// Whether a terminal type has the cursor addressing the screen needs; false with the
// message when not.
bool curses_term_usable(const char* term, std::string& problem);
// Standard input and output are both a terminal.
bool curses_is_terminal();
// The same on any terminal descriptors, with a terminal type (nullptr: TERM); tests
// let it write into a file to replay what a terminal would show.
bool curses_init_on(const char* term, std::FILE* out, std::FILE* in);
// What the backend has sent to the terminal since it started.
struct CursesStats {
    uint64_t refreshes = 0; // screen updates that had changes to look at
    uint64_t writes = 0;    // write calls (one per update that sent anything)
    uint64_t bytes = 0;
    uint64_t scrolls = 0;   // rows scrolled by the terminal itself (scroll regions used)
};
CursesStats curses_stats();
void curses_end();
void curses_suspend();
void curses_resume();
void curses_refresh(bool force);
int curses_refresh_due_ms();
void curses_full_redraw();
// Read whatever the terminal has sent into the key queue.
void curses_pump_keys();
// Throw away what the terminal has sent and the backend has not turned into keys yet.
void curses_flush_input();
// Sleep until the terminal has input, a wake-up arrives or ms pass.
void curses_wait_input(int ms);
// True once the terminal has hung up.
bool curses_hung_up();
void curses_emergency_restore();
void curses_cursor_changed();
void curses_mouse_changed();
// True when the terminal reports mouse clicks.
bool curses_mouse_present();
