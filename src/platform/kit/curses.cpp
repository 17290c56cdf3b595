// The ncurses backend: shows the virtual screen on the user's terminal and reads its
// keys into BIOS codes.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <cwchar>
#include <deque>
#include <string>

#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/dos/clock.h"
#include "platform/dos/events.h"
#include "platform/dos/signals.h"
#include "platform/kit/cp437.h"
#include "platform/kit/keys.h"
#include "platform/kit/kit_internal.h"

// Last, and as functions rather than macros (clear(), erase() ... would hit our names).
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace {

enum class ColorMode { pairs16, pairs8, mono };

constexpr uint32_t NOT_SHOWN = 0xFFFFFFFFu;
constexpr int REFRESH_MS = 20;     // coalescing interval of screen updates
constexpr int ESCAPE_DELAY_MS = 40; // ESC followed this quickly is a prefix

// The PC's colour numbers in curses' order (PC: black blue green cyan red magenta
// brown lightgray; curses: black red green yellow blue magenta cyan white).
constexpr short PC_TO_CURSES[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The backend's state: the terminal, what it shows now, and the input on its way.
struct CursesState {
    SCREEN* screen = nullptr;
    volatile sig_atomic_t live = 0; // the terminal is in the program's hands
    bool suspended = false;
    bool utf8 = true;
    ColorMode colors = ColorMode::mono;
    KeyStyle style;
    KeyCodeMap codes;
    uint32_t shown[SCREEN_ROWS][SCREEN_COLS]; // what the terminal shows (cell, or NOT_SHOWN)
    int term_cols = 0, term_rows = 0;
    bool too_small = false;
    uint64_t last_refresh = 0;
    uint64_t last_key_read = 0;  // when the terminal was last read for keys
    int cursor_visibility = -1; // last curs_set value
    std::deque<TermInput> pending;
    bool hung_up = false;
    bool mouse_active = false;
    termios original{};
    bool have_original = false;
    char restore_seq[512] = {};
    size_t restore_len = 0;
};

CursesState g_cs;

void forget_shown() {
    for (auto& row : g_cs.shown)
        for (uint32_t& cell : row) cell = NOT_SHOWN;
    g_cs.cursor_visibility = -1;
}

short curses_color(int pc) {
    return static_cast<short>(PC_TO_CURSES[pc & 7] + ((pc & 8) ? 8 : 0));
}

void setup_colors() {
    g_cs.colors = ColorMode::mono;
    if (!has_colors() || start_color() == ERR) return;
    if (COLORS >= 16 && COLOR_PAIRS >= 256) {
        g_cs.colors = ColorMode::pairs16;
        for (int bg = 0; bg < 16; ++bg)
            for (int fg = 0; fg < 16; ++fg) {
                int pair = bg * 16 + fg;
                if (pair == 0) assume_default_colors(curses_color(0), curses_color(0));
                else init_pair(static_cast<short>(pair), curses_color(fg), curses_color(bg));
            }
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
        g_cs.colors = ColorMode::pairs8;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 8; ++fg) {
                int pair = bg * 8 + fg;
                if (pair == 0) assume_default_colors(COLOR_BLACK, COLOR_BLACK);
                else init_pair(static_cast<short>(pair), PC_TO_CURSES[fg], PC_TO_CURSES[bg]);
            }
    }
}

// Curses attributes and colour pair for a PC attribute byte.
void pc_attr(uint8_t attr, attr_t& at, short& pair) {
    int fg = attr & 15, bg = attr >> 4;
    at = A_NORMAL;
    pair = 0;
    switch (g_cs.colors) {
    case ColorMode::pairs16:
        pair = static_cast<short>(bg * 16 + fg);
        break;
    case ColorMode::pairs8: {
        // Bright foregrounds in bold, bright backgrounds as their dark colour; text that
        // would vanish into its background gets a contrasting colour.
        int f = fg & 7, b = bg & 7;
        if (f == b && fg != bg) f = (b == 7 || b == 6 || b == 3 || b == 2) ? 0 : 7;
        if (fg & 8) at |= A_BOLD;
        pair = static_cast<short>(b * 8 + f);
        break;
    }
    case ColorMode::mono:
        if (bg != 0 && bg != 8) at |= A_REVERSE;
        if (fg & 8) at |= A_BOLD;
        break;
    }
}

void draw_cell(int col, int row, uint32_t cell) {
    auto glyph = static_cast<uint8_t>(cell & 0xFF);
    wchar_t text[2] = {g_cs.utf8 ? static_cast<wchar_t>(cp437_to_unicode(glyph))
                                 : static_cast<wchar_t>(cp437_to_ascii(glyph)),
                       0};
    attr_t at;
    short pair;
    pc_attr(static_cast<uint8_t>(cell >> 8), at, pair);
    cchar_t cc;
    setcchar(&cc, text, at, pair, nullptr);
    mvadd_wch(row, col, &cc);
}

void show_too_small_notice() {
    erase();
    std::string notice = "Quorrel needs a terminal of at least 80x25 (now " +
                         std::to_string(g_cs.term_cols) + "x" + std::to_string(g_cs.term_rows) + ")";
    if (static_cast<int>(notice.size()) > g_cs.term_cols && g_cs.term_cols > 0)
        notice.resize(static_cast<size_t>(g_cs.term_cols));
    attrset(A_NORMAL);
    mvaddstr(0, 0, notice.c_str());
    curs_set(0);
    g_cs.cursor_visibility = 0;
}

void measure_terminal() {
    getmaxyx(stdscr, g_cs.term_rows, g_cs.term_cols);
    g_cs.too_small = g_cs.term_cols < SCREEN_COLS || g_cs.term_rows < SCREEN_ROWS;
}

// Start over: clear the terminal and draw everything again at the next refresh.
void repaint_all() {
    measure_terminal();
    erase();
    clearok(curscr, TRUE);
    forget_shown();
    if (g_cs.too_small) show_too_small_notice();
    kit_state().dirty = true;
}

void place_cursor() {
    int want = 0, col = 0, row = 0;
    const KitWindow* w = kit_cursor_owner();
    int shape = kit_state().cursor_shape;
    if (w && shape != 2 && !g_cs.too_small) {
        col = kit_inner_col(w) + w->cur_col;
        row = kit_inner_row(w) + w->cur_row;
        if (col >= 0 && col < SCREEN_COLS && row >= 0 && row < SCREEN_ROWS) want = shape == 1 ? 2 : 1;
    }
    if (want) move(row, col);
    if (want != g_cs.cursor_visibility) {
        curs_set(want);
        g_cs.cursor_visibility = want;
    }
}

// Look up every key capability of the terminal and note its curses key code.
void build_key_map() {
    g_cs.codes.clear();
    for (std::string_view cap : known_key_capabilities()) {
        std::string name(cap);
        char* seq = tigetstr(name.c_str());
        if (!seq || seq == reinterpret_cast<char*>(-1)) continue;
        int code = key_defined(seq);
        if (code <= 0) continue;
        TermKey k;
        if (capability_key(cap, g_cs.style, k)) g_cs.codes[code] = k;
    }
    // Codes curses may report without a capability of their own.
    const struct {
        int code;
        TermKey key;
    } fixed[] = {
        {KEY_UP, {NamedKey::up, 0, -1}},       {KEY_DOWN, {NamedKey::down, 0, -1}},
        {KEY_LEFT, {NamedKey::left, 0, -1}},   {KEY_RIGHT, {NamedKey::right, 0, -1}},
        {KEY_HOME, {NamedKey::home, 0, -1}},   {KEY_END, {NamedKey::end, 0, -1}},
        {KEY_PPAGE, {NamedKey::pgup, 0, -1}},  {KEY_NPAGE, {NamedKey::pgdn, 0, -1}},
        {KEY_IC, {NamedKey::ins, 0, -1}},      {KEY_DC, {NamedKey::del, 0, -1}},
        {KEY_BTAB, {NamedKey::backtab, 0, -1}}, {KEY_B2, {NamedKey::center, 0, -1}},
        {KEY_BACKSPACE, {NamedKey::none, 0, 8}}, {KEY_ENTER, {NamedKey::none, 0, 13}},
    };
    for (const auto& f : fixed) g_cs.codes.emplace(f.code, f.key);
    for (int n = 1; n <= 10; ++n)
        g_cs.codes.emplace(KEY_F(n), TermKey{static_cast<NamedKey>(static_cast<int>(NamedKey::f1) + n - 1), 0, -1});
}

// What the terminal must be sent to be itself again, prepared for the crash path.
void prepare_restore_sequence() {
    std::string seq;
    for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
        char* s = tigetstr(const_cast<char*>(cap));
        if (s && s != reinterpret_cast<char*>(-1)) seq += s;
    }
    if (curses_mouse_present()) seq += "\033[?1000l\033[?1006l";
    g_cs.restore_len = std::min(seq.size(), sizeof g_cs.restore_seq);
    std::memcpy(g_cs.restore_seq, seq.data(), g_cs.restore_len);
}

// Ctrl-C stays the interrupt signal; Ctrl-Z and Ctrl-\ become ordinary keys.
void set_terminal_keys() {
    termios t{};
    if (tcgetattr(STDIN_FILENO, &t) != 0) return;
    t.c_lflag |= ISIG;
    t.c_cc[VINTR] = 3;
    t.c_cc[VQUIT] = _POSIX_VDISABLE;
    t.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
    t.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
    def_prog_mode();
}

// The resize signal wakes the program's idle wait; curses' own handler runs first.
struct sigaction g_curses_winch {};

void on_winch(int sig) {
    if (g_curses_winch.sa_flags & SA_SIGINFO) {
        if (g_curses_winch.sa_sigaction) g_curses_winch.sa_sigaction(sig, nullptr, nullptr);
    } else if (g_curses_winch.sa_handler != SIG_DFL && g_curses_winch.sa_handler != SIG_IGN &&
               g_curses_winch.sa_handler != nullptr) {
        g_curses_winch.sa_handler(sig);
    }
    event_notify();
}

void chain_resize_signal() {
    struct sigaction current {};
    if (sigaction(SIGWINCH, nullptr, &current) != 0 || current.sa_handler == on_winch) return;
    g_curses_winch = current;
    struct sigaction sa {};
    sa.sa_handler = on_winch;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, nullptr);
}

void take_mouse_event() {
    MEVENT ev;
    if (getmouse(&ev) != OK) return;
    if (!(ev.bstate & (BUTTON1_PRESSED | BUTTON1_CLICKED))) return;
    if (!kit_state().menu_clicks) return;
    if (ev.x < 0 || ev.x >= SCREEN_COLS || ev.y < 0 || ev.y >= SCREEN_ROWS) return;
    kbd_push_click(ev.x, ev.y);
}

void translate_pending() {
    if (g_cs.pending.empty()) return;
    std::vector<TermInput> in(g_cs.pending.begin(), g_cs.pending.end());
    g_cs.pending.clear();
    std::vector<int> out;
    for (size_t i = 0; i < in.size();) {
        size_t used = translate_input(in.data() + i, in.size() - i, g_cs.codes, g_cs.style, out);
        i += used ? used : 1;
    }
    for (int code : out) kbd_push(code);
}

} // namespace

bool curses_init() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
    // Our handlers first, so curses leaves SIGINT and SIGTERM to the program.
    signals_install();
    setlocale(LC_CTYPE, "");
    g_cs.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    g_cs.have_original = tcgetattr(STDIN_FILENO, &g_cs.original) == 0;
    g_cs.screen = newterm(nullptr, stdout, stdin);
    if (!g_cs.screen) return false;
    set_term(g_cs.screen);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    // Let curses move scrolled lines with the terminal's own scrolling instead of
    // rewriting the whole window area after every scroll.
    idlok(stdscr, TRUE);
    leaveok(stdscr, FALSE);
    set_escdelay(ESCAPE_DELAY_MS);
    mouseinterval(0);
    set_terminal_keys();
    chain_resize_signal();
    setup_colors();
    const char* term = getenv("TERM");
    g_cs.style = terminal_key_style(term, g_cs.utf8);
    build_key_map();
    prepare_restore_sequence();
    g_cs.pending.clear();
    g_cs.hung_up = false;
    g_cs.suspended = false;
    g_cs.mouse_active = false;
    g_cs.last_refresh = 0;
    event_watch_fd(STDIN_FILENO);
    g_cs.live = 1;
    repaint_all();
    curses_refresh(true);
    return true;
}

void curses_end() {
    if (!g_cs.screen) return;
    if (g_cs.mouse_active) mousemask(0, nullptr);
    g_cs.mouse_active = false;
    event_unwatch_fd(STDIN_FILENO);
    if (!g_cs.suspended) {
        attrset(A_NORMAL);
        curs_set(1);
        endwin();
    }
    g_cs.live = 0;
    delscreen(g_cs.screen);
    g_cs.screen = nullptr;
    g_cs.suspended = false;
    if (g_cs.have_original) tcsetattr(STDIN_FILENO, TCSANOW, &g_cs.original);
}

void curses_suspend() {
    if (!g_cs.screen || g_cs.suspended) return;
    if (g_cs.mouse_active) mousemask(0, nullptr);
    g_cs.mouse_active = false;
    curs_set(1);
    def_prog_mode();
    endwin();
    event_unwatch_fd(STDIN_FILENO);
    g_cs.suspended = true;
    g_cs.live = 0;
}

void curses_resume() {
    if (!g_cs.screen || !g_cs.suspended) return;
    reset_prog_mode();
    g_cs.suspended = false;
    g_cs.live = 1;
    event_watch_fd(STDIN_FILENO);
    curses_mouse_changed();
    repaint_all();
    curses_refresh(true);
}

void curses_full_redraw() {
    if (!g_cs.screen || g_cs.suspended) return;
    repaint_all();
    curses_refresh(true);
}

void curses_refresh(bool force) {
    if (!g_cs.screen || g_cs.suspended) return;
    KitState& kit = kit_state();
    if (!kit.dirty) return;
    uint64_t now = monotonic_ms();
    if (!force && now - g_cs.last_refresh < static_cast<uint64_t>(REFRESH_MS)) return;
    if (!g_cs.too_small) {
        for (int r = 0; r < SCREEN_ROWS; ++r)
            for (int c = 0; c < SCREEN_COLS; ++c) {
                uint32_t cell = kit_screen_cell(c, r);
                if (g_cs.shown[r][c] == cell) continue;
                draw_cell(c, r, cell);
                g_cs.shown[r][c] = cell;
            }
    }
    place_cursor();
    refresh();
    kit.dirty = false;
    g_cs.last_refresh = now;
}

int curses_refresh_due_ms() {
    if (!g_cs.screen || g_cs.suspended || !kit_state().dirty) return -1;
    uint64_t since = monotonic_ms() - g_cs.last_refresh;
    return since >= static_cast<uint64_t>(REFRESH_MS) ? 0 : REFRESH_MS - static_cast<int>(since);
}

void curses_pump_keys() {
    if (!g_cs.screen || g_cs.suspended) return;
    // The main loop looks for keys on every turn; while received text keeps it busy,
    // read the terminal at most once a millisecond (a key waits no longer than that).
    uint64_t now = monotonic_ms();
    if (now == g_cs.last_key_read) return;
    g_cs.last_key_read = now;
    for (int guard = 0; guard < 4096; ++guard) {
        wint_t ch;
        int r = get_wch(&ch);
        if (r == ERR) break;
        if (r == KEY_CODE_YES) {
            if (ch == KEY_RESIZE) {
                repaint_all();
                continue;
            }
            if (ch == KEY_MOUSE) {
                translate_pending();
                take_mouse_event();
                continue;
            }
            g_cs.pending.push_back({true, static_cast<int>(ch)});
        } else {
            g_cs.pending.push_back({false, static_cast<int>(ch)});
        }
    }
    translate_pending();
}

void curses_wait_input(int ms) {
    if (!g_cs.screen || g_cs.hung_up) {
        sleep_ms(ms);
        return;
    }
    int revents = event_wait_revents(ms, STDIN_FILENO);
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
        // The terminal is gone: stop watching it and ask for the orderly end.
        g_cs.hung_up = true;
        event_unwatch_fd(STDIN_FILENO);
        signals_request_termination();
    }
}

bool curses_hung_up() { return g_cs.hung_up; }

void curses_emergency_restore() {
    if (!g_cs.live) return;
    g_cs.live = 0;
    if (g_cs.restore_len) {
        ssize_t w = write(STDOUT_FILENO, g_cs.restore_seq, g_cs.restore_len);
        (void)w;
    }
    if (g_cs.have_original) tcsetattr(STDIN_FILENO, TCSANOW, &g_cs.original);
}

void curses_cursor_changed() { kit_state().dirty = true; }

bool curses_mouse_present() {
    if (!g_cs.screen) return false;
    char* mouse = tigetstr(const_cast<char*>("kmous"));
    return mouse && mouse != reinterpret_cast<char*>(-1);
}

void curses_mouse_changed() {
    if (!g_cs.screen || g_cs.suspended) return;
    bool want = kit_state().mouse_wanted && kit_state().menu_clicks;
    if (want == g_cs.mouse_active) return;
    mousemask(want ? (BUTTON1_PRESSED | BUTTON1_CLICKED) : 0, nullptr);
    g_cs.mouse_active = want;
}
