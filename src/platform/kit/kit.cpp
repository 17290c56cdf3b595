#include "platform/kit/kit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/ascii.h"
#include "platform/dos/clock.h"
#include "platform/dos/signals.h"
#include "platform/kit/kit_internal.h"

namespace {

KitState g_kit;

// Border glyphs of each style: corners top-left, top-right, bottom-left, bottom-right,
// then the horizontal and the vertical line.
struct BorderGlyphs {
    uint8_t tl, tr, bl, br, horiz, vert;
};
constexpr BorderGlyphs DOUBLE_BORDER = {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
constexpr BorderGlyphs SINGLE_BORDER = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};

// The largest window the kit takes (cells are allocated per window).
constexpr int MAX_WINDOW_SIDE = 512;

constexpr uint16_t BLANK_SCREEN_CELL = 0x0720; // no window: light grey blank

inline uint16_t make_cell(uint8_t glyph, uint8_t attr) {
    return static_cast<uint16_t>(glyph | (attr << 8));
}

int border_width(const KitWindow* w) { return w->border == Border::none ? 0 : 1; }

// Mark the screen changed when a shown window changes.
inline void touched(const KitWindow* w) {
    if (w->shown && !g_kit.dirty) kit_mark_dirty();
}

// A window's outer rectangle clipped to the screen; false when none of it is on screen.
bool screen_rect(const KitWindow* w, int& c1, int& r1, int& c2, int& r2) {
    c1 = std::max(0, w->col1);
    c2 = std::min(g_kit.cols - 1, w->col2);
    r1 = std::max(0, w->row1);
    r2 = std::min(g_kit.rows - 1, w->row2);
    return c1 <= c2 && r1 <= r2;
}

// The window now on top of the stack owns every cell of its rectangle.
void claim_cells(KitWindow* w) {
    g_kit.runs_valid = false;
    int c1, r1, c2, r2;
    if (screen_rect(w, c1, r1, c2, r2))
        for (int r = r1; r <= r2; ++r)
            std::fill_n(g_kit.owner.begin() + r * g_kit.cols + c1, c2 - c1 + 1, w);
    kit_mark_dirty();
}

// A window has left the stack: the cells it owned go to the topmost window under them.
void release_cells(const KitWindow* gone) {
    g_kit.runs_valid = false;
    int c1, r1, c2, r2;
    if (screen_rect(gone, c1, r1, c2, r2)) {
        for (int r = r1; r <= r2; ++r)
            for (int c = c1; c <= c2; ++c) {
                KitWindow*& cell = g_kit.owner[static_cast<size_t>(r * g_kit.cols + c)];
                if (cell != gone) continue;
                KitWindow* top = nullptr;
                for (auto it = g_kit.stack.rbegin(); it != g_kit.stack.rend() && !top; ++it) {
                    const KitWindow* w = *it;
                    if (c >= w->col1 && c <= w->col2 && r >= w->row1 && r <= w->row2) top = *it;
                }
                cell = top;
            }
    }
    kit_mark_dirty();
}

// Recompute which shown window is on top at each screen cell (a full redraw).
void recompute_owners() {
    g_kit.owner.assign(static_cast<size_t>(g_kit.cols * g_kit.rows), nullptr);
    for (KitWindow* w : g_kit.stack) claim_cells(w);
    kit_mark_dirty();
}

void remove_from_stack(KitWindow* w) {
    auto it = std::find(g_kit.stack.begin(), g_kit.stack.end(), w);
    if (it != g_kit.stack.end()) g_kit.stack.erase(it);
}

// The glyph of a border cell at outer position (c, r) of the window.
uint16_t border_cell(const KitWindow* w, int c, int r) {
    const BorderGlyphs& g = w->border == Border::double_line ? DOUBLE_BORDER : SINGLE_BORDER;
    int outer_w = w->col2 - w->col1 + 1;
    int x = c - w->col1, y = r - w->row1;
    bool top = y == 0, bottom = r == w->row2, left = x == 0, right = c == w->col2;
    uint8_t glyph;
    if (top && left) glyph = g.tl;
    else if (top && right) glyph = g.tr;
    else if (bottom && left) glyph = g.bl;
    else if (bottom && right) glyph = g.br;
    else if (left || right) glyph = g.vert;
    else glyph = g.horiz;
    if (top && !left && !right && !w->title.empty()) {
        int room = outer_w - 2;
        int len = std::min(static_cast<int>(w->title.size()), room);
        int start = 1 + (room - len) / 2;
        if (x >= start && x < start + len)
            glyph = static_cast<uint8_t>(w->title[static_cast<size_t>(x - start)]);
    }
    return make_cell(glyph, w->border_attr);
}

// The hardware cursor follows the window last printed to or moved in; when that window
// closes it goes back to the one followed before.
void follow(KitWindow* w) {
    if (g_kit.cursor_follow == w) return;
    auto& h = g_kit.follow_history;
    if (g_kit.cursor_follow) {
        h.erase(std::remove(h.begin(), h.end(), g_kit.cursor_follow), h.end());
        h.push_back(g_kit.cursor_follow);
    }
    h.erase(std::remove(h.begin(), h.end(), w), h.end());
    g_kit.cursor_follow = w;
}

// Advance the cursor after printing: column 0 of the next row after the last column.
// On the bottom row the scroll waits until the next character is printed, so that
// filling the last cell (a one-row bar, a pop-up's last line) keeps what is there.
inline void advance_cursor(KitWindow* w) {
    if (++w->cur_col < w->width) return;
    w->wrapped[static_cast<size_t>(w->cur_row)] = static_cast<uint16_t>(w->width);
    if (w->cur_row + 1 < w->height) {
        w->cur_col = 0;
        ++w->cur_row;
        return;
    }
    w->cur_col = w->width - 1;
    w->wrap_pending = true;
}

// Move the cells up one row, the new bottom row blank; a scroll that waited for this
// is done, and the cursor starts the new row.
void scroll_cells(KitWindow* w) {
    auto row_len = static_cast<size_t>(w->width);
    std::move(w->cells.begin() + static_cast<long>(row_len), w->cells.end(), w->cells.begin());
    std::fill(w->cells.end() - static_cast<long>(row_len), w->cells.end(), make_cell(' ', w->attr));
    std::move(w->wrapped.begin() + 1, w->wrapped.end(), w->wrapped.begin());
    w->wrapped.back() = 0;
    if (w->shown) ++w->scrolls;
    if (w->wrap_pending) {
        w->wrap_pending = false;
        w->cur_col = 0;
    }
}

// Print one glyph at the cursor.
inline void put_glyph(KitWindow* w, uint8_t ch) {
    if (w->wrap_pending) {
        scroll_cells(w);
        touched(w);
    }
    w->cells[static_cast<size_t>(w->cur_row * w->width + w->cur_col)] = make_cell(ch, w->attr);
    advance_cursor(w);
}

} // namespace

KitState& kit_state() { return g_kit; }

void kit_mark_dirty() {
    if (!g_kit.dirty) g_kit.dirty_at_ms = monotonic_ms();
    g_kit.dirty = true;
}

void kit_clear_scrolls() {
    for (KitWindow* w : g_kit.stack) w->scrolls = 0;
}

int kit_inner_col(const KitWindow* w) { return w->col1 + border_width(w); }
int kit_inner_row(const KitWindow* w) { return w->row1 + border_width(w); }

uint16_t kit_screen_cell(int col, int row) {
    if (col < 0 || col >= g_kit.cols || row < 0 || row >= g_kit.rows) return BLANK_SCREEN_CELL;
    const KitWindow* w = g_kit.owner[static_cast<size_t>(row * g_kit.cols + col)];
    if (!w) return BLANK_SCREEN_CELL;
    int b = border_width(w);
    if (b && (col == w->col1 || col == w->col2 || row == w->row1 || row == w->row2))
        return border_cell(w, col, row);
    int x = col - w->col1 - b, y = row - w->row1 - b;
    return w->cells[static_cast<size_t>(y * w->width + x)];
}

namespace {

// The owner map's rows as runs of one owner each.
void make_owner_runs() {
    g_kit.runs.clear();
    g_kit.run_start.assign(static_cast<size_t>(g_kit.rows + 1), 0);
    for (int r = 0; r < g_kit.rows; ++r) {
        g_kit.run_start[static_cast<size_t>(r)] = static_cast<uint32_t>(g_kit.runs.size());
        const KitWindow* const* owners = g_kit.owner.data() + r * g_kit.cols;
        for (int c = 0; c < g_kit.cols;) {
            const KitWindow* w = owners[c];
            int last = c;
            while (last + 1 < g_kit.cols && owners[last + 1] == w) ++last;
            g_kit.runs.push_back({static_cast<uint16_t>(c), static_cast<uint16_t>(last), w});
            c = last + 1;
        }
    }
    g_kit.run_start[static_cast<size_t>(g_kit.rows)] = static_cast<uint32_t>(g_kit.runs.size());
    g_kit.runs_valid = true;
}

} // namespace

void kit_compose_row(int row, uint32_t* out) {
    if (!g_kit.runs_valid) make_owner_runs();
    const uint32_t end = g_kit.run_start[static_cast<size_t>(row + 1)];
    for (uint32_t k = g_kit.run_start[static_cast<size_t>(row)]; k < end; ++k) {
        const OwnerRun& run = g_kit.runs[static_cast<size_t>(k)];
        const KitWindow* w = run.w;
        const int b = w ? border_width(w) : 0;
        int c = run.first;
        if (w && !(b && (row == w->row1 || row == w->row2))) {
            // A window's interior cells are copied straight from the window; its side
            // borders are drawn as any cell.
            const uint16_t* src = w->cells.data() + static_cast<size_t>((row - w->row1 - b) * w->width);
            while (c <= run.last) {
                if (b && (c == w->col1 || c == w->col2)) {
                    out[c] = kit_screen_cell(c, row);
                    ++c;
                    continue;
                }
                const int end = std::min<int>(run.last, w->col2 - b);
                for (; c <= end; ++c) out[c] = src[c - w->col1 - b];
            }
            continue;
        }
        for (; c <= run.last; ++c) out[c] = kit_screen_cell(c, row);
    }
}

const KitWindow* kit_cursor_owner() {
    const KitWindow* w = g_kit.cursor_pinned ? g_kit.cursor_pinned : g_kit.cursor_follow;
    if (!w || !w->shown) return nullptr;
    return w;
}

// ---- start-up and shut-down ------------------------------------------------------------

namespace {

// The kit's state as at start-up, for a backend.
void kit_start_over(Backend backend) {
    if (g_kit.active) kit_end();
    g_kit.stack.clear();
    g_kit.windows.clear();
    g_kit.cols = g_kit.fixed_cols ? g_kit.fixed_cols : SCREEN_COLS;
    g_kit.rows = g_kit.fixed_rows ? g_kit.fixed_rows : SCREEN_ROWS;
    g_kit.owner.assign(static_cast<size_t>(g_kit.cols * g_kit.rows), nullptr);
    g_kit.runs_valid = false;
    g_kit.dirty = true;
    g_kit.cursor_follow = nullptr;
    g_kit.follow_history.clear();
    g_kit.cursor_pinned = nullptr;
    g_kit.cursor_shape = 0;
    g_kit.mouse_wanted = false;
    g_kit.menu_clicks = false;
    g_kit.headless_mouse = false;
    g_kit.notices.clear();
    g_kit.notice_pass = 0;
    g_kit.keys.clear();
    g_kit.clicks.clear();
    g_kit.last_click = {};
    g_kit.starved = 0;
    g_kit.idle = nullptr;
    g_kit.in_idle = false;
    g_kit.presented.assign(static_cast<size_t>(g_kit.cols * g_kit.rows), BLANK_SCREEN_CELL);
    g_kit.backend = backend; // fast waits, a test setting, stay as they are
}

} // namespace

int kit_cols() { return g_kit.cols; }
int kit_rows() { return g_kit.rows; }

void kit_set_fixed_size(int cols, int rows) {
    const bool on = cols > 0 && rows > 0;
    g_kit.fixed_cols = on ? std::clamp(cols, MIN_SCREEN_COLS, MAX_SCREEN_COLS) : 0;
    g_kit.fixed_rows = on ? std::clamp(rows, MIN_SCREEN_ROWS, MAX_SCREEN_ROWS) : 0;
}

void kit_set_layout_hook(LayoutHook hook) { g_kit.layout = hook; }

bool kit_size_for_terminal(int term_cols, int term_rows, int& cols, int& rows) {
    if (g_kit.fixed_cols) {
        cols = g_kit.fixed_cols;
        rows = g_kit.fixed_rows;
        return term_cols >= cols && term_rows >= rows;
    }
    cols = std::min(term_cols, MAX_SCREEN_COLS);
    rows = std::min(term_rows, MAX_SCREEN_ROWS);
    return term_cols >= MIN_SCREEN_COLS && term_rows >= MIN_SCREEN_ROWS;
}

bool kit_take_size(int cols, int rows) {
    cols = std::clamp(cols, MIN_SCREEN_COLS, MAX_SCREEN_COLS);
    rows = std::clamp(rows, MIN_SCREEN_ROWS, MAX_SCREEN_ROWS);
    if (cols == g_kit.cols && rows == g_kit.rows) return false;
    g_kit.cols = cols;
    g_kit.rows = rows;
    // Fresh storage, so that a large size once seen holds no memory afterwards.
    std::vector<KitWindow*>(static_cast<size_t>(cols * rows), nullptr).swap(g_kit.owner);
    std::vector<uint16_t>(static_cast<size_t>(cols * rows), BLANK_SCREEN_CELL).swap(g_kit.presented);
    std::vector<OwnerRun>().swap(g_kit.runs);
    g_kit.runs_valid = false;
    g_kit.laying_out = true;
    if (g_kit.layout) g_kit.layout();
    // A window the layout left (a pop-up, a form) that now reaches past the screen's
    // right or bottom edge moves back onto it, as whole as it fits.
    for (KitWindow* w : g_kit.stack) {
        const int dx = std::max(0, w->col2 - (cols - 1)), dy = std::max(0, w->row2 - (rows - 1));
        const int ox = std::min(dx, w->col1), oy = std::min(dy, w->row1);
        if (ox > 0 || oy > 0) wn_move(w, w->col1 - ox, w->row1 - oy, w->col2 - ox, w->row2 - oy);
    }
    g_kit.laying_out = false;
    recompute_owners();
    return true;
}

void kit_set_size(int cols, int rows) { kit_take_size(cols, rows); }

bool kit_init(Backend backend) {
    kit_start_over(backend);
    if (backend == Backend::ncurses) {
        if (!curses_init()) return false;
        // A crash gives the terminal back before anything else is restored.
        signals_add_crash_hook(kit_emergency_restore);
    }
    g_kit.active = true;
    return true;
}

std::string kit_terminal_problem_of(const char* term, bool is_terminal) {
    if (!is_terminal)
        return "Quorrel needs a terminal for its screen: its standard input or output is not one.";
    if (!term || !*term)
        return "Quorrel cannot draw its screen: TERM is not set.\n"
               "It needs cursor addressing: set TERM to this terminal's type (xterm, for one).";
    std::string problem;
    if (curses_term_usable(term, problem)) return {};
    return problem;
}

std::string kit_terminal_problem() {
    const char* term = std::getenv("TERM");
    return kit_terminal_problem_of(term, curses_is_terminal());
}

bool kit_init_terminal(const char* term, std::FILE* out, std::FILE* in) {
    kit_start_over(Backend::ncurses);
    if (!curses_init_on(term, out, in)) return false;
    g_kit.active = true;
    return true;
}

void kit_end() {
    if (!g_kit.active) return;
    if (g_kit.backend == Backend::ncurses) curses_end();
    g_kit.active = false;
}

bool kit_active() { return g_kit.active; }

bool kit_on_terminal() { return g_kit.active && g_kit.backend == Backend::ncurses; }

void kit_suspend() {
    if (g_kit.active && g_kit.backend == Backend::ncurses) curses_suspend();
}

void kit_resume() {
    if (g_kit.active && g_kit.backend == Backend::ncurses) curses_resume();
}

void kit_refresh(bool force) {
    if (!g_kit.active) return;
    if (g_kit.backend == Backend::ncurses) {
        curses_refresh(force);
    } else if (force) {
        for (int r = 0; r < g_kit.rows; ++r)
            for (int c = 0; c < g_kit.cols; ++c)
                g_kit.presented[static_cast<size_t>(r * g_kit.cols + c)] = kit_screen_cell(c, r);
        g_kit.dirty = false;
    }
}

int kit_refresh_due_ms() {
    if (g_kit.active && g_kit.backend == Backend::ncurses) return curses_refresh_due_ms();
    return -1;
}

void kit_emergency_restore() {
    if (g_kit.active && g_kit.backend == Backend::ncurses) curses_emergency_restore();
}

// ---- windows ---------------------------------------------------------------------------

KitWindow* wn_define(int col1, int row1, int col2, int row2, Border border, uint8_t attr,
                     uint8_t border_attr) {
    int b = border == Border::none ? 0 : 1;
    int width = col2 - col1 + 1 - 2 * b, height = row2 - row1 + 1 - 2 * b;
    if (width < 1 || height < 1 || width > MAX_WINDOW_SIDE || height > MAX_WINDOW_SIDE)
        return nullptr;
    auto w = std::make_unique<KitWindow>();
    w->col1 = col1;
    w->row1 = row1;
    w->col2 = col2;
    w->row2 = row2;
    w->border = border;
    w->attr = attr;
    w->border_attr = border_attr;
    w->width = width;
    w->height = height;
    w->cells.assign(static_cast<size_t>(width * height), make_cell(' ', attr));
    w->wrapped.assign(static_cast<size_t>(height), 0);
    KitWindow* raw = w.get();
    g_kit.windows.push_back(std::move(w));
    return raw;
}

void wn_show(KitWindow* w) {
    if (!w) return;
    remove_from_stack(w);
    g_kit.stack.push_back(w);
    w->shown = true;
    w->scrolls = 0;
    claim_cells(w);
}

void wn_raise(KitWindow* w) {
    if (!w || !w->shown) return;
    if (!g_kit.stack.empty() && g_kit.stack.back() == w) return;
    remove_from_stack(w);
    g_kit.stack.push_back(w);
    claim_cells(w);
}

void wn_close(KitWindow* w) {
    if (!w) return;
    auto& notices = g_kit.notices;
    notices.erase(std::remove_if(notices.begin(), notices.end(), [w](const KitNotice& n) { return n.w == w; }),
                  notices.end());
    remove_from_stack(w);
    auto& h = g_kit.follow_history;
    h.erase(std::remove(h.begin(), h.end(), w), h.end());
    if (g_kit.cursor_follow == w) {
        g_kit.cursor_follow = h.empty() ? nullptr : h.back();
        if (!h.empty()) h.pop_back();
    }
    if (g_kit.cursor_pinned == w) g_kit.cursor_pinned = nullptr;
    auto it = std::find_if(g_kit.windows.begin(), g_kit.windows.end(),
                           [w](const std::unique_ptr<KitWindow>& p) { return p.get() == w; });
    bool was_shown = w->shown;
    w->shown = false;
    if (was_shown) release_cells(w);
    if (it != g_kit.windows.end()) g_kit.windows.erase(it);
}

void wn_clear(KitWindow* w) {
    if (!w) return;
    std::fill(w->cells.begin(), w->cells.end(), make_cell(' ', w->attr));
    std::fill(w->wrapped.begin(), w->wrapped.end(), 0);
    w->cur_col = 0;
    w->cur_row = 0;
    w->wrap_pending = false;
    follow(w);
    touched(w);
}

void wn_set_attr(KitWindow* w, uint8_t attr) {
    if (w) w->attr = attr;
}

uint8_t wn_attr(const KitWindow* w) { return w ? w->attr : 0; }

void wn_set_border_attr(KitWindow* w, uint8_t attr) {
    if (!w) return;
    w->border_attr = attr;
    touched(w);
}

void wn_set_title(KitWindow* w, std::string_view title) {
    if (!w) return;
    w->title.assign(title);
    touched(w);
}

int wn_width(const KitWindow* w) { return w ? w->width : 0; }
int wn_height(const KitWindow* w) { return w ? w->height : 0; }
// While the bottom row's scroll waits, the cursor is where that scroll puts it.
int wn_col(const KitWindow* w) { return w ? (w->wrap_pending ? 0 : w->cur_col) : 0; }
int wn_row(const KitWindow* w) { return w ? w->cur_row : 0; }

void wn_goto(KitWindow* w, int col, int row) {
    if (!w) return;
    // The text of the row the cursor leaves ends there.
    w->wrapped[static_cast<size_t>(w->cur_row)] = 0;
    w->cur_col = std::clamp(col, 0, w->width - 1);
    w->cur_row = std::clamp(row, 0, w->height - 1);
    w->wrap_pending = false;
    follow(w);
    touched(w);
}

void wn_putc(KitWindow* w, uint8_t ch) {
    if (!w) return;
    put_glyph(w, ch);
    follow(w);
    touched(w);
}

void wn_puts(KitWindow* w, std::string_view text) {
    if (!w) return;
    size_t i = 0;
    while (i < text.size()) {
        if (w->wrap_pending || w->cur_col < 0 || w->cur_col >= w->width) {
            put_glyph(w, static_cast<uint8_t>(text[i++]));
            continue;
        }
        // What fits in the rest of the cursor's row, in one go; the cursor then stands
        // where glyph after glyph would have left it.
        const auto room = static_cast<size_t>(w->width - w->cur_col);
        const size_t k = std::min(room, text.size() - i);
        uint16_t* cell = w->cells.data() + static_cast<size_t>(w->cur_row * w->width + w->cur_col);
        for (size_t j = 0; j < k; ++j) cell[j] = make_cell(static_cast<uint8_t>(text[i + j]), w->attr);
        i += k;
        w->cur_col += static_cast<int>(k) - 1;
        advance_cursor(w);
    }
    follow(w);
    touched(w);
}

void wn_puts_at(KitWindow* w, int col, int row, std::string_view text) {
    if (!w) return;
    wn_goto(w, col, row);
    wn_puts(w, text);
}

void wn_puts_center(KitWindow* w, int row, std::string_view text) {
    if (!w) return;
    int len = static_cast<int>(text.size());
    int col = len >= w->width ? 0 : (w->width - len) / 2;
    wn_puts_at(w, col, row, text);
}

void wn_put_cells(KitWindow* w, int col, int row, std::string_view text) {
    if (!w || row < 0 || row >= w->height) return;
    for (size_t i = 0; i < text.size(); ++i) {
        int c = col + static_cast<int>(i);
        if (c < 0) continue;
        if (c >= w->width) break;
        w->cells[static_cast<size_t>(row * w->width + c)] = make_cell(static_cast<uint8_t>(text[i]), w->attr);
    }
    touched(w);
}

void wn_scroll_up(KitWindow* w) {
    if (!w) return;
    // A scroll that waits for the next character comes first: the cursor has already
    // gone on to the next row, and this scroll is one more.
    if (w->wrap_pending) scroll_cells(w);
    scroll_cells(w);
    touched(w);
}

void wn_wrap(KitWindow* w) {
    if (!w) return;
    // A full bottom row already goes on in the row its waiting scroll brings.
    if (!w->wrap_pending) {
        w->wrapped[static_cast<size_t>(w->cur_row)] = static_cast<uint16_t>(w->cur_col);
        if (w->cur_row + 1 < w->height) ++w->cur_row;
        else scroll_cells(w);
        w->cur_col = 0;
    }
    follow(w);
    touched(w);
}

namespace {

// Inner size for outer corners with a border; false when the kit does not take it.
bool inner_size(int col1, int row1, int col2, int row2, Border border, int& width, int& height) {
    const int b = border == Border::none ? 0 : 1;
    width = col2 - col1 + 1 - 2 * b;
    height = row2 - row1 + 1 - 2 * b;
    return width >= 1 && height >= 1 && width <= MAX_WINDOW_SIDE && height <= MAX_WINDOW_SIDE;
}

// A window takes new corners, cells and row marks (its old storage given back).
void take_shape(KitWindow* w, int col1, int row1, int col2, int row2, int width, int height,
                std::vector<uint16_t>& cells, std::vector<uint16_t>& wrapped) {
    // While the screen is laid out anew, the owner map is made again once at the end.
    const bool shown = w->shown && !g_kit.laying_out;
    if (shown) release_cells(w);
    w->col1 = col1;
    w->row1 = row1;
    w->col2 = col2;
    w->row2 = row2;
    w->width = width;
    w->height = height;
    w->cells.swap(cells);
    w->wrapped.swap(wrapped);
    w->wrap_pending = false;
    w->scrolls = 0;
    if (shown) claim_cells(w);
    touched(w);
}

// One line of a window's text: where its cells are, and whether it filled whole rows.
struct TextLine {
    std::vector<uint16_t> cells;
    bool full_rows = false;
};

// The rows a line takes at a width.
int rows_of(const TextLine& line, int width, int margin) {
    const int per_row = line.full_rows ? width : std::max(1, width - margin);
    const int len = static_cast<int>(line.cells.size());
    return len == 0 ? 1 : (len + per_row - 1) / per_row;
}

// A text's glyphs, trailing blanks cut.
std::string trimmed_glyphs(const std::vector<uint16_t>& cells) {
    std::string text;
    text.reserve(cells.size());
    for (uint16_t c : cells) text.push_back(static_cast<char>(c & 0xFF));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

void append_glyphs(std::vector<uint16_t>& cells, std::string_view text, uint8_t attr) {
    for (char ch : text) cells.push_back(make_cell(static_cast<uint8_t>(ch), attr));
}

// Lines that would leave rows free above them at the new size, with older text from the
// source put back above them, as far as it reaches to fill the rows.
void fill_from_older(const OlderText& source, std::vector<TextLine>& lines, size_t& cursor_line,
                     size_t& cursor_at, int width, int height, int margin, uint8_t attr) {
    int taken = 0;
    for (const TextLine& line : lines) taken += rows_of(line, width, margin);
    // The cursor's line may take a row more, which only keeps a row in hand.
    if (taken >= height) return;
    std::vector<std::string> shown;
    shown.reserve(lines.size());
    for (const TextLine& line : lines) shown.push_back(trimmed_glyphs(line.cells));
    std::string head;
    if (!source.match(shown, head)) return;
    if (!head.empty()) {
        std::vector<uint16_t> cells;
        append_glyphs(cells, head, attr);
        TextLine& first = lines.front();
        const int had = rows_of(first, width, margin);
        first.cells.insert(first.cells.begin(), cells.begin(), cells.end());
        if (cursor_line == 0) cursor_at += cells.size();
        taken += rows_of(first, width, margin) - had;
    }
    std::vector<TextLine> before;
    std::string text;
    for (int k = 0; taken < height && source.older(k, text); ++k) {
        TextLine line;
        append_glyphs(line.cells, trimmed(text), attr);
        taken += rows_of(line, width, margin);
        before.push_back(std::move(line));
    }
    if (before.empty()) return;
    std::reverse(before.begin(), before.end());
    cursor_line += before.size();
    lines.insert(lines.begin(), std::make_move_iterator(before.begin()), std::make_move_iterator(before.end()));
}

} // namespace

void wn_move(KitWindow* w, int col1, int row1, int col2, int row2) {
    int width, height;
    if (!w || !inner_size(col1, row1, col2, row2, w->border, width, height)) return;
    std::vector<uint16_t> cells(static_cast<size_t>(width * height), make_cell(' ', w->attr));
    std::vector<uint16_t> wrapped(static_cast<size_t>(height), 0);
    const int keep_w = std::min(width, w->width), keep_h = std::min(height, w->height);
    for (int r = 0; r < keep_h; ++r)
        std::copy_n(w->cells.begin() + r * w->width, keep_w, cells.begin() + r * width);
    w->cur_col = std::min(w->cur_col, width - 1);
    w->cur_row = std::min(w->cur_row, height - 1);
    take_shape(w, col1, row1, col2, row2, width, height, cells, wrapped);
}

void wn_reshape(KitWindow* w, int col1, int row1, int col2, int row2, int margin, const OlderText* source) {
    int width, height;
    if (!w || !inner_size(col1, row1, col2, row2, w->border, width, height)) return;
    const uint16_t blank = make_cell(' ', w->attr);
    auto row_at = [w](int r) { return w->cells.data() + static_cast<size_t>(r * w->width); };
    auto used = [&](int r) {
        int n = w->width;
        while (n > 0 && row_at(r)[n - 1] == blank) --n;
        return n;
    };
    // The text's last row: the cursor's, or a row below it that holds something.
    int last = w->cur_row;
    for (int r = w->height - 1; r > w->cur_row; --r)
        if (used(r) > 0) {
            last = r;
            break;
        }
    // The rows joined into lines, the cursor as an offset into its line.
    std::vector<TextLine> lines(1);
    size_t cursor_line = 0, cursor_at = 0;
    for (int r = 0; r <= last; ++r) {
        TextLine& line = lines.back();
        const int goes_on = w->wrapped[static_cast<size_t>(r)];
        const int n = goes_on ? std::min(goes_on, w->width) : used(r);
        if (r == w->cur_row) {
            cursor_line = lines.size() - 1;
            cursor_at = line.cells.size() + static_cast<size_t>(w->wrap_pending ? w->width : w->cur_col);
        }
        line.cells.insert(line.cells.end(), row_at(r), row_at(r) + n);
        if (r == w->cur_row && cursor_at > line.cells.size()) line.cells.resize(cursor_at, blank);
        if (goes_on == w->width) line.full_rows = true;
        if (!goes_on && r < last) lines.emplace_back();
    }
    if (source) fill_from_older(*source, lines, cursor_line, cursor_at, width, height, margin, w->attr);
    // The lines cut into rows of the new width.
    struct NewRow {
        const uint16_t* cells;
        int len;
        uint16_t goes_on;
    };
    std::vector<NewRow> rows;
    int cursor_row = 0, cursor_col = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const TextLine& line = lines[i];
        const int per_row = line.full_rows ? width : std::max(1, width - margin);
        const int len = static_cast<int>(line.cells.size());
        // A line whose text ends at a row's end goes on in the next row when the cursor
        // stands after it, as it did before.
        const bool cursor_here = i == cursor_line;
        int pieces = len == 0 ? 1 : (len + per_row - 1) / per_row;
        if (cursor_here && len > 0 && static_cast<int>(cursor_at) == len && len % per_row == 0) ++pieces;
        for (int k = 0; k < pieces; ++k) {
            const int start = k * per_row;
            const int n = std::max(0, std::min(per_row, len - start));
            const bool more = k + 1 < pieces;
            rows.push_back({line.cells.data() + start, n,
                            static_cast<uint16_t>(more ? (line.full_rows ? width : n) : 0)});
        }
        if (cursor_here) {
            const int at = static_cast<int>(cursor_at);
            const int k = std::min(at / per_row, pieces - 1);
            cursor_row = static_cast<int>(rows.size()) - pieces + k;
            cursor_col = std::min(at - k * per_row, width - 1);
        }
    }
    // The latest rows that fit, the cursor's among them.
    int first = std::max(0, static_cast<int>(rows.size()) - height);
    first = std::min(first, cursor_row);
    std::vector<uint16_t> cells(static_cast<size_t>(width * height), blank);
    std::vector<uint16_t> wrapped(static_cast<size_t>(height), 0);
    for (int r = 0; r < height && first + r < static_cast<int>(rows.size()); ++r) {
        const NewRow& row = rows[static_cast<size_t>(first + r)];
        std::copy_n(row.cells, row.len, cells.begin() + r * width);
        wrapped[static_cast<size_t>(r)] = row.goes_on;
    }
    w->cur_row = cursor_row - first;
    w->cur_col = cursor_col;
    take_shape(w, col1, row1, col2, row2, width, height, cells, wrapped);
}

uint8_t wn_char_at(const KitWindow* w, int col, int row) {
    if (!w || col < 0 || row < 0 || col >= w->width || row >= w->height) return 0;
    return static_cast<uint8_t>(w->cells[static_cast<size_t>(row * w->width + col)] & 0xFF);
}

uint8_t wn_attr_at(const KitWindow* w, int col, int row) {
    if (!w || col < 0 || row < 0 || col >= w->width || row >= w->height) return 0;
    return static_cast<uint8_t>(w->cells[static_cast<size_t>(row * w->width + col)] >> 8);
}

void kit_redraw_all() {
    recompute_owners();
    if (g_kit.active && g_kit.backend == Backend::ncurses) curses_full_redraw();
}

// ---- the composed screen ---------------------------------------------------------------

uint8_t screen_char(int col, int row) { return static_cast<uint8_t>(kit_screen_cell(col, row) & 0xFF); }
uint8_t screen_attr(int col, int row) { return static_cast<uint8_t>(kit_screen_cell(col, row) >> 8); }

std::string screen_row_text(int row) {
    std::string text(static_cast<size_t>(g_kit.cols), ' ');
    for (int c = 0; c < g_kit.cols; ++c) text[static_cast<size_t>(c)] = static_cast<char>(screen_char(c, row));
    return text;
}

std::string screen_shown_row_text(int row) {
    std::string text(static_cast<size_t>(g_kit.cols), ' ');
    if (row < 0 || row >= g_kit.rows) return text;
    for (int c = 0; c < g_kit.cols; ++c)
        text[static_cast<size_t>(c)] = static_cast<char>(g_kit.presented[static_cast<size_t>(row * g_kit.cols + c)] & 0xFF);
    return text;
}

std::string screen_text() {
    std::string text;
    for (int r = 0; r < g_kit.rows; ++r) {
        if (r) text.push_back('\n');
        text += screen_row_text(r);
    }
    return text;
}

void kit_cursor_shape(int shape) {
    g_kit.cursor_shape = std::clamp(shape, 0, 2);
    if (g_kit.active && g_kit.backend == Backend::ncurses) curses_cursor_changed();
}

void kit_cursor_window(KitWindow* w) {
    g_kit.cursor_pinned = w;
    if (g_kit.active && g_kit.backend == Backend::ncurses) curses_cursor_changed();
}

void kit_mouse_changed() {
    if (g_kit.active && g_kit.backend == Backend::ncurses) curses_mouse_changed();
}

void kit_mouse_on() {
    g_kit.mouse_wanted = true;
    kit_mouse_changed();
}

void kit_mouse_off() {
    g_kit.mouse_wanted = false;
    kit_mouse_changed();
}

bool kit_mouse_present() {
    if (!g_kit.active) return false;
    return g_kit.backend == Backend::ncurses ? curses_mouse_present() : g_kit.headless_mouse;
}

void kit_set_headless_mouse(bool present) { g_kit.headless_mouse = present; }

// ---- keyboard --------------------------------------------------------------------------

namespace {

bool terminal_backend() { return g_kit.active && g_kit.backend == Backend::ncurses; }

// Take the next code off the queue, noting a click's position.
int pop_key() {
    int code = g_kit.keys.front();
    g_kit.keys.pop_front();
    if (g_kit.notice_pass > 0) --g_kit.notice_pass;
    if (code == 0 && !g_kit.keys.empty() && g_kit.keys.front() == scan::MOUSE &&
        !g_kit.clicks.empty()) {
        g_kit.last_click = g_kit.clicks.front();
        g_kit.clicks.pop_front();
    }
    return code;
}

// Take a notice off the screen.
void close_notice_window(KitWindow* w) {
    wn_clear(w);
    wn_close(w);
}

// The key at the head of the queue closes the notices that are up; it goes no further
// when one of them takes it (true then).
bool notices_take_key() {
    if (g_kit.notices.empty() || g_kit.keys.empty() || g_kit.notice_pass > 0) return false;
    const std::vector<KitNotice> closing = std::move(g_kit.notices);
    g_kit.notices.clear();
    bool taken = false;
    for (const KitNotice& n : closing) {
        close_notice_window(n.w);
        if (n.on_key) n.on_key();
        taken = taken || n.takes_key;
    }
    if (taken && pop_key() == 0 && !g_kit.keys.empty()) pop_key();
    return taken;
}

} // namespace

void kit_notice(KitWindow* w, int ticks, NoticeKey key, void (*on_key)()) {
    if (!w) return;
    const uint64_t until = ticks > 0 ? monotonic_ms() + static_cast<uint64_t>(ticks) * 10000u / 182u : 0;
    g_kit.notices.push_back({w, until, key == NoticeKey::taken, on_key});
    // What was typed before the notice came goes on as typed.
    g_kit.notice_pass = g_kit.keys.size();
    // Tests that skip timed waits see the idle function run once with the notice up,
    // as in such a wait.
    if (g_kit.fast_waits) {
        kit_refresh(true);
        kit_idle();
    }
}

bool kit_notice_up() { return !g_kit.notices.empty(); }

bool kit_notice_take_key() {
    if (g_kit.notices.empty()) return false;
    if (terminal_backend() && g_kit.keys.empty()) curses_pump_keys();
    return notices_take_key();
}

int kit_notice_tick() {
    std::vector<KitNotice>& all = g_kit.notices;
    const uint64_t now = monotonic_ms();
    int due = -1;
    for (size_t i = 0; i < all.size();) {
        if (all[i].until_ms == 0) {
            ++i;
        } else if (all[i].until_ms <= now) {
            KitWindow* w = all[i].w;
            all.erase(all.begin() + static_cast<std::ptrdiff_t>(i));
            close_notice_window(w);
        } else {
            const int left = static_cast<int>(all[i].until_ms - now);
            if (due < 0 || left < due) due = left;
            ++i;
        }
    }
    return due;
}

bool kbd_hit() {
    if (terminal_backend() && g_kit.keys.empty()) curses_pump_keys();
    notices_take_key();
    if (terminal_backend() && g_kit.keys.empty()) curses_pump_keys();
    return !g_kit.keys.empty();
}

int kbd_get() {
    if (!terminal_backend()) {
        notices_take_key();
        if (g_kit.keys.empty()) {
            // Nothing typed: a test never hangs, it reads ESC, unless the idle function
            // typed something meanwhile (a test playing the user at a prompt).
            kit_idle();
            notices_take_key();
            if (!g_kit.keys.empty()) return pop_key();
            ++g_kit.starved;
            return ESC;
        }
        return pop_key();
    }
    for (;;) {
        if (g_kit.keys.empty()) curses_pump_keys();
        notices_take_key();
        if (!g_kit.keys.empty()) return pop_key();
        // When the program must end (hang-up, SIGTERM), waits give ESC so dialogs unwind.
        if (signals_termination_requested() || curses_hung_up()) return ESC;
        signals_dispatch(); // Ctrl-C works while a dialog waits, as Ctrl-Break did
        kit_idle();
        curses_refresh(true);
        // Sleep until a key, a signal, the clock's next second (the idle function's
        // clock) or the end of a notice's time; keys and signals wake the wait at once.
        int wait = std::min(ms_to_next_second() + 1, 1000);
        const int notice_due = kit_notice_tick();
        if (notice_due >= 0 && notice_due < wait) wait = notice_due + 1;
        curses_wait_input(wait);
    }
}

void kbd_flush() {
    if (terminal_backend()) curses_flush_input();
    g_kit.keys.clear();
    g_kit.clicks.clear();
}

void kbd_push(int code) { g_kit.keys.push_back(code); }

void kbd_push_text(std::string_view text) {
    for (char c : text) g_kit.keys.push_back(static_cast<uint8_t>(c));
}

void kbd_push_ext(int scan) {
    g_kit.keys.push_back(0);
    g_kit.keys.push_back(scan);
}

int kbd_starved_count() { return g_kit.starved; }

KitClick kit_last_click() { return g_kit.last_click; }

void kbd_push_click(int col, int row) {
    g_kit.clicks.push_back({col, row});
    kbd_push_ext(scan::MOUSE);
}

// ---- idle function and waits -----------------------------------------------------------

void kit_set_idle(IdleFunction fn) { g_kit.idle = fn; }

void kit_idle() {
    kit_notice_tick();
    if (!g_kit.idle || g_kit.in_idle) return;
    g_kit.in_idle = true;
    g_kit.idle();
    g_kit.in_idle = false;
}

void kit_set_fast_waits(bool on) { g_kit.fast_waits = on; }

void kit_wait_ticks(int ticks) {
    if (g_kit.fast_waits || ticks <= 0) {
        kit_idle();
        kit_refresh(true);
        return;
    }
    // 18.2 ticks a second: 10000 / 182 ms per tick.
    uint64_t end = monotonic_ms() + static_cast<uint64_t>(ticks) * 10000u / 182u;
    kit_refresh(true);
    for (;;) {
        if (terminal_backend()) signals_dispatch();
        kit_idle();
        kit_refresh(true);
        uint64_t now = monotonic_ms();
        if (now >= end) return;
        if (signals_termination_requested()) return;
        sleep_ms(static_cast<int>(std::min<uint64_t>(end - now, 10)));
    }
}
