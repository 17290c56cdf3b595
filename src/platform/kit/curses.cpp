// The ncurses backend: shows the virtual screen on the user's terminal and reads its
// keys into BIOS codes. curses sets the terminal's modes, knows its capabilities and
// reads its keys; the screen is drawn by the backend's own update on those capabilities,
// which knows what the terminal shows, sends each refresh in one write and lets the
// terminal scroll the rows of windows that scrolled.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <deque>
#include <map>
#include <string>
#include <tuple>

#include <langinfo.h>
#include <locale.h>
#include <malloc.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "core/pace.h"
#include "platform/dos/clock.h"
#include "platform/dos/events.h"
#include "platform/dos/signals.h"
#include "platform/kit/cp437.h"
#include "platform/kit/keys.h"
#include "platform/kit/kit_internal.h"

// Last, and as functions rather than macros (clear(), erase() ... would hit our names).
#define NCURSES_NOMACROS 1
#include <curses.h>
#include <term.h> // tputs

namespace {

enum class ColorMode { pairs16, pairs8, mono };

// What the terminal shows at a cell: a kit cell (glyph low byte, attribute high byte),
// a blank in the terminal's own colours (after clearing or scrolling), or not known.
constexpr uint32_t NOT_SHOWN = 0xFFFFFFFFu;
constexpr uint32_t DEFAULT_BLANK = 0xFFFF0000u;
constexpr int ESCAPE_DELAY_MS = 40; // ESC followed this quickly is a prefix
constexpr int KEY_POLL_MS = 10;     // keys looked for at least this often while busy

// The PC's colour numbers in curses' order (PC: black blue green cyan red magenta
// brown lightgray; curses: black red green yellow blue magenta cyan white).
constexpr short PC_TO_CURSES[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The terminal's capabilities the screen update uses (empty when it lacks one); those
// without parameters ready to send, padding expanded.
struct TermCaps {
    std::string cup, csr, ind, indn, ech, clear, sgr0, civis, cnorm, cvvis;
    bool bce = false;      // erasing and scrolling fill with the current background
    bool am = false, xenl = false;
};

// The backend's state: the terminal, what it shows now, and the input on its way.
struct CursesState {
    SCREEN* screen = nullptr;
    volatile sig_atomic_t live = 0; // the terminal is in the program's hands
    bool suspended = false;
    bool utf8 = true;
    int out_fd = STDOUT_FILENO, in_fd = STDIN_FILENO;
    ColorMode colors = ColorMode::mono;
    TermCaps caps;
    std::string attr_seq[256];   // the whole rendition of each PC attribute, from sgr0
    std::string color_seq[256];  // its colours only (for attributes without bold/reverse)
    bool attr_flags[256] = {};   // the attribute needs bold or reverse
    // Each CP437 glyph as the terminal's characters (UTF-8 takes at most three).
    char glyph_bytes[256][4] = {};
    uint8_t glyph_len[256] = {};
    // The screen's size as drawn (the kit's), at most the terminal's.
    int cols = 0, rows = 0;
    // The cursor addresses of the screen, by row then column (an update moves to the
    // start of many rows); a length of 0: too long to keep, made when sent.
    static constexpr size_t CUP_ROOM = 15;
    struct CupBytes {
        char bytes[CUP_ROOM];
        uint8_t len;
    };
    std::vector<CupBytes> cup;
    // Other parameterised strings the update sends again and again (scroll regions,
    // scroll and erase counts), made on first use: capability, parameters.
    std::map<std::tuple<const std::string*, long, long>, std::string> made;
    KeyStyle style;
    KeyCodeMap codes;
    std::vector<uint32_t> shown; // what the terminal shows, rows of cols cells
    std::vector<uint32_t> want;  // what it is to show, composed for each refresh
    int term_cols = 0, term_rows = 0;
    bool too_small = false;
    // The terminal's cursor and rendition as of the last output (-1: not known).
    int cur_row = -1, cur_col = -1;
    int cur_attr = -1;
    int cursor_visibility = -1; // 0 hidden, 1 normal, 2 block
    std::string out;            // one refresh's output, written in one call
    ScreenPace pace;            // when updates are due (core/pace.h)
    uint64_t last_key_read = 0; // when the terminal was last read for keys
    unsigned long waits_at_key_read = 0; // the idle waits by then
    std::deque<TermInput> pending;
    bool hung_up = false;
    bool mouse_active = false;
    termios original{};
    bool have_original = false;
    char restore_seq[512] = {};
    size_t restore_len = 0;
    CursesStats stats;
};

CursesState g_cs;

// A capability as it is stored: with parameters still to fill in and padding ("$<5>")
// still to expand.
std::string cap_string(const char* name) {
    char* s = tigetstr(const_cast<char*>(name));
    if (!s || s == reinterpret_cast<char*>(-1)) return {};
    return s;
}

bool cap_flag(const char* name) { return tigetflag(const_cast<char*>(name)) > 0; }

// What the terminal is to be sent for a capability string: curses expands its padding
// (delays become pad characters where the terminal needs them, and nothing where it has
// flow control), so that no "$<...>" ever reaches the screen as text.
std::string* g_sent_to = nullptr;
int collect_byte(int ch) {
    g_sent_to->push_back(static_cast<char>(ch));
    return ch;
}

std::string padded(const std::string& cap, int lines_affected = 1) {
    if (cap.empty()) return {};
    std::string out;
    g_sent_to = &out;
    tputs(cap.c_str(), lines_affected, collect_byte);
    g_sent_to = nullptr;
    return out;
}

// A capability ready to send as it stands.
std::string cap_output(const char* name, int lines_affected = 1) {
    return padded(cap_string(name), lines_affected);
}

// A capability with its parameters filled in, ready to send.
std::string with_params(const std::string& cap, long a, long b = 0) {
    if (cap.empty()) return {};
    char* s = tiparm(cap.c_str(), a, b);
    return s ? padded(s) : std::string();
}

// A parameterised capability of TermCaps ready to send, made once for each parameters.
const std::string& made_once(const std::string& cap, long a, long b = 0) {
    constexpr size_t MADE_MAX = 512; // terminals of many sizes in one run: start over
    auto key = std::make_tuple(&cap, a, b);
    auto it = g_cs.made.find(key);
    if (it != g_cs.made.end()) return it->second;
    if (g_cs.made.size() >= MADE_MAX) g_cs.made.clear();
    return g_cs.made.emplace(key, with_params(cap, a, b)).first->second;
}

void read_caps() {
    g_cs.made.clear();
    TermCaps& t = g_cs.caps;
    // Those with parameters are kept as stored (with_params sends them); the others are
    // kept ready to send.
    t.cup = cap_string("cup");
    t.csr = cap_string("csr");
    t.indn = cap_string("indn");
    t.ech = cap_string("ech");
    t.ind = cap_output("ind");
    t.clear = cap_output("clear", MAX_SCREEN_ROWS);
    t.sgr0 = cap_output("sgr0");
    t.civis = cap_output("civis");
    t.cnorm = cap_output("cnorm");
    t.cvvis = cap_output("cvvis");
    t.bce = cap_flag("bce");
    t.am = cap_flag("am");
    t.xenl = cap_flag("xenl");
}

short curses_color(int pc) {
    return static_cast<short>(PC_TO_CURSES[pc & 7] + ((pc & 8) ? 8 : 0));
}

// The renditions of the 256 PC attributes. Every colour is set explicitly, black
// included, so that the screen looks the same whatever the terminal's own colours are;
// a blank left by the terminal (clearing, scrolling) is therefore never taken for one
// of ours and is drawn over.
void prepare_renditions() {
    g_cs.colors = ColorMode::mono;
    int colors = tigetnum(const_cast<char*>("colors"));
    std::string setaf = cap_string("setaf"), setab = cap_string("setab");
    std::string bold = cap_output("bold"), rev = cap_output("rev");
    if (!setaf.empty() && !setab.empty()) {
        if (colors >= 16) g_cs.colors = ColorMode::pairs16;
        else if (colors >= 8) g_cs.colors = ColorMode::pairs8;
    }
    for (int attr = 0; attr < 256; ++attr) {
        int fg = attr & 15, bg = attr >> 4;
        bool want_bold = false, want_rev = false;
        std::string colours;
        switch (g_cs.colors) {
        case ColorMode::pairs16:
            colours = with_params(setaf, curses_color(fg)) + with_params(setab, curses_color(bg));
            break;
        case ColorMode::pairs8: {
            // Bright foregrounds in bold, bright backgrounds as their dark colour; text
            // that would vanish into its background gets a contrasting colour.
            int f = fg & 7, b = bg & 7;
            if (f == b && fg != bg) f = (b == 7 || b == 6 || b == 3 || b == 2) ? 0 : 7;
            want_bold = (fg & 8) != 0;
            colours = with_params(setaf, PC_TO_CURSES[f]) + with_params(setab, PC_TO_CURSES[b]);
            break;
        }
        case ColorMode::mono:
            want_rev = bg != 0 && bg != 8;
            want_bold = (fg & 8) != 0;
            break;
        }
        g_cs.attr_flags[attr] = want_bold || want_rev;
        g_cs.color_seq[attr] = colours;
        g_cs.attr_seq[attr] = g_cs.caps.sgr0 + (want_bold ? bold : "") + (want_rev ? rev : "") + colours;
    }
}

void append_utf8(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out.push_back(static_cast<char>(ch));
    } else if (ch < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    }
}

// A row of the terminal as it shows it now.
inline uint32_t* shown_row(int r) { return g_cs.shown.data() + static_cast<size_t>(r * g_cs.cols); }

// The tables of the screen's size: what the terminal shows, and the cursor addresses.
void prepare_screen_tables() {
    const auto cells = static_cast<size_t>(g_cs.cols * g_cs.rows);
    std::vector<uint32_t>(cells, NOT_SHOWN).swap(g_cs.shown);
    std::vector<uint32_t>(cells, 0).swap(g_cs.want);
    std::vector<CursesState::CupBytes>(cells).swap(g_cs.cup);
    for (int r = 0; r < g_cs.rows; ++r)
        for (int c = 0; c < g_cs.cols; ++c) {
            const std::string seq = with_params(g_cs.caps.cup, r, c);
            const bool fits = seq.size() <= CursesState::CUP_ROOM;
            CursesState::CupBytes& cup = g_cs.cup[static_cast<size_t>(r * g_cs.cols + c)];
            cup.len = fits ? static_cast<uint8_t>(seq.size()) : 0;
            if (fits) std::memcpy(cup.bytes, seq.data(), seq.size());
        }
}

void prepare_glyphs() {
    for (int g = 0; g < 256; ++g) {
        std::string s;
        if (g_cs.utf8) append_utf8(s, cp437_to_unicode(static_cast<uint8_t>(g)));
        else s.push_back(cp437_to_ascii(static_cast<uint8_t>(g)));
        g_cs.glyph_len[g] = static_cast<uint8_t>(std::min(s.size(), sizeof g_cs.glyph_bytes[g]));
        std::memcpy(g_cs.glyph_bytes[g], s.data(), g_cs.glyph_len[g]);
    }
}

// ---- output: one buffer per refresh, written in one call ----

void emit(const std::string& s) { g_cs.out += s; }

// A glyph: most are one byte.
inline void emit_glyph(uint8_t g) {
    if (g_cs.glyph_len[g] == 1) g_cs.out.push_back(g_cs.glyph_bytes[g][0]);
    else g_cs.out.append(g_cs.glyph_bytes[g], g_cs.glyph_len[g]);
}

void forget_cursor() {
    g_cs.cur_row = g_cs.cur_col = -1;
}

void move_elsewhere(int row, int col) {
    const CursesState::CupBytes* cup =
        row < g_cs.rows && col < g_cs.cols ? &g_cs.cup[static_cast<size_t>(row * g_cs.cols + col)] : nullptr;
    if (cup && cup->len > 0)
        g_cs.out.append(cup->bytes, cup->len);
    else
        emit(with_params(g_cs.caps.cup, row, col));
    g_cs.cur_row = row;
    g_cs.cur_col = col;
}

// The cursor to a cell (most calls find it there already).
inline void move_to(int row, int col) {
    if (g_cs.cur_row != row || g_cs.cur_col != col) move_elsewhere(row, col);
}

void change_rendition(int attr) {
    if (g_cs.cur_attr >= 0 && !g_cs.attr_flags[g_cs.cur_attr] && !g_cs.attr_flags[attr])
        emit(g_cs.color_seq[attr]);
    else
        emit(g_cs.attr_seq[attr]);
    g_cs.cur_attr = attr;
}

// The rendition of a PC attribute for what is written next (most calls find it set).
inline void set_rendition(int attr) {
    if (g_cs.cur_attr != attr) change_rendition(attr);
}

// The terminal's own colours (a blank made now is DEFAULT_BLANK).
void plain_rendition() {
    if (g_cs.cur_attr == -2) return;
    emit(g_cs.caps.sgr0);
    g_cs.cur_attr = -2;
}

void flush_output() {
    const char* p = g_cs.out.data();
    size_t left = g_cs.out.size();
    if (left) {
        ++g_cs.stats.writes;
        g_cs.stats.bytes += left;
    }
    while (left > 0) {
        ssize_t w = ::write(g_cs.out_fd, p, left);
        if (w > 0) {
            p += w;
            left -= static_cast<size_t>(w);
        } else if (w < 0 && (errno == EINTR || errno == EAGAIN)) {
            pollfd pf{g_cs.out_fd, POLLOUT, 0};
            poll(&pf, 1, 100);
        } else {
            break; // the terminal is gone; the input side notices the hang-up
        }
    }
    g_cs.out.clear();
}

void set_visibility(int want) {
    if (want == g_cs.cursor_visibility) return;
    const std::string& seq = want == 0 ? g_cs.caps.civis : want == 2 ? g_cs.caps.cvvis : g_cs.caps.cnorm;
    emit(want == 2 && seq.empty() ? g_cs.caps.cnorm : seq);
    g_cs.cursor_visibility = want;
}

void forget_shown(uint32_t as) {
    std::fill(g_cs.shown.begin(), g_cs.shown.end(), as);
}

void show_too_small_notice() {
    int cols = MIN_SCREEN_COLS, rows = MIN_SCREEN_ROWS;
    kit_size_for_terminal(0, 0, cols, rows);
    if (cols < MIN_SCREEN_COLS || rows < MIN_SCREEN_ROWS) {
        cols = MIN_SCREEN_COLS;
        rows = MIN_SCREEN_ROWS;
    }
    std::string notice = "Quorrel needs a terminal of at least " + std::to_string(cols) + "x" +
                         std::to_string(rows) + " (now " +
                         std::to_string(g_cs.term_cols) + "x" + std::to_string(g_cs.term_rows) + ")";
    if (static_cast<int>(notice.size()) > g_cs.term_cols && g_cs.term_cols > 0)
        notice.resize(static_cast<size_t>(g_cs.term_cols));
    plain_rendition();
    move_to(0, 0);
    emit(notice);
    forget_cursor();
    set_visibility(0);
}

void measure_terminal() {
    getmaxyx(stdscr, g_cs.term_rows, g_cs.term_cols);
    int cols = 0, rows = 0;
    g_cs.too_small = !kit_size_for_terminal(g_cs.term_cols, g_cs.term_rows, cols, rows);
    // Too small: the screen keeps its size, and comes back as it was.
    if (!g_cs.too_small) kit_take_size(cols, rows);
    if (kit_cols() != g_cs.cols || kit_rows() != g_cs.rows) {
        g_cs.cols = kit_cols();
        g_cs.rows = kit_rows();
        prepare_screen_tables();
    }
}

// Start over: clear the terminal and draw everything again at the next refresh.
void repaint_all() {
    measure_terminal();
    g_cs.cur_attr = -1;
    plain_rendition();
    emit(g_cs.caps.clear);
    forget_cursor();
    g_cs.cursor_visibility = -1;
    forget_shown(g_cs.caps.clear.empty() ? NOT_SHOWN : DEFAULT_BLANK);
    if (g_cs.too_small) show_too_small_notice();
    kit_mark_dirty();
}


// Cells of rows top..bottom that differ between the screen and what the terminal would
// show after scrolling those rows up by n (n = 0: as it is now); counting stops once
// the count passes limit.
int cost_after_scroll(const uint32_t* want, int top, int bottom, int n, uint32_t fill, int limit) {
    int cost = 0;
    const int cols = g_cs.cols;
    const size_t row_bytes = sizeof(uint32_t) * static_cast<size_t>(cols);
    for (int r = top; r <= bottom && cost <= limit; ++r) {
        const uint32_t* from = r + n <= bottom ? shown_row(r + n) : nullptr;
        const uint32_t* to = want + static_cast<size_t>(r * cols);
        if (from && std::memcmp(to, from, row_bytes) == 0) continue;
        for (int c = 0; c < cols; ++c)
            if (to[c] != (from ? from[c] : fill)) ++cost;
    }
    return cost;
}

// Windows that scrolled since the last refresh: where it saves drawing, the terminal
// scrolls the same rows (a scroll region and line feeds), and only the new rows and
// whatever else changed are drawn. The rows scroll across the terminal's whole width,
// so what the terminal shows is tracked for all of it.
void apply_scrolls(const uint32_t* want) {
    const TermCaps& t = g_cs.caps;
    if (t.csr.empty() || (t.ind.empty() && t.indn.empty()) || t.cup.empty()) return;
    for (const KitWindow* w : kit_state().stack) {
        if (w->scrolls <= 0) continue;
        int top = std::max(0, kit_inner_row(w));
        int bottom = std::min(g_cs.rows - 1, kit_inner_row(w) + w->height - 1);
        if (bottom <= top) continue;
        int n = std::min(w->scrolls, bottom - top + 1);
        if (n > bottom - top) continue; // every row new: nothing to keep
        // With back-colour erase, on a terminal exactly as wide as the screen, new rows
        // come in the window's colours; else in the terminal's own, drawn over later.
        bool coloured = t.bce && g_cs.term_cols == g_cs.cols;
        uint32_t fill = coloured ? (0x20u | (uint32_t(w->attr) << 8)) : DEFAULT_BLANK;
        // Scrolling pays when it leaves more than half a row less to draw.
        const int scrolled = cost_after_scroll(want, top, bottom, n, fill, g_cs.rows * g_cs.cols);
        const int limit = scrolled + g_cs.cols / 2;
        if (cost_after_scroll(want, top, bottom, 0, fill, limit) <= limit) continue;
        if (coloured) set_rendition(w->attr);
        else plain_rendition();
        emit(made_once(t.csr, top, bottom));
        forget_cursor();
        move_to(bottom, 0);
        if (n > 1 && !t.indn.empty()) {
            emit(made_once(t.indn, n));
        } else {
            for (int i = 0; i < n; ++i) emit(t.ind);
        }
        emit(made_once(t.csr, 0, g_cs.term_rows - 1));
        forget_cursor();
        std::memmove(shown_row(top), shown_row(top + n),
                     sizeof(uint32_t) * static_cast<size_t>(g_cs.cols) * size_t(bottom - top + 1 - n));
        for (int r = bottom - n + 1; r <= bottom; ++r) std::fill_n(shown_row(r), g_cs.cols, fill);
        ++g_cs.stats.scrolls;
    }
}

// Draw the cells of a row that differ from what the terminal shows.
void draw_row(int r, const uint32_t* want) {
    uint32_t* shown = shown_row(r);
    const int cols = g_cs.cols;
    if (std::memcmp(shown, want, sizeof(uint32_t) * static_cast<size_t>(cols)) == 0) return; // most rows, most times
    const TermCaps& t = g_cs.caps;
    // The bottom right cell of a terminal that scrolls when it is written is left alone.
    int last = cols;
    if (r == g_cs.term_rows - 1 && g_cs.term_cols == cols && t.am && !t.xenl) last = cols - 1;
    const bool erase_blanks = t.bce && !t.ech.empty();
    for (int c = 0; c < last; ++c) {
        if (shown[c] == want[c]) continue;
        auto attr = static_cast<int>(want[c] >> 8);
        // A run of blanks to the end of the row: erased in one go where the terminal
        // erases in the current colours.
        if (erase_blanks && (want[c] & 0xFF) == ' ' && last - c >= 8) {
            int e = c;
            while (e < last && want[e] == want[c]) ++e;
            if (e == last) {
                move_to(r, c);
                set_rendition(attr);
                emit(made_once(t.ech, last - c));
                for (int k = c; k < last; ++k) shown[k] = want[k];
                return;
            }
        }
        // A short gap of cells the terminal already shows is cheaper rewritten than
        // jumped over.
        if (g_cs.cur_row == r && g_cs.cur_col >= 0 && g_cs.cur_col < c && c - g_cs.cur_col <= 4) {
            bool same_attr = true;
            for (int k = g_cs.cur_col; k < c; ++k)
                if (static_cast<int>(want[k] >> 8) != g_cs.cur_attr) same_attr = false;
            if (same_attr)
                for (int k = g_cs.cur_col; k < c; ++k) emit_glyph(static_cast<uint8_t>(want[k] & 0xFF));
            else
                move_to(r, c);
            g_cs.cur_col = c;
        }
        move_to(r, c);
        set_rendition(attr);
        // The changed cells from here in this rendition go out as one run; a blank that
        // may start an erase to the end of the row is looked at by the loop again.
        int e = c;
        do {
            emit_glyph(static_cast<uint8_t>(want[e] & 0xFF));
            shown[e] = want[e];
            ++e;
        } while (e < last && shown[e] != want[e] && static_cast<int>(want[e] >> 8) == attr &&
                 !(erase_blanks && (want[e] & 0xFF) == ' ' && last - e >= 8));
        g_cs.cur_col = e;
        // After the last column the terminal's cursor is at its edge or waits to wrap.
        if (g_cs.cur_col >= g_cs.term_cols) forget_cursor();
        c = e - 1;
    }
}

void place_cursor() {
    int want = 0, col = 0, row = 0;
    const KitWindow* w = kit_cursor_owner();
    int shape = kit_state().cursor_shape;
    if (w && shape != 2 && !g_cs.too_small) {
        col = kit_inner_col(w) + w->cur_col;
        row = kit_inner_row(w) + w->cur_row;
        if (col >= 0 && col < g_cs.cols && row >= 0 && row < g_cs.rows) want = shape == 1 ? 2 : 1;
    }
    if (want) move_to(row, col);
    set_visibility(want);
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
    for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) seq += cap_output(cap);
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

// The resize signal wakes the program's idle wait; curses' own handler runs first. The
// terminal is then read at once, as for a key, so that curses reports the new size.
struct sigaction g_curses_winch {};
volatile std::sig_atomic_t g_resized = 0;

void on_winch(int sig) {
    if (g_curses_winch.sa_flags & SA_SIGINFO) {
        if (g_curses_winch.sa_sigaction) g_curses_winch.sa_sigaction(sig, nullptr, nullptr);
    } else if (g_curses_winch.sa_handler != SIG_DFL && g_curses_winch.sa_handler != SIG_IGN &&
               g_curses_winch.sa_handler != nullptr) {
        g_curses_winch.sa_handler(sig);
    }
    g_resized = 1;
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
    if (ev.x < 0 || ev.x >= g_cs.cols || ev.y < 0 || ev.y >= g_cs.rows) return;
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

bool curses_is_terminal() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

bool curses_term_usable(const char* term, std::string& problem) {
    const std::string named = std::string("TERM=") + term;
    // Looked up on its own, so that the curses state of a screen in use stays as it is.
    TERMINAL* in_use = cur_term;
    int found = 0;
    const bool read = setupterm(const_cast<char*>(term), STDOUT_FILENO, &found) == OK;
    bool addressing = false;
    if (read) {
        char* cup = tigetstr(const_cast<char*>("cup"));
        addressing = cup && cup != reinterpret_cast<char*>(-1) && *cup;
        del_curterm(cur_term);
    }
    set_curterm(in_use);
    if (read && addressing) return true;
    if (!read && found == 0)
        problem = "Quorrel cannot draw its screen: the terminal " + named +
                  " is not known\n(no terminfo description of it is found), and it needs cursor addressing.";
    else if (!read && found < 0)
        problem = "Quorrel cannot draw its screen: no terminal descriptions (terminfo) are found,\n"
                  "and it needs cursor addressing.";
    else
        problem = "Quorrel cannot draw its screen on this terminal (" + named +
                  "):\nit needs cursor addressing, which this terminal lacks.";
    problem += "\nSet TERM to the type of a terminal that has it (xterm, for one).";
    return false;
}

bool curses_init() {
    if (!curses_is_terminal()) return false;
    return curses_init_on(nullptr, stdout, stdin);
}

bool curses_init_on(const char* term, std::FILE* out, std::FILE* in) {
    // Our handlers first, so curses leaves SIGINT and SIGTERM to the program.
    signals_install();
    setlocale(LC_CTYPE, "");
    g_cs.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    g_cs.in_fd = fileno(in);
    g_cs.out_fd = fileno(out);
    g_cs.have_original = tcgetattr(g_cs.in_fd, &g_cs.original) == 0;
    g_cs.screen = newterm(term, out, in);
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
    // curses reads keys and sets the terminal's modes; the screen itself is drawn by
    // the kit's own update below, so curses' screen stays blank and untouched (and its
    // update never runs to look for typeahead).
    leaveok(stdscr, TRUE);
    typeahead(-1);
    set_escdelay(ESCAPE_DELAY_MS);
    mouseinterval(0);
    set_terminal_keys();
    chain_resize_signal();
    read_caps();
    if (g_cs.caps.cup.empty()) {
        // Without cursor addressing the screen cannot be drawn.
        endwin();
        delscreen(g_cs.screen);
        g_cs.screen = nullptr;
        if (g_cs.have_original) tcsetattr(g_cs.in_fd, TCSANOW, &g_cs.original);
        return false;
    }
    prepare_renditions();
    prepare_glyphs();
    g_cs.cols = g_cs.rows = 0; // the screen tables are made for the terminal's size
    const char* name = term ? term : getenv("TERM");
    g_cs.style = terminal_key_style(name, g_cs.utf8);
    build_key_map();
    prepare_restore_sequence();
    g_cs.pending.clear();
    g_cs.hung_up = false;
    g_cs.suspended = false;
    g_cs.mouse_active = false;
    g_cs.pace = ScreenPace{};
    g_cs.stats = CursesStats{};
    g_cs.out.clear();
    // curses' first update puts the terminal into its full-screen modes; from here on
    // the terminal is the kit's.
    refresh();
    event_watch_fd(g_cs.in_fd);
    g_cs.live = 1;
    repaint_all();
    curses_refresh(true);
    return true;
}

CursesStats curses_stats() { return g_cs.stats; }

// Give the terminal back as the user had it: cursor shown, at the bottom left, in the
// terminal's own colours.
void leave_screen() {
    plain_rendition();
    set_visibility(1);
    move_to(g_cs.term_rows > 0 ? g_cs.term_rows - 1 : 0, 0);
    flush_output();
    // Tell curses where the cursor is before it leaves its modes.
    mvcur(-1, -1, g_cs.term_rows > 0 ? g_cs.term_rows - 1 : 0, 0);
}

void curses_end() {
    if (!g_cs.screen) return;
    if (g_cs.mouse_active) mousemask(0, nullptr);
    g_cs.mouse_active = false;
    event_unwatch_fd(g_cs.in_fd);
    if (!g_cs.suspended) {
        leave_screen();
        endwin();
    }
    g_cs.live = 0;
    delscreen(g_cs.screen);
    g_cs.screen = nullptr;
    g_cs.suspended = false;
    if (g_cs.have_original) tcsetattr(g_cs.in_fd, TCSANOW, &g_cs.original);
}

void curses_suspend() {
    if (!g_cs.screen || g_cs.suspended) return;
    if (g_cs.mouse_active) mousemask(0, nullptr);
    g_cs.mouse_active = false;
    leave_screen();
    def_prog_mode();
    endwin();
    event_unwatch_fd(g_cs.in_fd);
    g_cs.suspended = true;
    g_cs.live = 0;
}

void curses_resume() {
    if (!g_cs.screen || !g_cs.suspended) return;
    reset_prog_mode();
    // What was typed while the other program had the terminal and it left unread came in
    // the terminal's line mode (Enter as LF): none of it is a key for us.
    flushinp();
    refresh(); // curses takes its full-screen modes again
    g_cs.suspended = false;
    g_cs.live = 1;
    event_watch_fd(g_cs.in_fd);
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
    if (!kit.dirty) {
        if (!g_cs.out.empty()) flush_output();
        return;
    }
    uint64_t now = monotonic_ms();
    if (!force && now < screen_due_at(g_cs.pace, kit.dirty_at_ms)) return;
    if (!g_cs.too_small) {
        uint32_t* want = g_cs.want.data();
        const auto cols = static_cast<size_t>(g_cs.cols);
        for (int r = 0; r < g_cs.rows; ++r) kit_compose_row(r, want + static_cast<size_t>(r) * cols);
        apply_scrolls(want);
        for (int r = 0; r < g_cs.rows; ++r) draw_row(r, want + static_cast<size_t>(r) * cols);
    }
    kit_clear_scrolls();
    place_cursor();
    flush_output();
    ++g_cs.stats.refreshes;
    screen_drawn(g_cs.pace, kit.dirty_at_ms, now, force);
    kit.dirty = false;
}

int curses_refresh_due_ms() {
    if (!g_cs.screen || g_cs.suspended || !kit_state().dirty) return -1;
    uint64_t now = monotonic_ms(), due = screen_due_at(g_cs.pace, kit_state().dirty_at_ms);
    return due <= now ? 0 : static_cast<int>(due - now);
}

void curses_pump_keys() {
    if (!g_cs.screen || g_cs.suspended) return;
    // The main loop looks for keys on every turn: read the terminal when a wait saw it
    // readable; a wait that did not says there was nothing then; and while received
    // text keeps the loop from waiting at all, at most every KEY_POLL_MS.
    bool ready = event_take_ready(g_cs.in_fd);
    if (g_resized) {
        g_resized = 0;
        ready = true;
    }
    unsigned long waits = event_wait_count();
    if (!ready && waits != g_cs.waits_at_key_read) {
        g_cs.waits_at_key_read = waits;
        g_cs.last_key_read = monotonic_ms();
        return;
    }
    uint64_t now = monotonic_ms();
    if (!ready && now < g_cs.last_key_read + KEY_POLL_MS) return;
    g_cs.last_key_read = now;
    g_cs.waits_at_key_read = waits;
    for (int guard = 0; guard < 4096; ++guard) {
        wint_t ch;
        int r = get_wch(&ch);
        if (r == ERR) break;
        if (r == KEY_CODE_YES) {
            if (ch == KEY_RESIZE) {
                refresh(); // curses settles its own idea of the new size first
                repaint_all();
                // What a larger size took (the screen's tables, the windows' cells,
                // curses' own) goes back to the system once it is freed.
                malloc_trim(0);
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

void curses_flush_input() {
    if (!g_cs.screen || g_cs.suspended) return;
    flushinp();
    g_cs.pending.clear();
}

void curses_wait_input(int ms) {
    if (!g_cs.screen || g_cs.hung_up) {
        sleep_ms(ms);
        return;
    }
    int revents = event_wait_revents(ms, g_cs.in_fd);
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
        // The terminal is gone: stop watching it and ask for the orderly end.
        g_cs.hung_up = true;
        event_unwatch_fd(g_cs.in_fd);
        signals_request_termination();
    }
}

bool curses_hung_up() { return g_cs.hung_up; }

void curses_emergency_restore() {
    if (!g_cs.live) return;
    g_cs.live = 0;
    if (g_cs.restore_len) {
        ssize_t w = write(g_cs.out_fd, g_cs.restore_seq, g_cs.restore_len);
        (void)w;
    }
    if (g_cs.have_original) tcsetattr(g_cs.in_fd, TCSANOW, &g_cs.original);
}

void curses_cursor_changed() { kit_mark_dirty(); }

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
