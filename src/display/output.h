// Text output into windows: received characters and strings, the local echo of
// typed lines, and the side copies to the scrollback, the log file and the priority
// window.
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
// A line end in window n's log where the receive parser starts a new line on the screen
// by itself (after a status text, a CW speed report), so that the log keeps the lines.
void log_newline(int n);
// A new line that the program starts by itself in window n around a text it shows
// there: on the screen, in the scrollback, in the priority window that follows n and,
// with to_log, in the log (not after win_puts, which has ended the log's line already).
void win_break_line(int n, bool to_log);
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
