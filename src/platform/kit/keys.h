// Key translation for terminal backends: what a terminal sends (characters, curses key
// codes, escape sequences) turned into the PC's BIOS key codes: an ASCII code, or 0
// followed by the PC scan code. Pure data and functions, so it is tested without a
// terminal; the ncurses backend feeds it.
//
// Keys a terminal may not deliver, and what to do instead:
// - ALT-letters, ALT-digits, ALT-minus, ALT-equals: the terminal must send ESC before the
//   key ("meta sends escape"; xterm: metaSendsEscape, or its default eightBitInput, which
//   is accepted too in 8-bit locales and in xterm itself, where an accented letter then
//   reads as an ALT key: prefer metaSendsEscape there). Some desktops take ALT-letters
//   for their menus (turn the terminal's menu accelerators off). Typing ESC and then the
//   key very quickly (within about 40 ms) is read as the ALT key.
// - SHIFT-, CTRL- and ALT-F1..F10: xterm-style terminals send them (kf13-kf22, kf25-kf34,
//   kf49-kf58; or CSI 1;2P ... CSI 21;5~ sequences, understood even when terminfo lacks
//   them). Desktops often take some for themselves (ALT-F4 closes the window, ALT-F1/F2
//   open menus, SHIFT-F10 opens a context menu, F10 opens a menu bar, CTRL-ALT-Fn
//   switches consoles): turn those shortcuts off in the terminal's preferences.
// - On the Linux console SHIFT-F1..F10 arrive as F11..F20 and are read as such; CTRL-Fn
//   arrives as the plain Fn and ALT-Fn switches virtual consoles, so neither reaches the
//   program there: use an xterm-style terminal for those function-key groups.
// - Under tmux or screen, the function keys with modifiers need the outer terminal's
//   sequences passed on (tmux: set -g xterm-keys on, the default in recent versions).
// - Ctrl-Break is Ctrl-C (the interrupt signal); Ctrl-Z and Ctrl-\ are ordinary keys.
// - Backspace arrives as 8 whether the terminal sends DEL (0x7F) or BS (0x08).
#pragma once
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

// The keys that have PC scan codes of their own.
enum class NamedKey : uint8_t {
    none,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    up, down, left, right, home, end, pgup, pgdn, ins, del, center, backtab,
};

// Modifier bits, as xterm numbers them (its parameter minus 1).
constexpr uint8_t MOD_SHIFT = 1, MOD_ALT = 2, MOD_CTRL = 4;

// What a curses key code or terminfo capability stands for: a named key with its
// modifiers, or (key == none) an ASCII code.
struct TermKey {
    NamedKey key = NamedKey::none;
    uint8_t mods = 0;
    int ascii = -1;
};

// One input from the terminal: a character (Unicode, or a raw byte in 8-bit locales)
// or a curses key code.
struct TermInput {
    bool keycode;
    int value;
};

// How this terminal sends keys.
struct KeyStyle {
    // F11..F20 are the shifted F1..F10 (the Linux console, rxvt).
    bool console_fkeys = false;
    // ALT sets the high bit of the character (8-bit locales, xterm's eightBitInput);
    // then 0xE1 is ALT-a rather than a typed accented letter.
    bool eight_bit_meta = false;
};

// How a terminal of this TERM name sends keys, in a UTF-8 locale or not.
KeyStyle terminal_key_style(const char* term, bool utf8);

// The PC scan code of a named key with modifiers (0 when it has none).
int named_key_scan(NamedKey key, uint8_t mods);
// The PC scan code of ALT with a typed character (letters either case, digits, '-',
// '='), or 0 when that ALT combination has none.
int alt_char_scan(int ch);
// The key a terminfo key capability ("kf13", "khome", "kLFT5", ...) stands for.
bool capability_key(std::string_view cap, const KeyStyle& style, TermKey& out);
// Every capability name capability_key knows (the backend looks each one up).
std::vector<std::string_view> known_key_capabilities();
// The key an escape sequence stands for; seq starts after the ESC ("[1;2P", "OA",
// "[[A", "[5~"). Returns the number of characters used, 0 when not a known key.
size_t parse_escape_sequence(std::string_view seq, const KeyStyle& style, TermKey& out);

// Curses key codes of this terminal, and what each stands for.
using KeyCodeMap = std::unordered_map<int, TermKey>;

// Translate the inputs at the front of a list into BIOS codes appended to out (none for
// an input that means nothing); returns how many inputs were used (at least 1 when
// count > 0). An ESC followed by more input that arrived with it is a prefix (ALT-key
// or an escape sequence); an ESC alone is the ESC key.
size_t translate_input(const TermInput* in, size_t count, const KeyCodeMap& codes,
                       const KeyStyle& style, std::vector<int>& out);

// Translate what a terminal without curses sent, as bytes, into BIOS codes appended to
// out, as the curses backend translates its input: UTF-8 characters decoded in a UTF-8
// locale (a byte that is no UTF-8 stands for itself), escape sequences and ESC-prefixed
// keys read by this terminal's style (TERM); an ESC at the end is the ESC key. The
// plain console's translator.
void translate_terminal_bytes(std::string_view bytes, bool utf8, std::vector<int>& out);
