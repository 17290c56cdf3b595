// The plain console before the window kit owns the screen and after it has given the
// screen back: keys read from the terminal without waiting for Enter or echo, in the
// kit's scheme (an ASCII code, or 0 and then the PC scan code of an extended key) by
// the translator the program installs (the kit's, so that keys read the same
// everywhere), the key check, clearing the screen and printing CP437 characters. With
// no terminal (a pipe or a file on standard input) every wait ends at once as if a key
// had been pressed, so that nothing waits for a user who is not there.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

// Turns what the terminal sent (bytes; UTF-8 in a UTF-8 locale) into key codes appended
// to codes. What a terminal sends in one go (an escape sequence, a UTF-8 character) is
// handed over whole.
using ConsoleKeyTranslator = void (*)(std::string_view bytes, bool utf8, std::vector<int>& codes);
// Install the key translator (nullptr: each byte is a key code as it is).
void console_set_key_translator(ConsoleKeyTranslator fn);

// Code returned by console_getkey when SIGHUP or SIGTERM asked the program to end.
constexpr int CONSOLE_TERMINATE = -1;
// Code returned when there is no terminal, or at the end of its input.
constexpr int CONSOLE_NO_KEY = 13;

// True when a key code can be read, waiting at most timeout_ms for one; also true when
// a termination signal arrived, and without a terminal (after the timeout, so that a
// loop around it does not spin).
bool console_key_waiting(int timeout_ms = 0);
// Read the next key code (no echo): an ASCII code, or 0 for an extended key, whose scan
// code is the next code returned; CONSOLE_NO_KEY without a terminal or at its end, or
// CONSOLE_TERMINATE when SIGHUP or SIGTERM arrived while waiting.
int console_getkey();
// Read keys from now on as single keys without echo, Enter as CR, those typed ahead
// while the program starts included (on a terminal only).
void console_key_mode();
// Put the terminal back as it was before the first key was read (before the kit takes
// the screen, and on every way out).
void console_restore();
// The pause after another program's output, while it is still on the terminal: drops
// what was typed before it (keys the program left unread), prints text on a line of its
// own below the output, and waits for one key (an extended key is taken whole), the
// terminal put back as it was afterwards. The key's first code, CONSOLE_TERMINATE when
// SIGHUP or SIGTERM ended the wait, or CONSOLE_NO_KEY without a terminal (at once, and
// nothing printed).
int console_pause(std::string_view text);
// Tests: read keys from this descriptor (a pseudo-terminal) instead of standard input,
// -1 for standard input again; forgets the keys and bytes not yet read (the translator
// stays).
void console_use_input(int fd);
// Clear the screen and put the cursor at the top left (on a terminal only).
void console_clear();
// Print a CP437 character: as its Unicode glyph on a UTF-8 terminal, else as the byte.
void console_put_cp437(uint8_t ch);
// True when the locale's character set is UTF-8.
bool console_is_utf8();
// The main loop's sleep while the kit owns the terminal: until a key, a wake-up event
// (a received byte, a signal) or the timeout. A terminal that has hung up asks for the
// orderly end instead of waking the loop again and again.
void console_idle_wait(int timeout_ms);
