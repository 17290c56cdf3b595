// The function-key menu of ALT-K and the full-screen editor of one key group.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/config.h"
#include "display/windows.h"
#include "fkeys/fkeys.h"
#include "platform/kit/cp437.h"
#include "platform/kit/kit.h"

namespace {

// The menu's items; the kit shows each after one blank, so the items fill the 29
// columns inside the 31-column menu; each returns its value.
enum MenuChoice { EXIT_MENU = 0, EDIT_PLAIN, EDIT_ALT, EDIT_CTRL, EDIT_SHIFT, LOAD_FILE, SAVE_FILE };
struct MenuRow {
    const char* text;
    char letter;
    MenuChoice value;
};
constexpr MenuRow MENU_ROWS[] = {
    {"F2 through F10             ", 'F', EDIT_PLAIN},
    {"ALT F1 through ALT F10     ", 'A', EDIT_ALT},
    {"CTRL F1 through CTRL F10   ", 'C', EDIT_CTRL},
    {"SHIFT F1 through SHIFT F10 ", 'S', EDIT_SHIFT},
    {"Load new function key file ", 'L', LOAD_FILE},
    {"Save function keys to file ", 'K', SAVE_FILE},
    {"Exit                       ", 'E', EXIT_MENU},
};

constexpr const char* MENU_BAR_TEXT = " Function Keys ";
constexpr int MENU_WIDTH = 31; // outer columns, border included

// The editor's layout.
constexpr int FIELD_WIDTH = 77;
constexpr const char* GROUP_LABEL[FKEY_GROUPS] = {"F%d", "ALT F%d", "CTRL F%d", "SHIFT F%d"};
constexpr const char* RESERVED = "RESERVED";

// One choice from the menu (0 for Exit or ESC), with the menu bar above it when a
// mouse is there; the highlight starts on the item last taken.
MenuChoice choose() {
    std::vector<MenuItem> items;
    for (const MenuRow& r : MENU_ROWS) items.push_back({r.text, r.letter});
    MenuColors colors = menu_colors();
    KitWindow* bar = nullptr;
    int row = 0;
    if (kit_mouse_present()) {
        bar = wn_define(0, 0, 16, 2, Border::double_line, colors.text, colors.border);
        if (bar) {
            wn_clear(bar);
            wn_show(bar);
            wn_put_cells(bar, 0, 0, MENU_BAR_TEXT);
            wn_set_attr(bar, colors.hotkey);
            wn_put_cells(bar, 1, 0, "F");
            row = 3;
        }
    }
    int picked = kit_menu(0, row, items, colors, g_fkeys.menu_item, {}, MENU_WIDTH);
    if (bar) wn_close(bar);
    if (picked < 0) return EXIT_MENU;
    // The menu opens on the item last taken next time; leaving it changes nothing.
    if (MENU_ROWS[picked].value != EXIT_MENU) g_fkeys.menu_item = picked;
    return MENU_ROWS[picked].value;
}

// The label of key k of a group.
std::string label(int group, int key) {
    char buf[16];
    std::snprintf(buf, sizeof buf, GROUP_LABEL[group], key);
    return buf;
}

// A definition as the editor shows it: up to its first line end.
std::string shown_text(const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); }

void draw_field(KitWindow* w, int row, const std::string& text, bool reserved) {
    std::string cells(FIELD_WIDTH, reserved ? ' ' : static_cast<char>(ENTRY_FILL));
    cells.replace(0, std::min(text.size(), cells.size()), text.substr(0, FIELD_WIDTH));
    wn_put_cells(w, 0, row, cells);
}

// The key an ending of the entry on key k leads to, or 0 when the editor ends.
int next_key(EntryEnd end, int key, int first) {
    switch (end) {
    case EntryEnd::enter: return key == FKEYS_PER_GROUP ? 0 : key + 1;
    case EntryEnd::down: return key == FKEYS_PER_GROUP ? first : key + 1;
    case EntryEnd::up: return key == first ? FKEYS_PER_GROUP : key - 1;
    case EntryEnd::pgdn:
    case EntryEnd::pgup: return 0;
    default: return key; // Tab: the same key again
    }
}

} // namespace

void edit_key_group(int group) {
    if (group < 0 || group >= FKEY_GROUPS) return;
    const bool plain = group == FKEY_PLAIN;
    const int first = plain ? 2 : 1;
    std::string buffer[FKEYS_PER_GROUP];
    for (int k = 1; k <= FKEYS_PER_GROUP; ++k) buffer[k - 1] = shown_text(fkey_text(group, k));
    if (plain) buffer[0] = RESERVED;

    KitWindow* w = define_centred(0, 0, SCREEN_COLS - 1, SCREEN_ROWS - 1, Border::double_line,
                             entry_key_attr(),
                             attr_of(g_colors.menubdrfg, g_colors.menubdrbg));
    if (!w) return;
    wn_set_title(w, "< Quorrel Function Keys >");
    wn_clear(w);
    wn_show(w);
    for (int k = 1; k <= FKEYS_PER_GROUP; ++k) wn_puts_at(w, 1, 2 * (k - 1), label(group, k));
    const uint8_t field_attr = entry_attr();
    wn_set_attr(w, field_attr);
    for (int k = 1; k <= FKEYS_PER_GROUP; ++k)
        draw_field(w, 2 * (k - 1) + 1, buffer[k - 1], plain && k == 1);
    wn_set_attr(w, attr_of(g_colors.entrymsg, g_colors.entrybg));
    const std::string& file = current_key_file();
    wn_puts_center(w, 21, "CURRENT FILE:  " + (file.empty() ? std::string("(unnamed)") : cp437_glyphs_of_utf8(file)));
    wn_puts_center(w, 22, "Press PgDn when you're done, or ESC to abort");

    bool keep = false;
    for (int key = first;;) {
        EntryEnd end = wn_entry(w, 0, 2 * (key - 1) + 1, FIELD_WIDTH, FIELD_WIDTH, Picture::any, field_attr,
                                buffer[key - 1]);
        if (end == EntryEnd::esc) break;
        int next = next_key(end, key, first);
        if (next == 0) {
            keep = true;
            break;
        }
        key = next;
    }
    wn_close(w);
    if (!keep) return;
    for (int k = first; k <= FKEYS_PER_GROUP; ++k) set_fkey_text(group, k, buffer[k - 1]);
}

void function_key_menu() {
    for (;;) {
        MenuChoice choice = choose();
        switch (choice) {
        case EXIT_MENU: return;
        case EDIT_PLAIN:
        case EDIT_ALT:
        case EDIT_CTRL:
        case EDIT_SHIFT: edit_key_group(choice - 1); break;
        case LOAD_FILE: load_key_file(ask_key_file_name()); break;
        case SAVE_FILE: save_key_file(ask_key_file_name()); break;
        }
    }
}
