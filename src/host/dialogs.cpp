#include "host/dialogs.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/ascii.h"
#include "core/config.h"
#include "core/windows.h"
#include "dialogs/dialogs.h"
#include "display/overlay.h"
#include "display/statusbar.h"
#include "display/windows.h"
#include "host/link.h"
#include "platform/kit/kit.h"
#include "sound/sound.h"

namespace {

constexpr int DEFAULT_PACLEN = 78;

static_assert(CALL_FIELD_MAX == sizeof(StreamWindow::callsign) - 1, "the field holds a whole callsign");

const SpecialItem SPECIAL_ITEMS[] = {
    {" Enter transmit mode", 't', "transmit", 11, special::XMIT},
    {" Enter receive mode when buffer empty", 'e', "empty", 12, special::RCVE},
    {" Enter receive mode immeidately", 'r', "receive", 13, special::RCVI},
    {" Return HF port to packet mode", 'H', "HF", 14, special::PACKET},
    {" Clear the transmit buffer in KAM HF", 'C', "Clear", 15, special::CLRXMIT},
    {" Lock HF port CW speed", 'L', "Lock", 16, special::CWLOCK},
    {" Unlock HF port CW speed", 'U', "Unlock", 17, special::CWUNLOCK},
};
// The CW speed items need KAM software version 5 or later.
constexpr int BASIC_SPECIALS = 5;
constexpr int CW_SPEED_VERSION = 5;
constexpr int SPECIAL_TEXT_WIDTH = 38;
constexpr int SPECIALS_MENU_WIDTH = 41;


// Print lines from the top of a pop-up, one a row.
void show_lines(KitWindow* w, std::initializer_list<const char*> lines) {
    int row = 0;
    for (const char* line : lines) wn_puts_at(w, 0, row++, line);
}

// Read keys until one of the wanted characters or ESC, folded with a case function;
// an extended key is read whole and passed over.
int read_choice(const char* wanted, int (*fold)(int)) {
    for (;;) {
        int key = popup_key();
        if (key == 0) continue;
        if (key == ESC) return ESC;
        int k = fold(key);
        if (k > 0 && k < 128 && std::strchr(wanted, k)) return k;
    }
}

// ALT-N on a connected stream: true when the user really wants to go on.
bool confirm_change_connected() {
    int key = ask_question(19, 7, 63, 12,
                           {" WARNING:  CONNECTS ACTIVE ON THIS STREAM ", "  Do you REALLY want to do this? [y/N]    "});
    return key == 'y' || key == 'Y';
}

bool is_stream_window(int n) { return n != CMDWIN && n != MONWIN; }

} // namespace

std::vector<SpecialItem> special_items(int kamversion) {
    int n = kamversion >= CW_SPEED_VERSION ? static_cast<int>(std::size(SPECIAL_ITEMS)) : BASIC_SPECIALS;
    return {SPECIAL_ITEMS, SPECIAL_ITEMS + n};
}

int paclen_of(const std::string& typed) {
    int value = 0;
    for (char c : typed) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > DEFAULT_PACLEN) break;
    }
    return value == 0 || value > DEFAULT_PACLEN ? DEFAULT_PACLEN : value;
}

int ask_port_and_stream(int change, char& port_letter, char& stream) {
    KitWindow* w = popup_open(10, 7, 61, 11, entry_key_attr());
    if (w) show_lines(w, {change ? "Change this window to VHF or HF? [v/h]" : "Is the new window for VHF or HF? [v/h]",
                          "(ESC to abort)"});
    int port = read_choice("VH", [](int c) { return std::toupper(c); });
    if (w) wn_clear(w);
    if (port == ESC) {
        if (w) popup_close(w);
        return 0;
    }
    if (w) show_lines(w, {" Please enter the new stream now (ESC to abort)", " Use 0 (zero) for unproto or A-Z:  "});
    int st = read_choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ0", [](int c) { return std::toupper(c); });
    if (w) popup_close(w);
    if (st == ESC) return 0;
    port_letter = static_cast<char>(port);
    stream = static_cast<char>(st);
    return 1;
}

void stream_dialog(int change) {
    const int cur = g_wt.current;
    if (change && g_wt.w[cur].has(wflag::CONNECTED) && !confirm_change_connected()) return;
    if (!change && g_wt.highest == MAX_WINDOW && g_wt.hint == 0) {
        too_many_windows();
        return;
    }
    char letter = 0, stream = 0;
    if (!ask_port_and_stream(change, letter, stream)) return;
    const uint8_t port = letter == 'V' ? '1' : '2';
    const uint8_t st = static_cast<uint8_t>(stream);

    if (find_stream_window(port, st) == 0) {
        if (change) {
            set_window_stream(cur, port, st);
            g_link.port = port;
            g_link.stream = st;
            initbar(cur);
        } else {
            open_stream_window(port, st);
        }
    }
    if (change && cur != CMDWIN && priority_exists() && g_overlay.pri_follows == cur) set_priority_window();
}

void connect_info_dialog() {
    const int cur = g_wt.current;
    if (!is_stream_window(cur)) {
        beep();
        return;
    }
    const StreamWindow& win = g_wt.w[cur];
    KitWindow* w = popup_open(10, 7, 61, 11, entry_key_attr());
    std::string call = win.has(wflag::CONNECTED) ? std::string(win.callsign) : std::string();
    if (w) show_lines(w, {"Is this window's stream really connected? [y/n]", "(ESC to abort)"});
    int answer = read_choice("yn", [](int c) { return std::tolower(c); });
    if (w) wn_clear(w);
    if (answer == ESC) {
        if (w) popup_close(w);
        return;
    }
    if (answer == 'y') {
        if (w) show_lines(w, {" Please enter the new callsign now (ESC to abort)", " "});
        EntryEnd end = wn_entry(w, 1, 1, CALL_FIELD_WIDTH, CALL_FIELD_MAX, Picture::any, entry_attr(), call);
        if (!w || end == EntryEnd::esc) {
            if (w) popup_close(w);
            return;
        }
    } else {
        call.clear();
    }
    set_connected(cur, answer == 'y');
    set_callsign(cur, call);
    initbar(cur);
    if (w) popup_close(w);
}

void paclen_dialog() {
    const int cur = g_wt.current;
    if (!is_stream_window(cur)) {
        beep();
        return;
    }
    KitWindow* w = popup_open(10, 7, 61, 11, entry_key_attr());
    if (!w) return;
    show_lines(w, {" Please enter the new PACLEN now (ESC to abort)", " (Maximum 78) "});
    std::string typed;
    EntryEnd end = wn_entry(w, 14, 1, 2, 2, Picture::digit, entry_attr(), typed);
    if (end != EntryEnd::esc) set_paclen(cur, static_cast<uint8_t>(paclen_of(typed)));
    popup_close(w);
}

void specials_menu() {
    std::vector<SpecialItem> specials = special_items(g_config.kamversion);
    std::vector<MenuItem> items;
    for (const SpecialItem& s : specials) {
        std::string text = s.text;
        text.resize(SPECIAL_TEXT_WIDTH, ' ');
        items.push_back({text, s.hotkey, static_cast<int>(text.find(s.hotkey_word))});
    }
    MenuColors colors = menu_colors();
    // With a mouse the menu hangs below a one-item menu bar.
    KitWindow* bar = nullptr;
    int top = 0;
    if (kit_mouse_present()) {
        bar = wn_define(0, 0, 12, 2, Border::double_line, colors.text, colors.border);
        if (bar) {
            wn_show(bar);
            wn_clear(bar);
            wn_set_attr(bar, colors.selected);
            wn_put_cells(bar, 0, 0, " Specials ");
        }
        top = 3;
    }
    int chosen = kit_menu(0, top, items, colors, 0, {}, SPECIALS_MENU_WIDTH);
    if (bar) wn_close(bar);
    if (chosen >= 0) send_special(specials[static_cast<size_t>(chosen)].code);
}
