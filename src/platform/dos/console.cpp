#include "platform/dos/console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/dos/events.h"
#include "platform/dos/signals.h"

namespace {

// The console's state: the terminal settings in force before the first key read, and
// whether the terminal is now in single-key mode.
struct ConsoleState {
    bool saved = false;
    bool raw = false;
    termios original{};
};

ConsoleState& console_state() {
    static ConsoleState state;
    return state;
}

bool stdin_is_tty() { return isatty(STDIN_FILENO) == 1; }

// Single keys without echo; signals (Ctrl-C) still work, output is unchanged.
void enter_key_mode() {
    ConsoleState& s = console_state();
    if (s.raw || !stdin_is_tty()) return;
    if (!s.saved) {
        if (tcgetattr(STDIN_FILENO, &s.original) != 0) return;
        s.saved = true;
    }
    termios t = s.original;
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0) s.raw = true;
}

// Wait for standard input to become readable; true when it is readable (or at its
// end). Termination signals are looked at by the callers between short waits.
bool wait_readable(int timeout_ms) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    int r = poll(&fd, 1, timeout_ms);
    if (r <= 0) return false;
    return (fd.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// Wait as wait_readable does, in short steps so that a termination signal ends the
// wait soon.
bool wait_readable_or_end(int timeout_ms) {
    constexpr int STEP_MS = 100;
    for (;;) {
        int step = timeout_ms < STEP_MS ? timeout_ms : STEP_MS;
        if (wait_readable(step)) return true;
        if (signals_termination_requested()) return false;
        timeout_ms -= step;
        if (timeout_ms <= 0) return false;
    }
}

} // namespace

bool console_key_waiting(int timeout_ms) {
    if (signals_termination_requested()) return true;
    if (!stdin_is_tty()) {
        // Nobody types here: the wait lasts its time (or until a pipe has a byte), and
        // then a key is there.
        if (timeout_ms > 0) wait_readable_or_end(timeout_ms);
        return true;
    }
    enter_key_mode();
    return wait_readable_or_end(timeout_ms) || signals_termination_requested();
}

int console_getkey() {
    std::fflush(stdout);
    if (!stdin_is_tty()) {
        // Take what a pipe already holds, but never wait for it.
        if (wait_readable(0)) {
            unsigned char c;
            if (read(STDIN_FILENO, &c, 1) == 1) return c;
        }
        return CONSOLE_NO_KEY;
    }
    enter_key_mode();
    for (;;) {
        if (signals_termination_requested()) return CONSOLE_TERMINATE;
        if (!wait_readable_or_end(1000)) continue;
        unsigned char c;
        ssize_t r = read(STDIN_FILENO, &c, 1);
        if (r == 1) return c;
        if (r == 0) return CONSOLE_NO_KEY;
        if (signals_termination_requested()) return CONSOLE_TERMINATE;
    }
}

void console_restore() {
    ConsoleState& s = console_state();
    if (!s.raw) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &s.original);
    s.raw = false;
}

void console_clear() {
    if (isatty(STDOUT_FILENO) != 1) return;
    std::fputs("\x1b[H\x1b[2J", stdout);
    std::fflush(stdout);
}

bool console_is_utf8() {
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* name : names) {
        const char* v = std::getenv(name);
        if (!v || !*v) continue;
        std::string s(v);
        for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
    }
    return false;
}

void console_put_cp437(uint8_t ch) {
    struct Glyph {
        uint8_t cp437;
        const char* utf8;
    };
    static constexpr Glyph GLYPHS[] = {
        {0xB0, "\u2591"}, {0xB1, "\u2592"}, {0xB2, "\u2593"}, {0xDB, "\u2588"},
        {0xDC, "\u2584"}, {0xDD, "\u258C"}, {0xDF, "\u2580"},
    };
    if (ch >= 0x80 && console_is_utf8()) {
        for (const Glyph& g : GLYPHS) {
            if (g.cp437 == ch) {
                std::fputs(g.utf8, stdout);
                return;
            }
        }
        std::fputc('?', stdout);
        return;
    }
    std::fputc(ch, stdout);
}

void console_idle_wait(int timeout_ms) {
    int revents = event_wait_revents(timeout_ms, STDIN_FILENO);
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
        event_unwatch_fd(STDIN_FILENO);
        signals_request_termination();
    }
}
