// Vertical pop-up menus with a hot-key letter per item.
#include <algorithm>
#include <cctype>

#include "core/ascii.h"
#include "platform/kit/kit.h"
#include "platform/kit/kit_internal.h"

namespace {


// Where an item's hot-key letter is in its text (first occurrence, either case), or -1.
int hotkey_position(const MenuItem& item) {
    if (!item.hotkey) return -1;
    if (item.hotkey_at >= 0 && static_cast<size_t>(item.hotkey_at) < item.text.size()) return item.hotkey_at;
    int want = std::tolower(static_cast<unsigned char>(item.hotkey));
    for (size_t i = 0; i < item.text.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(item.text[i])) == want) return static_cast<int>(i);
    return -1;
}

// The item whose hot key is this typed character, or -1.
int item_for_key(const std::vector<MenuItem>& items, int code) {
    if (code <= 0 || code > 127) return -1;
    int want = std::tolower(code);
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].hotkey && std::tolower(static_cast<unsigned char>(items[i].hotkey)) == want)
            return static_cast<int>(i);
    return -1;
}

void draw_item(KitWindow* w, const MenuItem& item, int row, bool selected, const MenuColors& colors) {
    wn_set_attr(w, selected ? colors.selected : colors.text);
    std::string line = " " + item.text;
    line.resize(static_cast<size_t>(wn_width(w)), ' ');
    wn_put_cells(w, 0, row, line);
    int hk = hotkey_position(item);
    if (!selected && hk >= 0) {
        wn_set_attr(w, colors.hotkey);
        wn_put_cells(w, hk + 1, row, std::string(1, item.text[static_cast<size_t>(hk)]));
    }
}

} // namespace

int kit_menu(int col, int row, const std::vector<MenuItem>& items, const MenuColors& colors,
             int start, std::string_view title, int outer_width) {
    if (items.empty()) return -1;
    int n = static_cast<int>(items.size());
    size_t longest = title.size();
    for (const MenuItem& item : items) longest = std::max(longest, item.text.size());
    int inner = static_cast<int>(longest) + 2;
    int outer_w = std::min(outer_width > 2 ? outer_width : inner + 2, kit_cols()), outer_h = std::min(n + 2, kit_rows());
    // Keep the menu on the screen.
    col = std::clamp(col, 0, kit_cols() - outer_w);
    row = std::clamp(row, 0, kit_rows() - outer_h);
    KitWindow* w = wn_define(col, row, col + outer_w - 1, row + outer_h - 1, Border::double_line,
                             colors.text, colors.border);
    if (!w) return -1;
    wn_set_title(w, title);
    wn_clear(w);
    wn_show(w);
    int visible = wn_height(w);

    KitState& kit = kit_state();
    int saved_shape = kit.cursor_shape;
    kit_cursor_shape(2);
    bool saved_clicks = kit.menu_clicks;
    kit.menu_clicks = true;
    kit_mouse_changed();

    int sel = std::clamp(start, 0, n - 1);
    int result = -1;
    for (bool done = false; !done;) {
        for (int i = 0; i < n && i < visible; ++i) draw_item(w, items[static_cast<size_t>(i)], i, i == sel, colors);
        int code = kbd_get();
        if (code == 0) {
            int sc = kbd_get();
            if (sc == scan::UP) sel = (sel + n - 1) % n;
            else if (sc == scan::DOWN) sel = (sel + 1) % n;
            else if (sc == scan::HOME) sel = 0;
            else if (sc == scan::END) sel = n - 1;
            else if (sc == scan::MOUSE) {
                KitClick click = kit_last_click();
                int item = click.row - kit_inner_row(w);
                if (click.col >= w->col1 && click.col <= w->col2 && item >= 0 && item < n && item < visible) {
                    result = item;
                    done = true;
                }
            }
            continue;
        }
        if (code == CR) {
            result = sel;
            done = true;
        } else if (code == ESC) {
            result = -1;
            done = true;
        } else {
            int item = item_for_key(items, code);
            if (item >= 0) {
                result = item;
                done = true;
            }
        }
    }
    wn_close(w);
    kit.menu_clicks = saved_clicks;
    kit_mouse_changed();
    kit_cursor_shape(saved_shape);
    return result;
}
