// Entry fields: one line of screen positions editing a text, with a picture.
#include <algorithm>
#include <cctype>

#include "core/ascii.h"
#include "platform/dos/names.h"
#include "platform/kit/cp437.h"
#include "platform/kit/kit.h"
#include "platform/kit/kit_internal.h"

namespace {

constexpr int KEY_CTRL_Y = 25;

// Extended keys that end the entry, and what the caller is told.
struct EndingKey {
    int scan;
    EntryEnd end;
};
constexpr EndingKey ENDING_SCANS[] = {
    {scan::UP, EntryEnd::up},
    {scan::DOWN, EntryEnd::down},
    {scan::PGUP, EntryEnd::pgup},
    {scan::PGDN, EntryEnd::pgdn},
};
struct EndingChar {
    int code;
    EntryEnd end;
};
constexpr EndingChar ENDING_CHARS[] = {
    {CR, EntryEnd::enter},
    {TAB, EntryEnd::tab},
    {ESC, EntryEnd::esc},
};

// The state of one running entry. The text is held a character a position, each
// character as its bytes in the field's character set.
struct Entry {
    KitWindow* w;
    int col, row, width, max_len;
    Picture pic;
    uint8_t attr;
    uint8_t fill;
    LineCharset charset;
    std::vector<std::string> chars;
    int pos = 0;     // cursor position in the text, 0 .. its length in characters
    int offset = 0;  // first text position shown
    bool insert = true;
};

int length(const Entry& e) { return static_cast<int>(e.chars.size()); }

// A text as the characters of a character set, at most max_len of them.
std::vector<std::string> characters(LineCharset cs, std::string_view text, int max_len) {
    std::vector<std::string> out;
    for (size_t pos = 0; pos < text.size() && static_cast<int>(out.size()) < max_len;) {
        const size_t start = pos;
        line_glyph_next(cs, text, pos);
        out.emplace_back(text.substr(start, pos - start));
    }
    return out;
}

std::string joined(const Entry& e) {
    std::string s;
    for (const std::string& c : e.chars) s += c;
    return s;
}

void set_text(Entry& e, std::string_view text) { e.chars = characters(e.charset, text, e.max_len); }

// The bytes a picture stores for a typed code in the field's character set; empty when
// it takes none.
std::string accepted(const Entry& e, int code) {
    std::string bytes;
    const bool unicode = (code & KEY_UNICODE) != 0;
    if (code < 32 || (code > 255 && !unicode)) return bytes;
    switch (e.pic) {
    case Picture::any: break;
    case Picture::digit:
        if (code < '0' || code > '9') return bytes;
        break;
    case Picture::lower:
        if (code < 128) code = std::tolower(code);
        break;
    }
    line_append_key(e.charset, code, bytes);
    return bytes;
}

void keep_cursor_visible(Entry& e) {
    if (e.pos < e.offset) e.offset = e.pos;
    if (e.pos >= e.offset + e.width) e.offset = e.pos - e.width + 1;
    e.offset = std::clamp(e.offset, 0, std::max(0, e.max_len - e.width));
}

void draw(Entry& e) {
    keep_cursor_visible(e);
    KitWindow* w = e.w;
    const int len = length(e);
    for (int i = 0; i < e.width; ++i) {
        int c = e.col + i;
        if (c < 0 || c >= w->width || e.row < 0 || e.row >= w->height) continue;
        int idx = e.offset + i;
        uint8_t glyph = e.fill;
        if (idx < len) {
            size_t at = 0;
            glyph = line_glyph_next(e.charset, e.chars[static_cast<size_t>(idx)], at);
        }
        w->cells[static_cast<size_t>(e.row * w->width + c)] = static_cast<uint16_t>(glyph | (e.attr << 8));
    }
    int vis = std::min(e.pos - e.offset, e.width - 1);
    w->cur_col = std::clamp(e.col + vis, 0, w->width - 1);
    w->cur_row = std::clamp(e.row, 0, w->height - 1);
    w->wrap_pending = false;
    if (w->shown) kit_mark_dirty();
}

void type_char(Entry& e, const std::string& ch) {
    const int len = length(e);
    if (e.insert || e.pos >= len) {
        if (len >= e.max_len) return;
        e.chars.insert(e.chars.begin() + e.pos, ch);
    } else {
        e.chars[static_cast<size_t>(e.pos)] = ch;
    }
    ++e.pos;
}

// The names that fit, in the window's rows below the field, as many as there is room
// for ("..." and how many more when not all do).
void list_choices(const Entry& e, const std::vector<std::string>& choices) {
    KitWindow* w = e.w;
    const int width = w->width;
    int row = e.row + 1;
    if (row >= w->height || width < 8) return;
    const uint8_t attr = w->attr;
    for (int r = row; r < w->height; ++r)
        for (int c = 0; c < width; ++c) w->cells[static_cast<size_t>(r * width + c)] = static_cast<uint16_t>(' ' | (attr << 8));
    int col = 1;
    for (size_t i = 0; i < choices.size(); ++i) {
        const std::string glyphs = cp437_glyphs_of_utf8(choices[i]);
        const int room_after = static_cast<int>(choices.size() - i > 1 ? 12 : 0); // keep room for "... N more"
        if (col + static_cast<int>(glyphs.size()) + (row == w->height - 1 ? room_after : 0) > width - 1 && col > 1) {
            if (row == w->height - 1) {
                wn_put_cells(w, col, row, "... " + std::to_string(choices.size() - i) + " more");
                break;
            }
            ++row;
            col = 1;
        }
        wn_put_cells(w, col, row, glyphs);
        col += static_cast<int>(glyphs.size()) + 2;
    }
    if (w->shown) kit_mark_dirty();
}

// Tab in a file-name field: the name completed as far as the names in its folder
// agree; a Tab right after one that could take it no further lists them.
void complete(Entry& e, bool tab_before) {
    const std::string typed = joined(e);
    const NameCompletion r = complete_file_name(typed);
    if (r.completed != typed) {
        set_text(e, r.completed);
        e.pos = length(e);
    } else if (tab_before && r.choices.size() > 1) {
        list_choices(e, r.choices);
    }
}

} // namespace

EntryEnd wn_entry(KitWindow* w, int col, int row, int screen_width, int max_len, Picture pic,
                  uint8_t attr, std::string& text) {
    return wn_entry(w, col, row, screen_width, max_len, pic, attr, text, EntryOptions{});
}

EntryEnd wn_file_entry(KitWindow* w, int col, int row, int screen_width, int max_len, uint8_t attr,
                       std::string& name) {
    EntryOptions options;
    options.charset = LineCharset::utf8;
    options.complete_file_names = true;
    return wn_entry(w, col, row, screen_width, max_len, Picture::any, attr, name, options);
}

EntryEnd wn_entry(KitWindow* w, int col, int row, int screen_width, int max_len, Picture pic,
                  uint8_t attr, std::string& text, const EntryOptions& options) {
    if (!w || screen_width <= 0) return EntryEnd::esc;
    if (max_len <= 0) max_len = screen_width;
    Entry e{w, col, row, screen_width, max_len, pic, attr, options.fill, options.charset, {}};
    set_text(e, text);
    e.pos = length(e);
    // No cursor or editing key yet: the next printable key may replace the text.
    bool fresh = options.first_key_replaces;
    bool tab_before = false;

    KitState& kit = kit_state();
    KitWindow* saved_pin = kit.cursor_pinned;
    int saved_shape = kit.cursor_shape;
    kit_cursor_window(w);
    kit_cursor_shape(0);

    EntryEnd result = EntryEnd::esc;
    bool caller_ended = false;
    for (bool done = false; !done;) {
        draw(e);
        int code = kbd_get();
        int sc = code == 0 ? kbd_get() : 0;
        const bool tab = code == TAB;
        const bool after_tab = tab_before;
        tab_before = false;
        if (options.on_key) {
            std::string given = joined(e);
            EntryEnd end = EntryEnd::enter;
            EntryKey what = options.on_key(options.ctx, code, sc, given, end);
            if (what == EntryKey::end) {
                result = end;
                caller_ended = true;
                break;
            }
            if (what == EntryKey::ignore) continue;
            if (what == EntryKey::replace || what == EntryKey::recall) {
                set_text(e, given);
                const bool recall = what == EntryKey::recall;
                e.pos = recall ? length(e) : 0;
                e.offset = 0;
                fresh = recall ? false : options.first_key_replaces;
                continue;
            }
        }
        const int len = length(e);
        if (code == 0) {
            fresh = false;
            for (const EndingKey& k : ENDING_SCANS)
                if (k.scan == sc) {
                    result = k.end;
                    done = true;
                }
            if (sc == scan::LEFT && e.pos > 0) --e.pos;
            else if (sc == scan::RIGHT && e.pos < len) ++e.pos;
            else if (sc == scan::HOME) e.pos = 0;
            else if (sc == scan::END) e.pos = len;
            else if (sc == scan::DEL && e.pos < len) e.chars.erase(e.chars.begin() + e.pos);
            else if (sc == scan::INS) {
                e.insert = !e.insert;
                kit_cursor_shape(e.insert ? 0 : 1);
            }
            continue;
        }
        if (tab && options.complete_file_names) {
            fresh = false;
            complete(e, after_tab);
            tab_before = true;
            continue;
        }
        for (const EndingChar& k : ENDING_CHARS)
            if (k.code == code) {
                result = k.end;
                done = true;
            }
        if (done) break;
        if (code == BS) {
            fresh = false;
            if (e.pos > 0) {
                e.chars.erase(e.chars.begin() + (e.pos - 1));
                --e.pos;
            }
        } else if (code == KEY_CTRL_Y) {
            fresh = false;
            e.chars.clear();
            e.pos = 0;
        } else {
            const std::string ch = accepted(e, code);
            if (ch.empty()) continue;
            if (fresh) {
                e.chars.clear();
                e.pos = 0;
                e.offset = 0;
                fresh = false;
            }
            int before = e.pos;
            type_char(e, ch);
            if (options.end_when_full && e.pos != before && e.pos >= e.max_len) {
                result = EntryEnd::enter;
                done = true;
            }
        }
    }

    if (result == EntryEnd::esc && !caller_ended) {
        // The caller's text stands, and so does the field.
        set_text(e, text);
        e.pos = std::min(e.pos, length(e));
    } else {
        text = joined(e);
    }
    draw(e);
    kit_cursor_window(saved_pin);
    kit_cursor_shape(saved_shape);
    return result;
}
