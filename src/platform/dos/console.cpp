#include "platform/dos/console.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/dos/events.h"
#include "platform/dos/signals.h"

namespace {

// A terminal sends an escape sequence in one go: an ESC followed this quickly by more
// input is a prefix (an ALT key or a cursor or function key), as the kit reads it.
constexpr int ESCAPE_DELAY_MS = 40;

// The console's state: where keys come from, the terminal settings in force before the
// first key read, whether the terminal is now in single-key mode, and the input on its
// way to becoming key codes.
struct ConsoleState {
    int fd = STDIN_FILENO;
    bool saved = false;
    bool raw = false;
    termios original{};
    bool utf8_known = false;
    bool utf8 = false;
    ConsoleKeyTranslator translate = nullptr;
    std::string bytes;     // read from the terminal, not yet translated
    std::deque<int> codes; // key codes waiting to be read
    bool ended = false;    // the terminal's input is at its end (hung up)
};

ConsoleState& console_state() {
    static ConsoleState state;
    return state;
}

bool input_is_tty() { return isatty(console_state().fd) == 1; }

// Single keys without echo, Enter as CR; signals (Ctrl-C) still work, output is
// unchanged.
void enter_key_mode() {
    ConsoleState& s = console_state();
    if (!s.utf8_known) {
        s.utf8 = console_is_utf8();
        s.utf8_known = true;
    }
    if (s.raw || !input_is_tty()) return;
    if (!s.saved) {
        if (tcgetattr(s.fd, &s.original) != 0) return;
        s.saved = true;
    }
    termios t = s.original;
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(s.fd, TCSANOW, &t) == 0) s.raw = true;
}

// Wait for the console's input to become readable; true when it is readable (or at
// its end). Termination signals are looked at by the callers between short waits.
bool wait_readable(int timeout_ms) {
    pollfd fd{console_state().fd, POLLIN, 0};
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

// Read every byte the terminal has now; notes the end of its input.
void read_available() {
    ConsoleState& s = console_state();
    while (!s.ended && wait_readable(0)) {
        char buf[64];
        ssize_t r = read(s.fd, buf, sizeof buf);
        if (r > 0) {
            s.bytes.append(buf, static_cast<size_t>(r));
            continue;
        }
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        s.ended = true;
    }
}

bool all_of(std::string_view text, const char* allowed) {
    return text.find_first_not_of(allowed) == std::string_view::npos;
}

// True when the bytes end inside something the terminal sends in one go: an escape
// sequence (or an ESC that may start one), or a UTF-8 character.
bool unfinished(std::string_view b, bool utf8) {
    size_t esc = b.rfind('\x1b');
    if (esc != std::string_view::npos) {
        std::string_view tail = b.substr(esc + 1);
        if (tail.empty()) return true;
        if (tail[0] == '[') {
            std::string_view rest = tail.substr(1);
            if (rest.empty() || rest == "[" || all_of(rest, "0123456789;")) return true;
        } else if (tail[0] == 'O' && all_of(tail.substr(1), "0123456789")) {
            return true;
        }
    }
    if (!utf8) return false;
    // A lead byte near the end whose character has not come whole.
    for (size_t back = 1; back <= 3 && back <= b.size(); ++back) {
        auto c = static_cast<uint8_t>(b[b.size() - back]);
        if ((c & 0xC0) == 0x80) continue; // a continuation byte: look further back
        size_t need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        return need > back;
    }
    return false;
}

// Read what the terminal sent and turn it into key codes; an escape sequence or a
// character that is not whole yet is given a moment to arrive.
void take_input() {
    ConsoleState& s = console_state();
    read_available();
    while (!s.ended && unfinished(s.bytes, s.utf8) && wait_readable(ESCAPE_DELAY_MS)) read_available();
    if (s.bytes.empty()) return;
    if (s.translate) {
        std::vector<int> out;
        s.translate(s.bytes, s.utf8, out);
        s.codes.insert(s.codes.end(), out.begin(), out.end());
    } else {
        for (char c : s.bytes) s.codes.push_back(static_cast<uint8_t>(c));
    }
    s.bytes.clear();
}

} // namespace

bool console_key_waiting(int timeout_ms) {
    if (signals_termination_requested()) return true;
    if (!input_is_tty()) {
        // Nobody types here: the wait lasts its time (or until a pipe has a byte), and
        // then a key is there.
        if (timeout_ms > 0) wait_readable_or_end(timeout_ms);
        return true;
    }
    ConsoleState& s = console_state();
    enter_key_mode();
    if (s.codes.empty() && !s.ended && wait_readable_or_end(timeout_ms)) take_input();
    return !s.codes.empty() || s.ended || signals_termination_requested();
}

int console_getkey() {
    std::fflush(stdout);
    ConsoleState& s = console_state();
    if (!input_is_tty()) {
        // Take what a pipe already holds, but never wait for it.
        if (wait_readable(0)) {
            unsigned char c;
            if (read(s.fd, &c, 1) == 1) return c;
        }
        return CONSOLE_NO_KEY;
    }
    enter_key_mode();
    for (;;) {
        if (signals_termination_requested()) return CONSOLE_TERMINATE;
        if (!s.codes.empty()) {
            int code = s.codes.front();
            s.codes.pop_front();
            return code;
        }
        if (s.ended) return CONSOLE_NO_KEY;
        if (wait_readable_or_end(1000)) take_input();
    }
}

void console_key_mode() {
    if (input_is_tty()) enter_key_mode();
}

void console_restore() {
    ConsoleState& s = console_state();
    if (!s.raw) return;
    tcsetattr(s.fd, TCSANOW, &s.original);
    s.raw = false;
}

int console_pause(std::string_view text) {
    std::fflush(stdout);
    ConsoleState& s = console_state();
    if (!input_is_tty()) return CONSOLE_NO_KEY;
    enter_key_mode();
    // What the program left unread, typed in the terminal's line mode, is no answer.
    tcflush(s.fd, TCIFLUSH);
    s.bytes.clear();
    s.codes.clear();
    std::fputs("\r\n", stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    int key = console_getkey();
    // The rest of the key (an extended key's scan code, the tail of a sequence).
    read_available();
    s.bytes.clear();
    s.codes.clear();
    std::fputs("\r\n", stdout);
    std::fflush(stdout);
    console_restore();
    return key;
}

void console_set_key_translator(ConsoleKeyTranslator fn) { console_state().translate = fn; }

void console_use_input(int fd) {
    console_restore();
    ConsoleState& s = console_state();
    ConsoleKeyTranslator translate = s.translate;
    s = ConsoleState{};
    s.translate = translate;
    if (fd >= 0) s.fd = fd;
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
    int revents = event_main_wait_revents(timeout_ms, STDIN_FILENO);
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
        event_unwatch_fd(STDIN_FILENO);
        signals_request_termination();
    }
}
