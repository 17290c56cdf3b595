#include "display/scrollback.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/ascii.h"
#include "core/config.h"
#include "core/link.h"
#include "core/printable.h"
#include "display/output.h"
#include "display/statusbar.h"
#include "platform/dos/appendfile.h"
#include "platform/dos/textfile.h"
#include "platform/kit/cp437.h"
#include "platform/kit/kit.h"
#include "sound/sound.h"

ScrollbackState g_sb;

namespace {


// The viewer covers the window area, and its bar the status bar's row.
constexpr const char* BAR_TEXT = " SCROLLBACK...press ESC to exit (S to Save) ";
// After the bar's text: the search keys, or what the last key did (a search's line).
constexpr const char* BAR_KEYS = "/ ? n N search";
constexpr const char* TOP_MARKER = "*** TOP OF BUFFER ***";
// The search field at the bar: the key's character in column 0, the field after it, and
// a reminder at the right end.
constexpr int SEARCH_COL = 1, SEARCH_WIDTH = 66;
constexpr const char* SEARCH_HINT = "ESC abandons";

// The save pop-up and its name field.
constexpr int SAVE_COL1 = 10, SAVE_ROW1 = 7, SAVE_COL2 = 61, SAVE_ROW2 = 11;
constexpr int NAME_FIELD = 48;
// A longer name scrolls sideways in the field.
constexpr int NAME_LONGEST = 255;
constexpr int NOTICE_TICKS = 20;

bool valid(int n) { return n >= 0 && n < WINDOW_COUNT; }

int block_lines(const ScrollbackBuffer& b) { return std::min<int>(b.cap, SB_BLOCK_LINES); }

// A new block of empty lines; nullptr when memory is short.
std::unique_ptr<ScrollbackLine[]> new_block(int lines) {
    std::unique_ptr<ScrollbackLine[]> block(new (std::nothrow) ScrollbackLine[lines]);
    if (block)
        for (int i = 0; i < lines; ++i) {
            block[i].text[0] = '\0';
            block[i].len = 0;
            block[i].goes_on = false;
        }
    return block;
}

// The ring slot of line i.
ScrollbackLine& line_at(ScrollbackBuffer& b, int i) {
    unsigned slot = static_cast<unsigned>(b.head) + static_cast<unsigned>(i);
    if (slot >= b.cap) slot -= b.cap;
    return b.blocks[slot / SB_BLOCK_LINES][slot % SB_BLOCK_LINES];
}

// Make room for the next line: the fill index moves on, or, with the buffer full, the
// oldest line goes and its slot takes the new line.
void next_line(ScrollbackBuffer& b) {
    if (b.fill + 1 >= b.cap) {
        b.head = static_cast<uint16_t>(b.head + 1 == b.cap ? 0 : b.head + 1);
        return;
    }
    // The ring has not turned yet, so slot and line index agree.
    const unsigned slot = static_cast<unsigned>(b.fill) + 1;
    if (slot / SB_BLOCK_LINES >= b.blocks.size()) {
        auto block = new_block(block_lines(b));
        if (!block) {
            // No memory for more lines: the buffer keeps the lines it has from now on.
            b.cap = static_cast<uint16_t>(b.fill + 1);
            b.head = static_cast<uint16_t>(b.head + 1 == b.cap ? 0 : b.head + 1);
            return;
        }
        b.blocks.push_back(std::move(block));
    }
    ++b.fill;
}

// ---- the viewer ----

// What one row of the view shows.
constexpr int ROW_BLANK = -2, ROW_MARKER = -1;

struct View {
    int n;
    int last;               // the last of the view's lines (the fill index at 80 columns)
    int fill;               // L, the buffer's fill index
    std::vector<int> rows;  // per row of the view: ROW_BLANK, ROW_MARKER or a view line
    // On a screen of another width than the stored lines', the view's lines are the
    // buffer's received lines wrapped again at it: their texts, the stored line each
    // begins in, and the first view line of each stored line. Empty at 80 columns,
    // where each stored line is a view line.
    std::vector<std::string> texts;
    std::vector<int> stored_of;
    std::vector<int> view_of;
    KitWindow* win;
    KitWindow* bar;
    int found = -1;         // the line the last search found, shown highlighted
    std::string note;       // what the bar tells after the key just handled
};

int view_rows(const View& v) { return static_cast<int>(v.rows.size()); }

bool rewrapped(const View& v) { return !v.stored_of.empty(); }
std::string_view view_text(const View& v, int i) {
    if (!rewrapped(v)) return sb_line(v.n, i);
    return i >= 0 && i <= v.last ? std::string_view(v.texts[static_cast<size_t>(i)]) : std::string_view();
}
int stored_line(const View& v, int i) {
    if (!rewrapped(v) || i < 0) return i;
    return v.stored_of[static_cast<size_t>(std::min(i, v.last))];
}
int view_line(const View& v, int line) {
    if (!rewrapped(v) || line < 0) return line;
    return v.view_of[static_cast<size_t>(std::min(line, v.fill))];
}

// The view's lines for a width: at the stored lines' own width each is one, else the
// received lines (stored lines joined where a wrap cut them) cut into rows of the
// width less its last column, as a window shows them.
void make_view_lines(View& v, int width) {
    v.fill = sb_fill_index(v.n);
    v.texts.clear();
    v.stored_of.clear();
    v.view_of.clear();
    v.last = v.fill;
    if (width == SB_LINE_MAX) return;
    const auto per_row = static_cast<size_t>(std::max(1, width - 1));
    v.view_of.resize(static_cast<size_t>(v.fill + 1));
    for (int i = 0; i <= v.fill;) {
        const int first = i;
        const auto first_view = static_cast<int>(v.texts.size());
        std::string line;
        for (;;) {
            v.view_of[static_cast<size_t>(i)] = first_view + static_cast<int>(line.size() / per_row);
            line += sb_line(v.n, i);
            if (i >= v.fill || !sb_line_goes_on(v.n, i)) break;
            ++i;
        }
        ++i;
        size_t at = 0;
        do {
            v.texts.push_back(line.substr(at, per_row));
            v.stored_of.push_back(first);
            at += per_row;
        } while (at < line.size());
    }
    v.last = static_cast<int>(v.texts.size()) - 1;
}

int first_used(const View& v) {
    for (int r = 0; r < view_rows(v); ++r)
        if (v.rows[r] != ROW_BLANK) return r;
    return -1;
}
int last_used(const View& v) {
    for (int r = view_rows(v) - 1; r >= 0; --r)
        if (v.rows[r] != ROW_BLANK) return r;
    return -1;
}
int top_of(const View& v) {
    int r = first_used(v);
    return r < 0 ? ROW_BLANK : v.rows[r];
}
int bottom_of(const View& v) {
    int r = last_used(v);
    return r < 0 ? ROW_BLANK : v.rows[r];
}
bool at_top(const View& v) { return top_of(v) == ROW_MARKER; }
bool at_bottom(const View& v) { return bottom_of(v) == v.last; }

void clear_rows(View& v) { std::fill(std::begin(v.rows), std::end(v.rows), ROW_BLANK); }

// Lines first..last as text arrives in a cleared window: each starts a new line and
// is printed there, so a full page ends on rows 0-19 and a shorter one leaves row 0
// empty.
void arrive(View& v, int first, int last) {
    clear_rows(v);
    int row = 0;
    for (int i = first; i <= last; ++i) {
        if (row == view_rows(v) - 1) {
            std::copy(v.rows.begin() + 1, v.rows.end(), v.rows.begin());
            v.rows[view_rows(v) - 1] = ROW_BLANK;
        } else {
            ++row;
        }
        v.rows[row] = i;
    }
}

// Text of a line as it arrived, for searching (defined with the search below).
struct JoinedText {
    std::string text; // the end of the lines before that a wrap cut, the line, the start of the next ones
    int start = 0;    // where the line begins in it
    int len = 0;      // the line's length
};
JoinedText joined_around(int n, int i, size_t text_len);
int find_lowered(const char* line, int len, std::string_view text, int start);

// The found text stands out in the view's own colours reversed, which differ from the
// view's on any scheme that shows text at all.
uint8_t found_attr() { return attr_of(g_colors.sbbg, g_colors.sbfg); }

// Every occurrence of the search text on a row, highlighted: those in its line and the
// parts of those that a wrap carries over from the line before or into the next.
void highlight(const View& v, int row) {
    const std::string& text = g_sb.search_text;
    if (text.empty()) return;
    if (rewrapped(v)) {
        // A row of a line wrapped again: the occurrences on the row.
        const std::string_view line = view_text(v, v.rows[row]);
        const uint8_t saved = wn_attr(v.win);
        wn_set_attr(v.win, found_attr());
        for (int p = find_lowered(line.data(), static_cast<int>(line.size()), text, 0); p >= 0;
             p = find_lowered(line.data(), static_cast<int>(line.size()), text, p + static_cast<int>(text.size())))
            wn_put_cells(v.win, p, row, line.substr(static_cast<size_t>(p), text.size()));
        wn_set_attr(v.win, saved);
        return;
    }
    const int i = v.rows[row];
    const std::string_view line = sb_line(v.n, i);
    const JoinedText j = joined_around(v.n, i, text.size());
    std::vector<bool> marked(line.size(), false);
    bool any = false;
    // Every start, overlapping ones too, so that the marks are the union of them all.
    for (int p = find_lowered(j.text.data(), static_cast<int>(j.text.size()), text, 0); p >= 0;
         p = find_lowered(j.text.data(), static_cast<int>(j.text.size()), text, p + 1)) {
        const int from = std::max(p, j.start), to = std::min(p + static_cast<int>(text.size()), j.start + j.len);
        for (int c = from; c < to; ++c) marked[static_cast<size_t>(c - j.start)] = any = true;
    }
    if (!any) return;
    const uint8_t saved = wn_attr(v.win);
    wn_set_attr(v.win, found_attr());
    for (size_t c = 0; c < line.size();) {
        if (!marked[c]) {
            ++c;
            continue;
        }
        size_t e = c;
        while (e < line.size() && marked[e]) ++e;
        wn_put_cells(v.win, static_cast<int>(c), row, line.substr(c, e - c));
        c = e;
    }
    wn_set_attr(v.win, saved);
}

void draw(const View& v) {
    wn_clear(v.win);
    for (int r = 0; r < view_rows(v); ++r) {
        if (v.rows[r] == ROW_MARKER) {
            wn_put_cells(v.win, 0, r, TOP_MARKER);
        } else if (v.rows[r] >= 0) {
            wn_put_cells(v.win, 0, r, view_text(v, v.rows[r]));
            // Once a search has found its text, it is marked wherever it shows.
            if (v.found >= 0) highlight(v, r);
        }
    }
}

void draw_bar(const View& v) {
    wn_clear(v.bar);
    const std::string after = v.note.empty() ? BAR_KEYS : v.note;
    wn_puts_center(v.bar, 0, std::string(BAR_TEXT) + after + " ");
}

void first_page(View& v, int cursor_row) {
    clear_rows(v);
    const int first = std::max(0, v.last - cursor_row);
    for (int i = first; i <= v.last; ++i) v.rows[i - first] = i;
}

void home(View& v) {
    clear_rows(v);
    v.rows[0] = ROW_MARKER;
    for (int i = 0; i < view_rows(v) - 1 && i <= v.last; ++i) v.rows[i + 1] = i;
}

void end(View& v) { arrive(v, std::max(0, v.last - (view_rows(v) - 1)), v.last); }

void line_up(View& v) {
    const int top = top_of(v);
    std::copy_backward(v.rows.begin(), v.rows.end() - 1, v.rows.end());
    v.rows[0] = top == 0 ? ROW_MARKER : top - 1;
}

void line_down(View& v) {
    const int bottom = bottom_of(v);
    std::copy(v.rows.begin() + 1, v.rows.end(), v.rows.begin());
    v.rows[view_rows(v) - 1] = bottom + 1;
}

void page_up(View& v) {
    const int first = top_of(v) - view_rows(v);
    if (first < 1) {
        home(v);
        return;
    }
    clear_rows(v);
    for (int r = 0; r < view_rows(v); ++r) v.rows[r] = first + r;
}

void page_down(View& v) {
    const int bottom = bottom_of(v);
    if (v.last - bottom < view_rows(v) - 1) {
        end(v);
        return;
    }
    arrive(v, bottom + 1, std::min(bottom + view_rows(v), v.last));
}

// ---- searching ----

// Lower-case ASCII letters; every other byte as it is.
struct LowerTable {
    uint8_t to[256];
    constexpr LowerTable() : to() {
        for (int c = 0; c < 256; ++c) to[c] = static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
};
constexpr LowerTable LOWER;

// The column of text (already in lower case) in line at or after start; -1 when absent.
int find_lowered(const char* line, int len, std::string_view text, int start) {
    const int m = static_cast<int>(text.size());
    if (m == 0 || len - start < m) return -1;
    const uint8_t first = static_cast<uint8_t>(text[0]);
    for (int i = start; i + m <= len; ++i) {
        if (LOWER.to[static_cast<uint8_t>(line[i])] != first) continue;
        int k = 1;
        while (k < m && LOWER.to[static_cast<uint8_t>(line[i + k])] == static_cast<uint8_t>(text[k])) ++k;
        if (k == m) return i;
    }
    return -1;
}

// Append to out up to `want` characters of the text that goes on after line i (the
// lines after it, while a wrap cut each); line_of gives a line by index.
template <class LineOf>
void append_following(const ScrollbackBuffer& b, int i, size_t want, std::string& out, LineOf line_of) {
    for (int k = i; want > 0 && k < b.fill && line_of(k).goes_on; ++k) {
        const ScrollbackLine& next = line_of(k + 1);
        const size_t take = std::min<size_t>(want, next.len);
        out.append(next.text, take);
        want -= take;
    }
}

JoinedText joined_around(int n, int i, size_t text_len) {
    JoinedText j;
    if (!sb_exists(n) || i < 0 || i > g_sb.buf[n].fill) return j;
    ScrollbackBuffer& b = g_sb.buf[n];
    auto line_of = [&b](int k) -> const ScrollbackLine& { return line_at(b, k); };
    const size_t reach = text_len > 0 ? text_len - 1 : 0;
    // Back over the lines before that a wrap cut, as far as an occurrence may reach.
    int first = i;
    size_t before = 0;
    while (first > 0 && before < reach && line_of(first - 1).goes_on) before += line_of(--first).len;
    for (int k = first; k < i; ++k) j.text.append(line_of(k).text, line_of(k).len);
    if (j.text.size() > reach) j.text.erase(0, j.text.size() - reach);
    j.start = static_cast<int>(j.text.size());
    j.len = line_of(i).len;
    j.text.append(line_of(i).text, line_of(i).len);
    append_following(b, i, reach, j.text, line_of);
    return j;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(LOWER.to[static_cast<uint8_t>(c)]);
    return out;
}

// The first and the last line index of the view, the marker and blank rows skipped.
int top_line(const View& v) {
    for (int r = 0; r < view_rows(v); ++r)
        if (v.rows[r] >= 0) return v.rows[r];
    return 0;
}
int bottom_line(const View& v) {
    for (int r = view_rows(v) - 1; r >= 0; --r)
        if (v.rows[r] >= 0) return v.rows[r];
    return v.last;
}
bool in_view(const View& v, int line) { return line >= 0 && std::find(v.rows.begin(), v.rows.end(), line) != v.rows.end(); }

// Bring a line into view as near the middle as the buffer allows: on row 10 when there
// are lines enough above and below it; near the top of the buffer the HOME page, near
// its end the END page.
void show_around(View& v, int line) {
    int top = line - view_rows(v) / 2;
    top = std::min(top, v.last - (view_rows(v) - 1));
    if (top < 0) {
        if (line <= view_rows(v) - 2) {
            home(v);
            return;
        }
        top = 0;
    }
    clear_rows(v);
    for (int r = 0; r < view_rows(v) && top + r <= v.last; ++r) v.rows[r] = top + r;
}

// Where a search begins: a repeated one (n, N, an empty field) just past the line found
// last while that is in view; a new one, or one with the found line out of view, at the
// view's edge it leaves by, so that what is on the screen is looked at first: the top
// line toward newer lines, the bottom line toward older ones.
enum class From { found_line, view_edge };

// Search in a direction with the last search's text and show what it found.
void run_search(View& v, int dir, From start) {
    int from;
    if (start == From::found_line && in_view(v, view_line(v, v.found)))
        from = v.found;
    else
        from = dir > 0 ? stored_line(v, top_line(v)) - 1 : stored_line(v, bottom_line(v)) + 1;
    const SbFound f = sb_search(v.n, g_sb.search_text, from, dir);
    if (f.line < 0) {
        // Told on the screen first; the beep plays while the keys go on.
        v.note = "not found";
        draw_bar(v);
        kit_refresh(true);
        beep();
        return;
    }
    v.found = f.line;
    show_around(v, view_line(v, f.line));
    draw(v);
    char where[64];
    std::snprintf(where, sizeof where, "%sline %d of %d", f.wrapped ? "search wrapped: " : "", f.line + 1,
                  v.fill + 1);
    v.note = where;
}

// The last search again in a direction, from the line it found; told when there is
// none yet.
void repeat_search_toward(View& v, int dir) {
    if (g_sb.search_text.empty() || g_sb.search_dir == 0) {
        beep();
        v.note = "no search yet";
        return;
    }
    run_search(v, dir, From::found_line);
}

// '/' or '?': the text to search for, in a field at the bar. An empty field repeats the
// last search in the key's direction.
void ask_and_search(View& v, int key) {
    const int dir = key == '/' ? 1 : -1;
    wn_clear(v.bar);
    wn_put_cells(v.bar, 0, 0, std::string(1, static_cast<char>(key)));
    wn_put_cells(v.bar, wn_width(v.bar) - static_cast<int>(std::strlen(SEARCH_HINT)), 0, SEARCH_HINT);
    std::string text;
    const EntryEnd how = wn_entry(v.bar, SEARCH_COL, 0, SEARCH_WIDTH, SB_LINE_MAX, Picture::any, entry_attr(), text);
    if (how != EntryEnd::enter) return;
    if (text.empty()) {
        // The last text, in this key's direction from now on.
        if (!g_sb.search_text.empty()) g_sb.search_dir = dir;
        repeat_search_toward(v, dir);
        return;
    }
    g_sb.search_text = lowered(text);
    g_sb.search_dir = dir;
    run_search(v, dir, From::view_edge);
}

// n and N: the last search again, in its own direction or in the other.
void repeat_search(View& v, bool reverse) { repeat_search_toward(v, reverse ? -g_sb.search_dir : g_sb.search_dir); }

// The viewer's extended keys: when each is refused, and what it does.
struct ViewKey {
    int scan;
    bool (*refused)(const View&);
    void (*run)(View&);
};
const ViewKey VIEW_KEYS[] = {
    {scan::UP, at_top, line_up},     {scan::DOWN, at_bottom, line_down},
    {scan::PGUP, at_top, page_up},   {scan::HOME, at_top, home},
    {scan::PGDN, at_bottom, page_down}, {scan::END, at_bottom, end},
};

// The viewer's ordinary keys and what each does (any other beeps).
struct OrdinaryKey {
    int key;
    void (*run)(View&, int key);
};
const OrdinaryKey ORDINARY_KEYS[] = {
    {'s', [](View& v, int) { save_scrollback(v.n, v.fill); }},
    {'S', [](View& v, int) { save_scrollback(v.n, v.fill); }},
    {'/', ask_and_search},
    {'?', ask_and_search},
    {'n', [](View& v, int) { repeat_search(v, false); }},
    {'N', [](View& v, int) { repeat_search(v, true); }},
};
const OrdinaryKey* find_ordinary_key(int key) {
    for (const OrdinaryKey& k : ORDINARY_KEYS)
        if (k.key == key) return &k;
    return nullptr;
}

void close_if(KitWindow* w) {
    if (w) wn_close(w);
}

// The viewer while it is open (the screen's layout reaches it there).
View* g_open_view = nullptr;

// The stamp lines of a save.
std::string save_stamp(const char* what) {
    return std::string("\nQuorrel:  scrollback buffer save ") + what + " at " + date_text() + " at " +
           time_text() + "\n\n";
}

} // namespace

void scrollback_relayout() {
    View* v = g_open_view;
    if (!v) return;
    const ScreenLayout layout = screen_layout();
    const int rows = layout.area_row2 + 1;
    // The view keeps its top line, or its last page when that is what it showed.
    const bool bottom = at_bottom(*v);
    const int top_stored = stored_line(*v, top_of(*v));
    make_view_lines(*v, layout.cols);
    const int top = top_stored < 0 ? top_stored : view_line(*v, top_stored);
    wn_move(v->win, 0, 0, layout.cols - 1, layout.area_row2);
    wn_move(v->bar, 0, layout.status_row, layout.cols - 1, layout.status_row);
    v->rows.assign(static_cast<size_t>(rows), ROW_BLANK);
    if (bottom) {
        end(*v);
    } else if (top == ROW_MARKER) {
        home(*v);
    } else {
        for (int r = 0; r < rows && top + r <= v->last; ++r) v->rows[static_cast<size_t>(r)] = top + r;
    }
    draw(*v);
    draw_bar(*v);
}

void reset_scrollback() {
    for (int n = 0; n < WINDOW_COUNT; ++n) sb_release(n);
    g_sb.search_text.clear();
    g_sb.search_dir = 0;
}

bool sb_create(int n) {
    if (!valid(n)) return false;
    sb_release(n);
    ScrollbackBuffer& b = g_sb.buf[n];
    const int capbuff = std::min<int>(g_config.capbuff, SB_CAPBUFF_MAX);
    if (capbuff <= 0 || (g_link.analyzer_win != 0 && n == g_link.analyzer_win)) return true;
    b.cap = static_cast<uint16_t>(capbuff);
    auto block = new_block(block_lines(b));
    if (!block) {
        b = ScrollbackBuffer{};
        return false;
    }
    b.blocks.push_back(std::move(block));
    b.head = 0;
    b.fill = 0;
    b.flag = 1;
    return true;
}

void sb_add_char(int n, uint8_t c) {
    if (!valid(n)) return;
    ScrollbackBuffer& b = g_sb.buf[n];
    if (!b.flag) return;
    ScrollbackLine* line = &line_at(b, b.fill);
    if (c == CR || line->len == SB_LINE_MAX) {
        if (line->len == 0) {
            line->text[0] = ' ';
            line->text[1] = '\0';
            line->len = 1;
        }
        // A full line that more text follows goes on in the next.
        line->goes_on = c != CR && c != LF;
        next_line(b);
        line = &line_at(b, b.fill);
        line->text[0] = '\0';
        line->len = 0;
        line->goes_on = false;
        if (c == CR || c == LF) return;
    } else if (c == LF) {
        return;
    }
    if (c == 0) return;
    line->text[line->len++] = static_cast<char>(c);
    line->text[line->len] = '\0';
}

void sb_add_text(int n, const uint8_t* text, size_t len) {
    if (!valid(n)) return;
    ScrollbackBuffer& b = g_sb.buf[n];
    if (!b.flag) return;
    ScrollbackLine* line = &line_at(b, b.fill);
    while (len > 0) {
        if (line->len == SB_LINE_MAX) {
            line->goes_on = true;
            next_line(b);
            line = &line_at(b, b.fill);
            line->len = 0;
            line->goes_on = false;
        }
        size_t k = static_cast<size_t>(SB_LINE_MAX - line->len);
        if (k > len) k = len;
        std::memcpy(line->text + line->len, text, k);
        line->len = static_cast<decltype(line->len)>(line->len + k);
        line->text[line->len] = '\0';
        text += k;
        len -= k;
    }
}

void sb_wrap(int n) {
    if (!sb_exists(n)) return;
    ScrollbackBuffer& b = g_sb.buf[n];
    const bool text = line_at(b, b.fill).len > 0;
    sb_add_char(n, CR);
    // The line just ended (now before the fill index, or the fill index itself when
    // CAPBUFF is 1 and it was dropped).
    if (text && b.fill > 0) line_at(b, b.fill - 1).goes_on = true;
}

bool sb_line_goes_on(int n, int i) {
    if (!sb_exists(n) || i < 0 || i >= g_sb.buf[n].fill) return false;
    return line_at(g_sb.buf[n], i).goes_on;
}

namespace {

// Window n's received line that ends at stored line `end`, and the stored line it
// begins at.
std::string received_line(ScrollbackBuffer& b, int end, int& start) {
    start = end;
    while (start > 0 && line_at(b, start - 1).goes_on) --start;
    std::string text;
    for (int i = start; i <= end; ++i) text.append(line_at(b, i).text, line_at(b, i).len);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

} // namespace

bool sb_older_text(int n, OlderText& source) {
    if (!sb_exists(n)) return false;
    // The stored line that ends the next older received line; -1 once none is left.
    auto next_end = std::make_shared<int>(-1);
    source.match = [n, next_end](const std::vector<std::string>& shown, std::string& head) {
        ScrollbackBuffer& b = g_sb.buf[n];
        int end = b.fill;
        for (size_t i = shown.size(); i-- > 0;) {
            if (end < 0) return false;
            int start = 0;
            const std::string text = received_line(b, end, start);
            const std::string& mine = shown[i];
            if (i > 0 ? text != mine
                      : text.size() < mine.size() || text.compare(text.size() - mine.size(), mine.size(), mine) != 0)
                return false;
            if (i == 0) head = text.substr(0, text.size() - mine.size());
            end = start - 1;
        }
        *next_end = end;
        return true;
    };
    source.older = [n, next_end](int, std::string& text) {
        if (*next_end < 0) return false;
        int start = 0;
        text = received_line(g_sb.buf[n], *next_end, start);
        *next_end = start - 1;
        return true;
    };
    return true;
}

void sb_release(int n) {
    if (!valid(n)) return;
    g_sb.buf[n] = ScrollbackBuffer{};
}

bool sb_exists(int n) { return valid(n) && g_sb.buf[n].flag != 0; }

int sb_fill_index(int n) { return sb_exists(n) ? g_sb.buf[n].fill : 0; }

const char* sb_line(int n, int i) {
    if (!sb_exists(n) || i < 0 || i > g_sb.buf[n].fill) return "";
    return line_at(g_sb.buf[n], i).text;
}

int sb_find_in_line(std::string_view line, std::string_view text, int start) {
    const std::string low = lowered(text);
    return find_lowered(line.data(), static_cast<int>(line.size()), low, std::max(0, start));
}

SbFound sb_search(int n, std::string_view text, int from, int dir) {
    SbFound found;
    if (!sb_exists(n) || text.empty() || (dir != 1 && dir != -1)) return found;
    ScrollbackBuffer& b = g_sb.buf[n];
    const std::string low = lowered(text);
    const int last = b.fill;
    const size_t reach = low.size() - 1;
    std::string joined; // a short text needs no memory of its own for this
    auto line_of = [&b](int k) -> const ScrollbackLine& { return line_at(b, k); };
    int i = std::clamp(from, -1, last + 1);
    for (int step = 0; step <= last; ++step) {
        i += dir;
        if (i > last) {
            i = 0;
            found.wrapped = true;
        } else if (i < 0) {
            i = last;
            found.wrapped = true;
        }
        const ScrollbackLine& line = line_at(b, i);
        int col = find_lowered(line.text, line.len, low, 0);
        if (col < 0 && line.goes_on && reach > 0) {
            // One that begins here and ends in the next line, past the wrap: only the
            // line's last characters and the next one's first can hold it.
            const size_t keep = std::min<size_t>(reach, line.len);
            const char* tail = line.text + line.len - keep;
            const uint8_t first = static_cast<uint8_t>(low[0]);
            const bool may = std::any_of(tail, tail + keep, [first](char c) { return LOWER.to[static_cast<uint8_t>(c)] == first; });
            if (may) {
                joined.assign(tail, keep);
                append_following(b, i, reach, joined, line_of);
                col = find_lowered(joined.data(), static_cast<int>(joined.size()), low, 0);
                col = col >= 0 && static_cast<size_t>(col) < keep ? static_cast<int>(line.len - keep) + col : -1;
            }
        }
        if (col >= 0) {
            found.line = i;
            found.col = col;
            return found;
        }
    }
    found.wrapped = false;
    return found;
}

int view_scrollback(int n) {
    if (!sb_exists(n)) {
        beep();
        return 0;
    }
    const uint8_t sb_attr = attr_of(g_colors.sbfg, g_colors.sbbg);
    const uint8_t stat_attr = attr_of(g_colors.statfg, g_colors.statbg);
    const ScreenLayout layout = screen_layout();
    View v{};
    v.n = n;
    make_view_lines(v, layout.cols);
    v.rows.assign(static_cast<size_t>(layout.area_row2 + 1), ROW_BLANK);
    v.win = wn_define(0, 0, layout.cols - 1, layout.area_row2, Border::none, sb_attr, sb_attr);
    if (v.win) {
        wn_clear(v.win);
        wn_show(v.win);
        wn_raise(v.win);
    }
    v.bar = wn_define(0, layout.status_row, layout.cols - 1, layout.status_row, Border::none, stat_attr,
                      stat_attr);
    if (!v.win || !v.bar) {
        close_if(v.win);
        close_if(v.bar);
        return 1;
    }
    wn_clear(v.bar);
    wn_show(v.bar);
    draw_bar(v);

    KitWindow* screen = g_wt.screen[n];
    first_page(v, screen ? std::clamp(wn_row(screen), 0, view_rows(v) - 1) : 0);
    draw(v);

    g_open_view = &v;
    for (;;) {
        const int key = wait_key();
        if (key == ESC) break;
        if (key == 0) {
            const int code = wait_key();
            for (const ViewKey& k : VIEW_KEYS) {
                if (k.scan != code) continue;
                if (k.refused(v)) {
                    beep();
                } else {
                    k.run(v);
                    draw(v);
                }
                break;
            }
        } else if (const OrdinaryKey* k = find_ordinary_key(key)) {
            k->run(v, key);
        } else {
            beep();
        }
        draw_bar(v);
        v.note.clear();
    }

    g_open_view = nullptr;
    wn_close(v.win);
    wn_close(v.bar);
    select_window(n);
    initbar(g_wt.current);
    return 0;
}

void save_scrollback(int n, int last) {
    KitWindow* pop = popup_open(SAVE_COL1, SAVE_ROW1, SAVE_COL2, SAVE_ROW2, entry_key_attr());
    if (!pop) return;
    wn_puts(pop, " Please enter the filename now (ESC to abort)");
    win_newline(pop);
    wn_puts(pop, " ");
    std::string name;
    // File names keep their case.
    const EntryEnd how = wn_file_entry(pop, wn_col(pop), wn_row(pop), NAME_FIELD, NAME_LONGEST, entry_attr(), name);
    if (how != EntryEnd::esc) {
        AppendFile f;
        const bool opened = af_open(f, tf_user_path(name));
        bool failed = !opened;
        wn_clear(pop);
        wn_puts(pop, opened ? " Now saving buffer to:" : " ERROR OPENING FILE:");
        win_newline(pop);
        wn_puts(pop, cp437_glyphs_of_utf8(name));
        if (!opened) {
            win_newline(pop);
            wn_puts(pop, " " + af_error_text(f));
        }
        if (opened) {
            // The whole save is one record: it reaches the file entirely or not at all.
            std::string block = save_stamp("opened");
            for (int i = 0; i <= last; ++i) {
                append_printable(block, sb_line(n, i));
                block += '\n';
            }
            block += save_stamp("closed");
            af_write(f, block);
            if (!af_close(f)) {
                failed = true;
                wn_clear(pop);
                wn_puts(pop, " ERROR WRITING FILE:");
                win_newline(pop);
                wn_puts(pop, cp437_glyphs_of_utf8(name));
                win_newline(pop);
                wn_puts(pop, " " + af_error_text(f));
            }
        }
        // What became of it stays up while the program goes on: an error until a key
        // (which it takes), the word that it is saved for a moment.
        if (failed)
            kit_notice(pop, 0);
        else
            kit_notice(pop, NOTICE_TICKS, NoticeKey::passed);
        return;
    }
    popup_close(pop);
}
