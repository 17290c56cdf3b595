// The window kit: a virtual 80x25 text screen of CP437 cells (glyph and attribute,
// background * 16 + foreground), and windows stacked on it. A window has outer
// corners, an optional border, attributes, a title, a cursor and cells of its own;
// the screen is composed from the stack, so closing a window restores what was
// under it. The kit also owns the keyboard (BIOS codes: an ASCII code, or 0 and
// then the PC scan code), the idle function, timed waits, entry fields and menus.
// Two backends show the screen: ncurses on the user's terminal, and a headless
// screen for tests.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

// The flag of a key code that carries a Unicode character (see kbd_get).
constexpr int KEY_UNICODE = 0x40000000;
// The classic screen: the layout every fixed position is counted in.
constexpr int SCREEN_COLS = 80;
constexpr int SCREEN_ROWS = 25;
// The smallest screen the kit draws on a terminal, and the largest it takes (a larger
// terminal shows the screen at its top left).
constexpr int MIN_SCREEN_COLS = 80;
constexpr int MIN_SCREEN_ROWS = 24;
constexpr int MAX_SCREEN_COLS = 512;
constexpr int MAX_SCREEN_ROWS = 256;

enum class Border : uint8_t {
    none,        // the window's cells reach its outer corners
    double_line, // the kit's standard double-line border
    second,      // the kit's second border style (title screen, trace pop-up)
};

struct KitWindow; // owned by the kit; handles stay valid until wn_close

enum class Backend { ncurses, headless };

// Take over the screen with a backend; false when the terminal cannot be used. Starts
// afresh: no windows, no keys queued, no idle function (kit_set_fast_waits stays).
bool kit_init(Backend backend);
// Why the user's terminal cannot take the screen (not a terminal, TERM unset, unknown,
// or a terminal without cursor addressing), as a message naming TERM and what is
// missing; empty when it can. Asked before anything else is set up.
std::string kit_terminal_problem();
// The same for a TERM value (nullptr: unset), on a terminal or not.
std::string kit_terminal_problem_of(const char* term, bool is_terminal);
// The screen's size now: the terminal's (80x24 and up) unless a fixed size is set;
// 80x25 for the headless screen until a test sets another.
int kit_cols();
int kit_rows();
// Keep the screen at this size whatever the terminal's (0, 0: follow the terminal, the
// default); a terminal smaller than it gets the too-small notice. Set before kit_init.
void kit_set_fixed_size(int cols, int rows);
// Headless backend: the screen takes a new size at once, as a resized terminal would
// make it (the layout hook runs). Sizes are held to the minimum and maximum above.
void kit_set_size(int cols, int rows);
// Runs after the screen took a new size, to lay the windows out again.
using LayoutHook = void (*)();
void kit_set_layout_hook(LayoutHook hook);
// Give the screen back (the terminal restored); safe to call more than once.
void kit_end();
bool kit_active();
// True while the kit owns a real terminal (the ncurses backend), not the headless screen.
bool kit_on_terminal();
// Hand the terminal to another program for a while, and take it again afterwards.
void kit_suspend();
void kit_resume();
// Send changed cells to the terminal; without force, when they are due: soon after a
// quiet spell, a few times a second while changes keep coming (a flood).
void kit_refresh(bool force = false);
// Milliseconds until a coalesced refresh of changed cells is due (0: now), or -1 when
// the terminal shows everything already.
int kit_refresh_due_ms();
// Restore the terminal from a crash or fatal signal (async-signal tolerant).
void kit_emergency_restore();

// Define a window by its outer corners (border included); nullptr when no memory.
// It is not shown until wn_show.
KitWindow* wn_define(int col1, int row1, int col2, int row2, Border border, uint8_t attr,
                     uint8_t border_attr);
// Show a window on top of the stack.
void wn_show(KitWindow* w);
// Bring a shown window to the top of the stack.
void wn_raise(KitWindow* w);
// Take a window off the screen and free it; what was under it shows again.
void wn_close(KitWindow* w);
// Fill the window's cells with blanks in its attribute; cursor to the top left.
void wn_clear(KitWindow* w);
void wn_set_attr(KitWindow* w, uint8_t attr);      // attribute of text printed from now on
uint8_t wn_attr(const KitWindow* w);
void wn_set_border_attr(KitWindow* w, uint8_t attr);
void wn_set_title(KitWindow* w, std::string_view title); // centred in the top border
// Interior size and cursor (columns and rows counted from 0 inside the border).
int wn_width(const KitWindow* w);
int wn_height(const KitWindow* w);
int wn_col(const KitWindow* w);
int wn_row(const KitWindow* w);
void wn_goto(KitWindow* w, int col, int row);
// Print one byte as its glyph at the cursor (nothing is interpreted); the cursor moves
// right, continues at column 0 of the next row after the last column, and the window
// scrolls up one row when the cursor would leave the bottom row. That scroll waits: after
// the bottom row's last cell is printed, the window shows its cells unscrolled until the
// next character printed or wn_scroll_up (which then scrolls once for the cursor's move
// and once more for itself), and a wn_goto or wn_clear meanwhile drops it, so filling a
// one-row window or a pop-up's last row keeps what is there. Meanwhile wn_col and wn_row
// give the cursor where the scroll puts it: column 0 of the bottom row.
void wn_putc(KitWindow* w, uint8_t ch);
void wn_puts(KitWindow* w, std::string_view text);
// Print at a position (the cursor ends after the text), or centred on a row.
void wn_puts_at(KitWindow* w, int col, int row, std::string_view text);
void wn_puts_center(KitWindow* w, int row, std::string_view text);
// Write text into cells at a position in the window's current attribute, without
// moving the cursor: clipped at the right edge, never wrapping or scrolling (fixed
// layouts such as a one-row bar, where printing into the last cell would scroll).
void wn_put_cells(KitWindow* w, int col, int row, std::string_view text);
// Go on at column 0 of the next row, scrolling on the bottom row as printing does, with
// the row left marked as going on in the next one: the window's text wraps there, and
// a new width wraps it again (wn_reshape).
void wn_wrap(KitWindow* w);
// Move a window to new outer corners. Its cells keep their places from the top left
// (cut or filled with blanks), the cursor held inside.
void wn_move(KitWindow* w, int col1, int row1, int col2, int row2);
// Move a window that shows a flow of text to new outer corners: its lines (rows joined
// where the text wrapped) are wrapped again at the new width, the latest of them shown
// with the cursor where the text goes on. A line that wrapped by wn_wrap holds
// width - margin cells a row, one that filled whole rows holds width.
// Where a reshape that leaves rows free above a window's text finds the older text:
// `match` is given the window's lines (glyphs, oldest first, trailing blanks cut) and
// says whether the source holds them as its latest lines, with the part of the first
// line that scrolled away (head); `older` then gives line k before the first (0 the
// nearest), false past the oldest. The older text takes the window's attribute.
struct OlderText {
    std::function<bool(const std::vector<std::string>& shown, std::string& head)> match;
    std::function<bool(int k, std::string& text)> older;
};
void wn_reshape(KitWindow* w, int col1, int row1, int col2, int row2, int margin,
                const OlderText* source = nullptr);
// Scroll the window's cells up one row, the new bottom row blank (after a scroll that
// was waiting for the next character, if one was).
void wn_scroll_up(KitWindow* w);
// Read a cell of a window (tests and scrollback capture).
uint8_t wn_char_at(const KitWindow* w, int col, int row);
uint8_t wn_attr_at(const KitWindow* w, int col, int row);
// Recompose and redraw every shown window.
void kit_redraw_all();

// The composed screen (tests read it): glyphs as CP437 bytes, and attributes.
uint8_t screen_char(int col, int row);
uint8_t screen_attr(int col, int row);
std::string screen_row_text(int row);  // kit_cols() CP437 bytes
std::string screen_text();             // kit_rows() rows joined with '\n'
// Headless backend: a row as the user's terminal would show it now, that is as of the
// last forced refresh (a refresh without force is taken as coalesced away).
std::string screen_shown_row_text(int row);
// Hardware cursor: shape 0 underline, 1 block, 2 hidden.
void kit_cursor_shape(int shape);
// Mouse support: while on, a menu takes button-1 clicks on its items (the terminal's
// mouse reporting is switched on only while a menu waits, so text selection works
// elsewhere).
void kit_mouse_on();
void kit_mouse_off();
// True when there is a mouse to click with: the terminal reports clicks (ncurses), or a
// test said so (headless; kit_init starts without one).
bool kit_mouse_present();
void kit_set_headless_mouse(bool present);

// Keyboard (keys a terminal may not deliver, and their alternatives: platform/kit/keys.h).
// kbd_hit does not remove the key; kbd_get waits for one (running the idle
// function) and returns its first code: the ASCII code, or 0 for an extended key, whose
// scan code is the next code returned.
// A typed character that the PC character set lacks comes as KEY_UNICODE with its
// Unicode code point (every other typed character as its CP437 code).
bool kbd_hit();
int kbd_get();
// Drop every key typed and not read yet, those the terminal holds included (a prompt
// that must not take what was typed before it appeared).
void kbd_flush();
// Headless backend: queue key codes as if typed (0 and a scan code for extended keys).
void kbd_push(int code);
void kbd_push_text(std::string_view text);
void kbd_push_ext(int scan);
// Headless backend: how often kbd_get found no key and returned ESC instead of waiting.
int kbd_starved_count();

// Notices: a window shown on top while the program goes on, closed when its time is up
// or by the next key; one key closes every notice that is up. A notice to be read and
// acknowledged takes that key: kbd_hit and kbd_get never deliver it (an extended key
// goes whole). A short word that something was done passes it on: the key still does
// what it does. Keys queued before the notice came are delivered as usual. The window
// is the kit's from then on. ticks 0: only a key closes it. on_key, when set, runs when
// a key closes it.
enum class NoticeKey : uint8_t { taken, passed };
void kit_notice(KitWindow* w, int ticks, NoticeKey key = NoticeKey::taken, void (*on_key)() = nullptr);
bool kit_notice_up();
// A key waiting now closes the notices and is dropped; true when one did.
bool kit_notice_take_key();
// Close the notices whose time is up (the idle function's turn does it too);
// milliseconds until the next one's time is up, or -1 when none waits for its time.
int kit_notice_tick();

// A mouse click (button 1) at a screen position, delivered as the extended key
// scan::MOUSE while a menu runs.
struct KitClick {
    int col;
    int row;
};
// Where the click just read with kbd_get happened.
KitClick kit_last_click();
// Headless backend: queue a click at a screen position (0 and scan::MOUSE).
void kbd_push_click(int col, int row);

// Let the hardware cursor show this window's cursor (nullptr: the cursor of the window
// last printed to or moved in, the default).
void kit_cursor_window(KitWindow* w);

// Scan codes of extended keys.
namespace scan {
constexpr int F1 = 0x3B, F2 = 0x3C, F10 = 0x44;
constexpr int SHIFT_F1 = 0x54, SHIFT_F10 = 0x5D, CTRL_F1 = 0x5E, CTRL_F10 = 0x67;
constexpr int ALT_F1 = 0x68, ALT_F10 = 0x71;
constexpr int HOME = 0x47, UP = 0x48, PGUP = 0x49, LEFT = 0x4B, RIGHT = 0x4D;
constexpr int END = 0x4F, DOWN = 0x50, PGDN = 0x51, INS = 0x52, DEL = 0x53;
constexpr int CTRL_LEFT = 0x73, CTRL_RIGHT = 0x74;
constexpr int TAB_BACK = 0x0F;
// ALT and a letter: the scan code of the letter's key.
constexpr int ALT_Q = 0x10, ALT_W = 0x11, ALT_E = 0x12, ALT_R = 0x13, ALT_T = 0x14;
constexpr int ALT_Y = 0x15, ALT_U = 0x16, ALT_I = 0x17, ALT_O = 0x18, ALT_P = 0x19;
constexpr int ALT_A = 0x1E, ALT_S = 0x1F, ALT_D = 0x20, ALT_F = 0x21, ALT_G = 0x22;
constexpr int ALT_H = 0x23, ALT_J = 0x24, ALT_K = 0x25, ALT_L = 0x26;
constexpr int ALT_Z = 0x2C, ALT_X = 0x2D, ALT_C = 0x2E, ALT_V = 0x2F, ALT_B = 0x30;
constexpr int ALT_N = 0x31, ALT_M = 0x32;
// ALT and a key of the top row: 1 to 9, 0, minus, equals.
constexpr int ALT_1 = 0x78, ALT_2 = 0x79, ALT_3 = 0x7A, ALT_9 = 0x80, ALT_0 = 0x81;
constexpr int ALT_MINUS = 0x82, ALT_EQUALS = 0x83;
constexpr int MOUSE = 0xFF; // internal: a mouse click, position in kit_last_click
} // namespace scan

// The idle function runs while the kit waits (key waits, entry fields, timed waits).
using IdleFunction = void (*)();
void kit_set_idle(IdleFunction fn);
void kit_idle();
// Wait a number of PC clock ticks (18.2 a second), running the idle function.
void kit_wait_ticks(int ticks);
// Tests: make timed waits return at once (the idle function still runs once, and once
// as a notice comes up).
void kit_set_fast_waits(bool on);

// Entry fields: pictures, and the key that ended the entry.
enum class Picture : uint8_t { any, digit, lower };
enum class EntryEnd : uint8_t { enter, tab, esc, up, down, pgup, pgdn };
constexpr uint8_t ENTRY_FILL = 0xB1;
// Edit a one-line field of screen_width positions at (col, row) of a window, holding at
// most max_len characters (a longer field scrolls sideways). Starts with text, the cursor
// after it; the first printable key typed replaces that text, unless a cursor or editing
// key came first (EntryOptions). On every ending key but ESC the edited text is stored
// back into text.
EntryEnd wn_entry(KitWindow* w, int col, int row, int screen_width, int max_len, Picture pic,
                  uint8_t attr, std::string& text);

// What a caller's key handler makes of a key before the field sees it.
enum class EntryKey : uint8_t {
    field,    // the field handles the key as usual
    ignore,   // the key is swallowed and nothing changes
    end,      // the entry ends with the given ending; the edited text is kept
    replace,  // the field's text becomes the given text, the cursor goes to its start
              // and editing goes on as if the field had just been entered
    recall,   // the field's text becomes the given text, kept for editing with the
              // cursor at its end (a line called back from a history)
};
// Extra behaviours of an entry field.
struct EntryOptions {
    // The first printable key typed before any cursor or editing key (arrows, Home, End,
    // Ins, Del, Backspace, Ctrl-Y) replaces the text the field was started with: a field
    // that offers a value takes a new one. Off: typing goes in after the text.
    bool first_key_replaces = true;
    // Typing into the last position ends the entry as Enter does.
    bool end_when_full = false;
    // What the free positions show.
    uint8_t fill = ENTRY_FILL;
    // Sees every key first: code is the ASCII code, or 0 with scan the scan code, and text
    // the field's text as it stands. For EntryKey::end it sets end; for EntryKey::replace
    // and EntryKey::recall it sets text (cut to max_len).
    EntryKey (*on_key)(void* ctx, int code, int scan, std::string& text, EntryEnd& end) = nullptr;
    void* ctx = nullptr;
    // The character set of the text: CP437, a byte a position (the default), or UTF-8
    // (file names), a character a position, shown as its glyph or a stand-in.
    LineCharset charset = LineCharset::cp437;
    // Tab completes a file name from its folder instead of ending the entry; a second
    // Tab in a row lists the names that fit in the window's rows below the field.
    bool complete_file_names = false;
};
EntryEnd wn_entry(KitWindow* w, int col, int row, int screen_width, int max_len, Picture pic,
                  uint8_t attr, std::string& text, const EntryOptions& options);

// A file-name field: UTF-8, Tab completes the name from its folder.
EntryEnd wn_file_entry(KitWindow* w, int col, int row, int screen_width, int max_len, uint8_t attr,
                       std::string& name);

// Vertical pop-up menus: each item has a hot-key letter, shown in its own colours at
// its first occurrence in the text.
struct MenuItem {
    std::string text;
    char hotkey;
    int hotkey_at = -1; // where in the text the letter is drawn; -1: its first occurrence
};
struct MenuColors {
    uint8_t text;      // item text
    uint8_t border;    // border
    uint8_t selected;  // the highlighted item
    uint8_t hotkey;    // the hot-key letter
};
// Show a menu with its top left outer corner at (col, row); returns the chosen index,
// or -1 on ESC. Up, Down, Home, End, Enter, the hot-key letters and mouse clicks pick.
// The menu is as wide as its longest text needs, or outer_width columns when given.
int kit_menu(int col, int row, const std::vector<MenuItem>& items, const MenuColors& colors,
             int start, std::string_view title = {}, int outer_width = 0);
