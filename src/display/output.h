// Text output into one window: received characters and strings, the local echo of
// typed lines, and the line ends the program makes, each kept in step on the screen,
// in the scrollback, the log file and the priority window. Which windows received text
// goes to is the sink's (display/sink.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

struct KitWindow;

void win_newline(KitWindow* w);
// A received byte in window n: shown (in the line's character set, CHARSET), kept in the
// scrollback and the priority window, and logged as it came.
void win_putc(int n, uint8_t c);
// A run of received characters that are neither CR, LF nor NUL, shown, kept and logged
// as win_putc would one by one: cut where the window's lines wrap, one piece a row.
void win_put_text(int n, const uint8_t* text, size_t len);
void win_puts(int n, std::string_view s);
// Where a line end that the program makes goes: a window's screen, its scrollback, its
// log and the priority window when that follows it.
namespace outlet {
constexpr uint8_t SCREEN = 1, SCROLLBACK = 2, LOG = 4, PRIORITY = 8;
constexpr uint8_t ALL = SCREEN | SCROLLBACK | LOG | PRIORITY;
} // namespace outlet
// A new line that the program starts by itself in window n (around a text it shows
// there, after a frame), in the outlets named.
void win_break_line(int n, uint8_t outlets);
void local_echo(std::string_view s);
// Forget the UTF-8 characters that wait for their other bytes (tests, host mode's end).
void reset_output();
// ALT-C: blank the current window on screen, cursor home.
void clear_current_window();

// Where the text of a window whose logging flag is on goes: the log files' writer,
// installed at start-up (until then logged text goes nowhere). Text comes in whole
// records, with '\n' for a line end.
using LogWriter = void (*)(int n, std::string_view text);
void set_log_writer(LogWriter writer);
// Hand text for window n's log to the writer.
void log_text(int n, std::string_view text);
