// Entry fields: one line of screen positions editing a text, with a picture.
#include <algorithm>
#include <cctype>

#include "platform/kit/kit.h"
#include "platform/kit/kit_internal.h"

namespace {

constexpr int KEY_BACKSPACE_CODE = 8, KEY_TAB_CODE = 9, KEY_ENTER_CODE = 13, KEY_ESC_CODE = 27;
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
    {KEY_ENTER_CODE, EntryEnd::enter},
    {KEY_TAB_CODE, EntryEnd::tab},
    {KEY_ESC_CODE, EntryEnd::esc},
};

// The state of one running entry.
struct Entry {
    KitWindow* w;
    int col, row, width, max_len;
    Picture pic;
    uint8_t attr;
    uint8_t fill;
    std::string text;
    int pos = 0;     // cursor position in the text, 0 .. text length
    int offset = 0;  // first text position shown
    bool insert = true;
};

// The character a picture stores for a typed code, or -1 when it takes none.
int accepted(Picture pic, int code) {
    if (code < 32 || code > 255) return -1;
    switch (pic) {
    case Picture::any: return code;
    case Picture::digit: return code >= '0' && code <= '9' ? code : -1;
    case Picture::lower: return code < 128 ? std::tolower(code) : code;
    }
    return -1;
}

void keep_cursor_visible(Entry& e) {
    if (e.pos < e.offset) e.offset = e.pos;
    if (e.pos >= e.offset + e.width) e.offset = e.pos - e.width + 1;
    e.offset = std::clamp(e.offset, 0, std::max(0, e.max_len - e.width));
}

void draw(Entry& e) {
    keep_cursor_visible(e);
    KitWindow* w = e.w;
    int len = static_cast<int>(e.text.size());
    for (int i = 0; i < e.width; ++i) {
        int c = e.col + i;
        if (c < 0 || c >= w->width || e.row < 0 || e.row >= w->height) continue;
        int idx = e.offset + i;
        uint8_t glyph = idx < len ? static_cast<uint8_t>(e.text[static_cast<size_t>(idx)]) : e.fill;
        w->cells[static_cast<size_t>(e.row * w->width + c)] = static_cast<uint16_t>(glyph | (e.attr << 8));
    }
    int vis = std::min(e.pos - e.offset, e.width - 1);
    w->cur_col = std::clamp(e.col + vis, 0, w->width - 1);
    w->cur_row = std::clamp(e.row, 0, w->height - 1);
    w->wrap_pending = false;
    if (w->shown) kit_mark_dirty();
}

void type_char(Entry& e, int ch) {
    auto len = static_cast<int>(e.text.size());
    if (e.insert || e.pos >= len) {
        if (len >= e.max_len) return;
        e.text.insert(e.text.begin() + e.pos, static_cast<char>(ch));
    } else {
        e.text[static_cast<size_t>(e.pos)] = static_cast<char>(ch);
    }
    ++e.pos;
}

} // namespace

EntryEnd wn_entry(KitWindow* w, int col, int row, int screen_width, int max_len, Picture pic,
                  uint8_t attr, std::string& text) {
    return wn_entry(w, col, row, screen_width, max_len, pic, attr, text, EntryOptions{});
}

EntryEnd wn_entry(KitWindow* w, int col, int row, int screen_width, int max_len, Picture pic,
                  uint8_t attr, std::string& text, const EntryOptions& options) {
    if (!w || screen_width <= 0) return EntryEnd::esc;
    if (max_len <= 0) max_len = screen_width;
    Entry e{w, col, row, screen_width, max_len, pic, attr, options.fill, text.substr(0, static_cast<size_t>(max_len))};
    e.pos = static_cast<int>(e.text.size());
    // No cursor or editing key yet: the next printable key may replace the text.
    bool fresh = options.first_key_replaces;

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
        if (options.on_key) {
            std::string given = e.text;
            EntryEnd end = EntryEnd::enter;
            EntryKey what = options.on_key(options.ctx, code, sc, given, end);
            if (what == EntryKey::end) {
                result = end;
                caller_ended = true;
                break;
            }
            if (what == EntryKey::ignore) continue;
            if (what == EntryKey::replace || what == EntryKey::recall) {
                e.text = given.substr(0, static_cast<size_t>(max_len));
                const bool recall = what == EntryKey::recall;
                e.pos = recall ? static_cast<int>(e.text.size()) : 0;
                e.offset = 0;
                fresh = recall ? false : options.first_key_replaces;
                continue;
            }
        }
        auto len = static_cast<int>(e.text.size());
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
            else if (sc == scan::DEL && e.pos < len) e.text.erase(static_cast<size_t>(e.pos), 1);
            else if (sc == scan::INS) {
                e.insert = !e.insert;
                kit_cursor_shape(e.insert ? 0 : 1);
            }
            continue;
        }
        for (const EndingChar& k : ENDING_CHARS)
            if (k.code == code) {
                result = k.end;
                done = true;
            }
        if (done) break;
        if (code == KEY_BACKSPACE_CODE) {
            fresh = false;
            if (e.pos > 0) {
                e.text.erase(static_cast<size_t>(e.pos - 1), 1);
                --e.pos;
            }
        } else if (code == KEY_CTRL_Y) {
            fresh = false;
            e.text.clear();
            e.pos = 0;
        } else {
            int ch = accepted(pic, code);
            if (ch < 0) continue;
            if (fresh) {
                e.text.clear();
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
        e.text = text.substr(0, static_cast<size_t>(max_len));
        e.pos = std::min(e.pos, static_cast<int>(e.text.size()));
    } else {
        text = e.text;
    }
    draw(e);
    kit_cursor_window(saved_pin);
    kit_cursor_shape(saved_shape);
    return result;
}
