#include "host/typing.h"

#include <algorithm>

#include "core/ascii.h"
#include "core/config.h"
#include "core/text.h"
#include "display/output.h"
#include "display/sink.h"
#include "display/statusbar.h"
#include "display/windows.h"
#include "host/link.h"
#include "platform/kit/cp437.h"
#include "platform/kit/kit.h"
#include "sound/sound.h"

TypingState g_typing;

namespace {


// The stream-selection lines of the command window: first character and port.
struct StreamSelector {
    char lead;
    uint8_t port;
};
constexpr StreamSelector STREAM_SELECTORS[] = {{'|', '1'}, {'~', '2'}};

// The AMTOR and FEC commands of the HF unproto window, tested in this order.
struct AmtorCommand {
    std::string_view prefix;
    std::string_view word;
    bool takes_argument;
};
constexpr AmtorCommand AMTOR_COMMANDS[] = {
    {"@FEC", "fec", true}, {"@AMTOR", "amtor", true}, {"@LAMTOR", "lamtor", false}};

const AmtorCommand* amtor_command(std::string_view line) {
    for (const AmtorCommand& c : AMTOR_COMMANDS)
        if (starts_with_nocase(line, c.prefix)) return &c;
    return nullptr;
}

// A stream character that would break the framing of every frame sent afterwards.
bool is_framing_byte(char c) {
    const uint8_t b = static_cast<uint8_t>(c);
    return b == FEND || b == FESC;
}

// A '|' or '~' line in the command window binds it to a stream; true when it was one.
// FEND and FESC are no stream characters: such a line goes out as an ordinary line.
bool select_typed_stream(const std::string& line) {
    if (!g_link.host_mode || g_wt.current != CMDWIN || line.size() != 2) return false;
    if (is_framing_byte(line[1])) return false;
    for (const StreamSelector& sel : STREAM_SELECTORS) {
        if (line[0] != sel.lead) continue;
        set_window_stream(CMDWIN, sel.port, static_cast<uint8_t>(ascii_upper(line[1])));
        const StreamWindow& cmd = g_wt.w[CMDWIN];
        g_link.port = cmd.port;
        g_link.stream = cmd.stream;
        initbar(CMDWIN);
        send_stream_select();
        return true;
    }
    return false;
}

bool in_hf_unproto_window() {
    const StreamWindow& w = g_wt.w[g_wt.current];
    return w.stream == '0' && w.port == '2';
}

// ---- the line on the screen and its editing ------------------------------------------

LineCharset charset() { return g_config.charset; }

// The byte position after the character that starts at pos.
size_t char_end(std::string_view s, size_t pos) {
    line_glyph_next(charset(), s, pos);
    return pos;
}

// The byte position of the character that ends at pos (0 at the start).
size_t char_start_before(std::string_view s, size_t pos) {
    size_t start = 0;
    for (size_t p = 0; p < pos; p = char_end(s, p)) start = p;
    return start;
}

// Draw the line where it begins in the input line window, the cursor mark "_" after
// it when wanted, over whatever it showed before; the window scrolls when the line
// would reach past its last row. The window's cursor goes where typing goes in.
void draw_line(bool mark) {
    TypingState& t = g_typing;
    KitWindow* in = g_wt.input;
    if (!in) return;
    if (t.drawn_in != in) {
        t.drawn_in = in;
        t.start_col = wn_col(in);
        t.start_row = wn_row(in);
        t.cells = 0;
    }
    std::string glyphs;
    size_t cursor_cells = 0;
    for (size_t pos = 0; pos < t.line.size();) {
        if (pos <= t.cursor) cursor_cells = glyphs.size();
        glyphs += static_cast<char>(line_glyph_next(charset(), t.line, pos));
    }
    if (t.cursor >= t.line.size()) cursor_cells = glyphs.size();
    if (mark) glyphs += '_';
    const size_t cells = glyphs.size();
    glyphs.resize(std::max(cells, t.cells), ' ');

    const int width = std::max(1, wn_width(in)), height = std::max(1, wn_height(in));
    wn_goto(in, t.start_col, t.start_row);
    const int reach = glyphs.empty() ? t.start_row
                                     : t.start_row + (t.start_col + static_cast<int>(glyphs.size()) - 1) / width;
    for (int k = reach - (height - 1); k > 0 && t.start_row > 0; --k) {
        wn_scroll_up(in);
        --t.start_row;
    }
    wn_goto(in, t.start_col, t.start_row);
    wn_puts(in, glyphs);
    t.cells = cells;
    const int at = t.start_col + static_cast<int>(cursor_cells);
    int col = at % width, row = t.start_row + at / width;
    if (row >= height) col = width - 1, row = height - 1;
    wn_goto(in, col, row);
}

// The end of the input line: send it as the current window wants, echo it, and give
// the command window its prompt where one is due.
void end_line() {
    TypingState& t = g_typing;
    const bool empty = t.line.empty();
    bool prompt = empty && g_link.host_mode && g_wt.current == CMDWIN;

    if (KitWindow* in = g_wt.input) {
        t.cursor = t.line.size();
        draw_line(false);
        win_newline(in);
        t.start_col = wn_col(in);
        t.start_row = wn_row(in);
        t.cells = 0;
    }

    if (select_typed_stream(t.line)) {
        prompt = true;
    } else if (g_link.host_mode && in_hf_unproto_window() && amtor_command(t.line)) {
        send_amtor_command(t.line);
    } else if (!(g_link.host_mode && empty && g_wt.current == CMDWIN)) {
        send_line(t.line);
    }
    local_echo(t.line);

    if (prompt) {
        if (empty) win_break_line(CMDWIN, outlet::SCREEN | outlet::SCROLLBACK);
        sink_prompt();
    }
    if (!empty && (t.history.empty() || t.history.back() != t.line)) {
        t.history.push_back(t.line);
        if (t.history.size() > TYPING_HISTORY_MAX) t.history.erase(t.history.begin());
    }
    t.recalled = t.history.size();
    t.draft.clear();
    t.line.clear();
    t.cursor = 0;
    draw_line(true);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The start of the word before the cursor (blanks before it included).
size_t word_start_before(const TypingState& t) {
    size_t p = t.cursor;
    while (p > 0 && is_blank(t.line[p - 1])) --p;
    while (p > 0 && !is_blank(t.line[p - 1])) --p;
    return p;
}

// The end of the word after the cursor (blanks before it included).
size_t word_end_after(const TypingState& t) {
    size_t p = t.cursor;
    while (p < t.line.size() && is_blank(t.line[p])) ++p;
    while (p < t.line.size() && !is_blank(t.line[p])) ++p;
    return p;
}

// Put a line of the history (or the line that was being typed) in the input line.
void show_recalled() {
    TypingState& t = g_typing;
    t.line = t.recalled < t.history.size() ? t.history[t.recalled] : t.draft;
    t.cursor = t.line.size();
}

void recall_earlier() {
    TypingState& t = g_typing;
    if (t.recalled == 0 || t.history.empty()) {
        beep();
        return;
    }
    if (t.recalled >= t.history.size()) {
        t.recalled = t.history.size();
        t.draft = t.line;
    }
    --t.recalled;
    show_recalled();
}

void recall_later() {
    TypingState& t = g_typing;
    if (t.recalled >= t.history.size()) {
        beep();
        return;
    }
    ++t.recalled;
    show_recalled();
}

void cut(size_t from, size_t to) { g_typing.line.erase(from, to - from), g_typing.cursor = from; }

void move_left() {
    if (g_typing.cursor > 0) g_typing.cursor = char_start_before(g_typing.line, g_typing.cursor);
}
void move_right() {
    if (g_typing.cursor < g_typing.line.size()) g_typing.cursor = char_end(g_typing.line, g_typing.cursor);
}
void move_home() { g_typing.cursor = 0; }
void move_end() { g_typing.cursor = g_typing.line.size(); }
void delete_before() {
    TypingState& t = g_typing;
    if (t.cursor > 0) cut(char_start_before(t.line, t.cursor), t.cursor);
}
void delete_at() {
    TypingState& t = g_typing;
    if (t.cursor < t.line.size()) {
        const size_t at = t.cursor;
        cut(at, char_end(t.line, at));
    }
}
void cut_before() { cut(0, g_typing.cursor); }
void cut_after() { cut(g_typing.cursor, g_typing.line.size()); }
void cut_word_before() { cut(word_start_before(g_typing), g_typing.cursor); }
void word_left() { g_typing.cursor = word_start_before(g_typing); }
void word_right() { g_typing.cursor = word_end_after(g_typing); }

// The control keys that edit the line; every other one goes into it.
struct ControlEdit {
    int code;
    const char* key; // as the help pages name it
    void (*run)();
    const char* handler;
};
#define EDIT_RUNS(function) function, #function
constexpr ControlEdit CONTROL_EDITS[] = {
    {CTRL_A, "CTRL-A", EDIT_RUNS(move_home)},         {CTRL_E, "CTRL-E", EDIT_RUNS(move_end)},
    {CTRL_U, "CTRL-U", EDIT_RUNS(cut_before)},        {CTRL_K, "CTRL-K", EDIT_RUNS(cut_after)},
    {CTRL_W, "CTRL-W", EDIT_RUNS(cut_word_before)},   {CTRL_P, "CTRL-P", EDIT_RUNS(recall_earlier)},
    {CTRL_N, "CTRL-N", EDIT_RUNS(recall_later)},
};

const ControlEdit* control_edit(int key) {
    for (const ControlEdit& e : CONTROL_EDITS)
        if (e.code == key) return &e;
    return nullptr;
}

// The extended keys that edit the line; Home only where the mode leaves it free.
struct ScanEdit {
    int scan;
    bool normal_mode_only;
    const char* key; // as the help pages name it
    void (*run)();
    const char* handler;
};
constexpr ScanEdit SCAN_EDITS[] = {
    {scan::LEFT, false, "LEFT", EDIT_RUNS(move_left)},
    {scan::RIGHT, false, "RIGHT", EDIT_RUNS(move_right)},
    {scan::END, false, "END", EDIT_RUNS(move_end)},
    {scan::DEL, false, "DEL", EDIT_RUNS(delete_at)},
    {scan::CTRL_LEFT, false, "CTRL-LEFT", EDIT_RUNS(word_left)},
    {scan::CTRL_RIGHT, false, "CTRL-RIGHT", EDIT_RUNS(word_right)},
    {scan::HOME, true, "HOME", EDIT_RUNS(move_home)},
};
#undef EDIT_RUNS

} // namespace

void type_key(int key) {
    TypingState& t = g_typing;
    const ControlEdit* edit = control_edit(key);
    std::string bytes;
    const bool character = key != CR && key != BS && !edit;
    const bool typeable = character && line_append_key(charset(), key, bytes);
    // Full: no room for this key's character, or (for BS) no room left at all.
    const bool full = t.line.size() >= INPUT_LINE_MAX ||
                      (typeable && t.line.size() + bytes.size() > INPUT_LINE_MAX);
    // A key typed on past the end of a full line ends it (and is lost); inside a full
    // line, where the cursor was moved, a character has no room and BS deletes.
    const bool at_end = t.cursor >= t.line.size();
    const bool ends = key == CR || (full && !edit && at_end);

    // The monitor window takes no lines: CR there only beeps, and so does a character
    // on a full line, which stays as it is (BS and the editing keys still edit it).
    if (g_wt.current == MONWIN && (key == CR || (full && character))) {
        beep();
        return;
    }
    if (g_config.marginbell != 0 && t.line.size() == g_config.marginbell)
        margin_bell();

    if (ends && !(g_wt.current == MONWIN && key == BS)) {
        end_line();
        return;
    }
    if (full && character) {
        beep(); // no room inside a full line
        return;
    }
    if (key == BS) {
        delete_before();
    } else if (edit) {
        edit->run();
    } else if (!typeable) {
        beep(); // a letter the line's character set has no code for
        return;
    } else {
        t.line.insert(t.cursor, bytes);
        t.cursor += bytes.size();
    }
    draw_line(true);
}

bool type_edit_key(int scan_code) {
    for (const ScanEdit& e : SCAN_EDITS) {
        if (e.scan != scan_code || (e.normal_mode_only && g_link.host_mode)) continue;
        e.run();
        draw_line(true);
        return true;
    }
    return false;
}

bool key_ends_line(int key) {
    // A character takes at most four bytes of the line: with less room than that left,
    // any key may end it.
    constexpr size_t MOST_BYTES_OF_A_KEY = 4;
    return key == CR || g_typing.line.size() + MOST_BYTES_OF_A_KEY > INPUT_LINE_MAX;
}

void send_amtor_command(std::string_view line) {
    const AmtorCommand* cmd = amtor_command(line);
    if (!cmd) return;
    size_t pos = 0;
    next_word(line, pos, " ");
    std::string_view arg = next_word(line, pos, " ");
    std::string text(cmd->word);
    if (cmd->takes_argument && !arg.empty()) {
        text += ' ';
        text += arg;
    }
    LineTarget to = current_line_target();
    to.command = true;
    send_special(special::PACKET);
    send_line(text, to);
}

std::vector<EditKeyName> typing_edit_keys() {
    // ENTER and BACKSPACE are type_key's own: they end the line or delete before the cursor.
    std::vector<EditKeyName> keys = {{"ENTER", "type_key"}, {"BACKSPACE", "type_key"}};
    for (const ControlEdit& e : CONTROL_EDITS) keys.push_back({e.key, e.handler});
    for (const ScanEdit& e : SCAN_EDITS) keys.push_back({e.key, e.handler});
    return keys;
}
