#include "dialogs/dialogs.h"

#include "display/windows.h"
#include "core/config.h"
#include "platform/kit/kit.h"

void timed_notice(int col1, int row1, int col2, int row2, const std::vector<std::string>& lines,
                  int ticks) {
    uint8_t attr = attr_of(g_colors.popupfg, g_colors.popupbg);
    KitWindow* w = wn_define(col1, row1, col2, row2, Border::double_line, attr, attr);
    if (!w) return;
    wn_show(w);
    wn_clear(w);
    for (const std::string& line : lines) wn_puts(w, line);
    kit_wait_ticks(ticks);
    wn_clear(w);
    wn_close(w);
}

int ask_question(int col1, int row1, int col2, int row2, const std::vector<std::string>& lines) {
    uint8_t attr = attr_of(g_colors.popupfg, g_colors.popupbg);
    KitWindow* w = wn_define(col1, row1, col2, row2, Border::double_line, attr, attr);
    if (!w) return 27;
    wn_show(w);
    wn_clear(w);
    for (size_t i = 0; i < lines.size(); ++i) wn_puts_at(w, 0, static_cast<int>(i), lines[i]);
    int key = wait_key();
    if (key == 0) wait_key(); // an extended key answers with both of its codes
    wn_clear(w);
    wn_close(w);
    return key;
}

void too_many_windows() {
    // The first two texts fill the 39-column interior, so the three land on three rows.
    timed_notice(20, 7, 60, 11,
                 {"     SORRY, BUT I CAN'T OPEN           ", "   THIS WINDOW FOR YOU....YOU HAVE     ",
                  "   TOO MANY WINDOWS OPEN ALREADY!!!"},
                 90);
}

// The general dialogs arrive with their own issue; until then the questions agree
// and the commands do nothing.
int confirm_drop_connects() { return 1; }
int confirm_exit() { return 0; }
void toggle_local_echo() {}
void show_free_memory() {}
void program_info() {}
void port_setup() {}
void help_screens() {}
