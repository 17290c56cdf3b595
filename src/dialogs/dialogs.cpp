#include "dialogs/dialogs.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "core/ascii.h"
#include "core/config.h"
#include "core/link.h"
#include "display/output.h"
#include "display/statusbar.h"
#include "display/windows.h"
#include "platform/dos/process.h"
#include "platform/kit/kit.h"
#include "platform/pc/net_line.h"
#include "serial/driver.h"
#include "serial/tnc.h"
#include "sound/sound.h"

DialogHooks g_dialog_hooks;

namespace {

// Ticks of the PC clock (18.2 a second).
constexpr int ECHO_NOTICE_TICKS = 20;
constexpr int TOO_MANY_TICKS = 90;


constexpr int MAX_PORT = 4;
constexpr int32_t MAX_SPEED = 115200;

uint8_t help_attr() { return attr_of(g_colors.helpfg, g_colors.helpbg); }

void three_beeps() {
    for (int i = 0; i < 3; ++i) beep();
}

bool any_connects() {
    for (int n = 1; n <= g_wt.highest; ++n)
        if (g_wt.w[n].has(wflag::CONNECTED)) return true;
    return false;
}

// ---- help pages ---------------------------------------------------------------------

constexpr int HELP_WIDTH = 78;
constexpr int HELP_LEFT = 44;  // left column of the host-mode table, then the divider
constexpr int HELP_RIGHT = 33; // right column

constexpr char DOUBLE_H = '\xCD', SINGLE_H = '\xC4', SINGLE_V = '\xB3';
constexpr char DOWN_T = '\xC2', CROSS = '\xC5', UP_T_DOUBLE = '\xCF';

std::string padded(std::string_view text, size_t width) {
    std::string s(text.substr(0, width));
    s.resize(width, ' ');
    return s;
}

std::string table_row(std::string_view left, std::string_view right) {
    return padded(left, HELP_LEFT) + SINGLE_V + padded(right, HELP_RIGHT);
}

std::string table_rule(char line, char junction) {
    return std::string(HELP_LEFT, line) + junction + std::string(HELP_RIGHT, line);
}

// A page of text rows, each padded to the full width, under a closing rule.
template <size_t N>
HelpPage text_page(const char* title, const char* hint, const char* const (&rows)[N]) {
    HelpPage p;
    p.title = title;
    p.hint = hint;
    for (const char* r : rows) p.rows.push_back(padded(r, HELP_WIDTH));
    p.rows.push_back(std::string(HELP_WIDTH, DOUBLE_H));
    return p;
}

HelpPage make_general_page() {
    static constexpr const char* rows[] = {
        "       These commands are available in both NORMAL MODE and HOST MODE",
        "",
        " ALT-B      Send 'brag' file",
        " ALT-C      Clear current window",
        " ALT-E      Toggle local echo for current mode",
        " ALT-F      Send macro (command) file to KAM",
        " ALT-G      Log QSO to file",
        " ALT-H      Enter/exit HOST MODE    <<<--------------- Host Mode Toggle",
        " ALT-I      Program information for Quorrel",
        " ALT-K      Change function key definitions",
        " ALT-L      Toggle logging of current window to file",
        " ALT-M      Show free memory available to Quorrel",
        " ALT-P      Change communications port setup",
        " ALT-R      Run external DOS command",
        " ALT-X      End program",
        " ALT-Y      Set time on KAM",
        " F1         This help screen",
        " UP-ARROW   Scrollback",
    };
    return text_page("< Quorrel --- Main Command Listing >", "Press PgUp/PgDn for commands specific to HOST MODE",
                     rows);
}

HelpPage make_host_page() {
    HelpPage p;
    p.title = "< Quorrel --- HOST MODE Command Listing >";
    p.hint = "Press PgUp for general commands";
    auto& r = p.rows;
    r.push_back(padded("                        COMMANDS SPECIFIC TO HOST MODE", HELP_WIDTH));
    r.push_back(table_rule(SINGLE_H, DOWN_T));
    r.push_back(table_row(" COMMANDS AFFECTING CURRENT WINDOW", " WINDOW SELECTION COMMANDS"));
    r.push_back(table_row("    ALT-D Delete window for window", "    HOME Command window"));
    r.push_back(table_row("    ALT-N Change stream for window", "    PgDn Next window"));
    r.push_back(table_row("    ALT-T Change PACLEN for window", "    PgUp Previous window"));
    r.push_back(table_row("    ALT-Z Change window's connect info", ""));
    r.push_back(table_rule(SINGLE_H, CROSS));
    r.push_back(table_row(" COMMANDS AFFECTING AMTOR XMITECHO WINDOW", " OTHER COMMANDS"));
    r.push_back(table_row("    ALT-1 Activate XMITECHO window", "    ALT-A Protocol analyzer"));
    r.push_back(table_row("    ALT-2 Toggle display of XMITECHO window", "    ALT-S HF non-packet commands"));
    r.push_back(table_row("    ALT-3 Delete XMITECHO window", "    ALT-W Add new stream window"));
    r.push_back(table_rule(SINGLE_H, CROSS));
    r.push_back(table_row(" COMMANDS AFFECTING PRIORITY WINDOW", "  In addition, under COMMAND"));
    r.push_back(table_row("    ALT-= Set to monitor current window", "  WINDOW, |n and ~n work as"));
    r.push_back(table_row("    ALT-- Toggle display of priority window", "  they would in normal command"));
    r.push_back(table_row("    ALT-0 DELETE priority window", "  mode on the TNC."));
    r.push_back(table_row("", ""));
    r.push_back(table_rule(DOUBLE_H, UP_T_DOUBLE));
    return p;
}

// The keys that edit the input line, the function keys, and which control keys still go
// to the KAM.
HelpPage make_editing_page() {
    static constexpr const char* rows[] = {
        "          These keys edit the input line in NORMAL MODE and HOST MODE",
        "",
        " LEFT, RIGHT            Move the cursor in the line",
        " CTRL-LEFT, CTRL-RIGHT  Move a word back, a word on",
        " CTRL-A                 To the start of the line (HOME too in NORMAL MODE)",
        " CTRL-E, END            To the end of the line",
        " BACKSPACE, DEL         Delete before the cursor, at the cursor",
        " CTRL-U, CTRL-K         Cut the line before the cursor, after the cursor",
        " CTRL-W                 Cut the word before the cursor",
        " CTRL-P, CTRL-N         Recall an earlier line sent, a later one",
        " ENTER                  Send the line",
        " F2-F10, SHIFT-F1-F10, CTRL-F1-F10, ALT-F1-F10  Send a function key's text",
        "",
        " CTRL-C goes to the KAM at once (its break). Every other control key goes",
        " into the line and to the KAM with it: CTRL-V, CTRL-X, CTRL-Z, TAB, ESC, ...",
        "",
        " In a file-name field TAB completes the name; TAB again lists those that fit.",
        " UP-ARROW stays the scrollback; in HOST MODE HOME is the command window.",
    };
    return text_page("< Quorrel --- Input Line Editing >", "Press PgUp/PgDn for the command listings", rows);
}

// The pointer to the editing page, below the rule of the command listings.
constexpr const char* EDITING_PAGE_HINT = "Press RIGHT-ARROW for the keys that edit the input line";
constexpr int EDITING_PAGE = 2;
constexpr int EDITING_HINT_ROW = 22;

// The keys that turn the help pages; any other key closes them.
constexpr int OTHER_PAGE = -1;
struct HelpKey {
    int scan;
    int page; // the page shown, or OTHER_PAGE
};
constexpr HelpKey HELP_KEYS[] = {
    {scan::PGUP, OTHER_PAGE}, {scan::PGDN, OTHER_PAGE}, {scan::UP, OTHER_PAGE},
    {scan::DOWN, OTHER_PAGE}, {scan::HOME, 0},          {scan::END, 1},
    {scan::RIGHT, EDITING_PAGE},
};

const HelpKey* help_key(int scan_code) {
    for (const HelpKey& k : HELP_KEYS)
        if (k.scan == scan_code) return &k;
    return nullptr;
}

// ---- port setup ---------------------------------------------------------------------

constexpr int FIELD_COL = 29;
constexpr int PORT_ROW = 1, SPEED_ROW = 2;
constexpr int PORT_WIDTH = 1, SPEED_WIDTH = 6;
// The two fields show their free positions as underscores.
constexpr char PORT_FILL = '_';

struct PortField {
    int row;
    int width;
};
constexpr PortField PORT_FIELDS[] = {{PORT_ROW, PORT_WIDTH}, {SPEED_ROW, SPEED_WIDTH}};


// A field as the entry shows it: its text, and the fill character in the free positions.
void draw_field(KitWindow* w, const PortField& f, const std::string& text) {
    std::string cells = text.substr(0, static_cast<size_t>(f.width));
    cells.resize(static_cast<size_t>(f.width), PORT_FILL);
    const uint8_t saved = wn_attr(w);
    wn_set_attr(w, entry_attr());
    wn_put_cells(w, FIELD_COL, f.row, cells);
    wn_set_attr(w, saved);
}

// What the user decided in the fields.
enum class PortEdit { done, abandoned };

// Edit the two fields: Enter moves on and finishes after the speed, the arrows move
// between them, PgUp and PgDn finish, ESC abandons, Tab stays.
PortEdit edit_port_fields(KitWindow* w, std::string texts[2]) {
    EntryOptions options;
    options.fill = PORT_FILL;
    int field = 0;
    for (;;) {
        const PortField& f = PORT_FIELDS[field];
        EntryEnd end = wn_entry(w, FIELD_COL, f.row, f.width, f.width, Picture::digit, entry_attr(),
                                texts[field], options);
        draw_field(w, f, texts[field]);
        switch (end) {
        case EntryEnd::enter:
            if (field == 1) return PortEdit::done;
            field = 1;
            break;
        case EntryEnd::up:
        case EntryEnd::down:
            field = 1 - field; // with two fields both directions lead to the other one
            break;
        case EntryEnd::pgup:
        case EntryEnd::pgdn:
            return PortEdit::done;
        case EntryEnd::esc:
            return PortEdit::abandoned;
        case EntryEnd::tab:
            break;
        }
    }
}

long number_of(const std::string& digits) {
    long v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') break;
        v = v * 10 + (c - '0');
        if (v > 100000000L) break; // far beyond any valid value already
    }
    return v;
}

// Print texts at the pop-up's cursor, one a line, after clearing it, and wait for a key.
void say_in(KitWindow* w, const std::vector<std::string>& lines) {
    wn_clear(w);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) win_newline(w);
        wn_puts(w, lines[i]);
    }
    popup_key();
}

// While a network KAM is dialled from the dialog: the idle function runs (the clock
// goes on), ESC gives the connection up, and other keys typed meanwhile are dropped,
// so that none of them answers the notice that follows.
bool dial_given_up() {
    kit_idle();
    while (kbd_hit()) {
        const int key = kbd_get();
        if (key == 0) {
            kbd_get(); // an extended key's scan code
            continue;
        }
        if (key == ESC) return true;
    }
    return false;
}

// Open a port for the dialog; a network line is dialled with a notice in the window,
// as at start-up.
int open_port_dialled(KitWindow* w, int port, int32_t speed, std::string& error_text) {
    const std::string device = port >= 1 && port <= 4 ? g_config.com_device[port - 1] : std::string();
    const bool dialing = is_net_binding(device);
    if (dialing && w) {
        wn_clear(w);
        wn_puts(w, "Connecting to " + net_binding_address(device) + " ...");
        win_newline(w);
        wn_puts(w, "Press ESC to abort now.");
        kit_refresh(true);
    }
    if (dialing) net_set_wait_hook(dial_given_up);
    const int result = open_comm_port(port, speed, error_text);
    if (dialing) net_set_wait_hook(nullptr);
    return result;
}

// Put the port and speed the user chose to work; false with the error text when that
// failed, in which case the previous port and speed are taken again (and, should even
// that fail, fallback_error says why). Notices of dialling go to w.
bool apply_port(KitWindow* w, const PortChoice& c, std::string& error_text, std::string& fallback_error) {
    const int old_port = g_config.commport;
    const int32_t old_speed = g_config.portspeed;
    fallback_error.clear();
    // A port in use that could not be had again last time is opened afresh.
    if (c.port == old_port && Port.open) {
        if (reopen_comm_port(c.speed, error_text) == 0) return true;
        std::string again;
        if (reopen_comm_port(old_speed, again) != 0) fallback_error = again;
        return false;
    }
    close_comm_port();
    if (open_port_dialled(w, c.port, c.speed, error_text) == 0) return true;
    std::string reason = port_open_reason();
    std::string again;
    if (open_port_dialled(w, old_port, old_speed, again) != 0) {
        fallback_error = again;
        if (!port_open_reason().empty()) fallback_error += ": " + port_open_reason();
    }
    if (!reason.empty()) error_text += ": " + reason;
    return false;
}

} // namespace

// ---- common pop-up pieces -----------------------------------------------------------

void set_dialog_hooks(const DialogHooks& hooks) { g_dialog_hooks = hooks; }

void timed_notice(int col1, int row1, int col2, int row2, const std::vector<std::string>& lines,
                  int ticks, NoticeKey key) {
    KitWindow* w = popup_open(col1, row1, col2, row2);
    if (!w) return;
    for (const std::string& line : lines) wn_puts(w, line);
    kit_notice(w, ticks, key);
}

int ask_question(int col1, int row1, int col2, int row2, const std::vector<std::string>& lines) {
    KitWindow* w = popup_open(col1, row1, col2, row2);
    if (!w) return ESC;
    for (size_t i = 0; i < lines.size(); ++i) wn_puts_at(w, 0, static_cast<int>(i), lines[i]);
    int key = popup_key();
    popup_close(w);
    return key;
}

void too_many_windows() {
    // The first two texts fill the 39-column interior, so the three land on three rows.
    timed_notice(20, 7, 60, 11,
                 {"     SORRY, BUT I CAN'T OPEN           ", "   THIS WINDOW FOR YOU....YOU HAVE     ",
                  "   TOO MANY WINDOWS OPEN ALREADY!!!"},
                 TOO_MANY_TICKS, NoticeKey::taken);
}

// ---- questions ----------------------------------------------------------------------

int confirm_drop_connects() {
    KitWindow* w = popup_open(20, 7, 60, 11);
    three_beeps();
    // Without a window to ask in, nothing is dropped.
    if (!w) return 0;
    wn_puts(w, "     WARNING:  CONNECTS ACTIVE!!!");
    win_newline(w);
    wn_puts(w, "   This will drop those connects.....");
    win_newline(w);
    wn_puts(w, "  Do you REALLY want to do this? [y/N]");
    int key = popup_key();
    popup_close(w);
    return key == 'y' || key == 'Y' ? 1 : 0;
}

std::vector<std::string> exit_question_rows(bool& beeps) {
    static const std::string QUESTION = "Do you REALLY want to do exit now? [Y/n]";
    static const std::string H_HINT = "(Press 'h' to exit & leave KAM in HOST)";
    const bool host = g_link.host_mode;
    const bool endhost = g_config.endhost;
    const bool connects = any_connects();
    beeps = false;
    if (host && !endhost && !connects) return {"", QUESTION, H_HINT};
    if (host && connects) {
        beeps = true;
        if (!endhost) return {QUESTION, H_HINT, "You have connects active:  I'd use 'h'"};
        return {QUESTION, "", "You have connects active...."};
    }
    return {"", QUESTION, ""};
}

int confirm_exit() {
    bool beeps = false;
    const std::vector<std::string> rows = exit_question_rows(beeps);
    KitWindow* w = popup_open(18, 7, 62, 12);
    if (beeps) three_beeps();
    // Without a window to ask in, the program stays.
    if (!w) return 1;
    for (size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].empty()) wn_puts_center(w, static_cast<int>(i), rows[i]);
    int key = popup_key();
    popup_close(w);
    // ESC abandons the question, as at every question: the program goes on.
    if (key == 'n' || key == 'N' || key == ESC) return 1;
    if ((key == 'h' || key == 'H') && g_link.host_mode && !g_config.endhost) g_config.endhost = true;
    return 0;
}

// ---- local echo, free memory, program information -----------------------------------

void toggle_local_echo() {
    uint8_t& echo = g_link.host_mode ? g_config.hostecho : g_config.normalecho;
    echo = echo ? 0 : 1;
    timed_notice(25, 7, 45, 9, {echo ? " local echo is ON" : " local echo is OFF"}, ECHO_NOTICE_TICKS);
}

std::string free_memory_text(unsigned long bytes) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lu bytes of free RAM", bytes);
    return buf;
}

KitWindow* free_memory_show(const std::string& text) {
    const int h = (static_cast<int>(text.size()) + 1) / 2;
    KitWindow* w = popup_open_at(38 - h, 3, 42 + h, 5, popup_attr());
    if (w) wn_puts_center(w, 0, text);
    return w;
}

void show_free_memory() {
    const long long bytes = free_memory_bytes();
    KitWindow* w = free_memory_show(free_memory_text(bytes > 0 ? static_cast<unsigned long>(bytes) : 0));
    popup_key();
    popup_close(w);
}

const std::vector<std::string>& info_lines() {
    static const std::vector<std::string> lines = {
        "Quorrel",
        "(Version 1.00)",
        "A Host-Mode terminal program for the Kantronics All Mode (KAM)",
        "",
        "In normal mode Quorrel is a plain terminal to the KAM's command interpreter.",
        "In host mode every stream of the VHF and HF ports has a window of its own,",
        "beside the command window, the monitor window, a priority window that follows",
        "one stream, the AMTOR transmit-echo window and the protocol analyzer.",
        "",
        "No radio at hand?  Quorrel comes with a simulated KAM.  Put the line",
        "COM1 sim",
        "in quorrel.cfg to talk to it inside Quorrel, or run the kamsim program and",
        "give Quorrel the pseudo-terminal it names (COM1 /dev/pts/N).",
        "",
        "Questions, problem reports and newer versions: the project's issue tracker,",
        "and the user's guide (README.md; installed in /usr/share/doc/quorrel),",
        "which tells how to connect a real KAM.  When you report a problem, please",
        "give the version above and what the screen showed.",
        "",
        "F1 lists the commands.  ALT-X ends the program.",
        "",
        "Press any key to return.....",
    };
    return lines;
}

void show_info() {
    KitWindow* w = define_centred(0, 0, 79, 24, Border::double_line, help_attr(), help_attr());
    if (!w) {
        too_many_windows();
        return;
    }
    wn_set_title(w, "< Quorrel --- Program Info >");
    wn_show(w);
    wn_clear(w);
    const std::vector<std::string>& lines = info_lines();
    for (size_t i = 0; i < lines.size(); ++i) wn_puts_center(w, static_cast<int>(i), lines[i]);
    popup_key();
    popup_close(w);
}

// ---- port setup ---------------------------------------------------------------------

PortChoice check_port_choice(const std::string& port_text, const std::string& speed_text) {
    PortChoice c{};
    const long port = number_of(port_text);
    const long speed = number_of(speed_text);
    c.port_valid = port >= 1 && port <= MAX_PORT;
    c.speed_valid = speed >= 1 && speed <= MAX_SPEED;
    c.port = c.port_valid ? static_cast<int>(port) : g_config.commport;
    c.speed = c.speed_valid ? static_cast<int32_t>(speed) : g_config.portspeed;
    return c;
}

KitWindow* port_setup_show(const std::string& port_text, const std::string& speed_text) {
    const uint8_t border = attr_of(g_colors.menubdrfg, g_colors.menubdrbg);
    const uint8_t text = entry_key_attr();
    KitWindow* w = define_centred(2, 2, 77, 12, Border::double_line, text, border);
    if (!w) return nullptr;
    wn_set_title(w, "< Quorrel Comm Parms >");
    wn_show(w);
    wn_clear(w);
    const char* texts[] = {
        "        Port [1-4]:                                 ",
        "        Port Speed:                                 ",
        " The KAM's Host Mode *REQUIRES* a port setting      ",
        " of N81 and bidirectional hardware flow control.    ",
    };
    for (int i = 0; i < 4; ++i) wn_puts_at(w, 10, 1 + i, texts[i]);
    draw_field(w, PORT_FIELDS[0], port_text);
    draw_field(w, PORT_FIELDS[1], speed_text);
    wn_set_attr(w, attr_of(g_colors.entrymsg, g_colors.entrybg));
    wn_puts_at(w, 14, 7, "Press PgDn when you're done, or ESC to abort");
    wn_set_attr(w, text);
    return w;
}

void port_setup() {
    std::string texts[2] = {std::to_string(g_config.commport), std::to_string(g_config.portspeed)};
    KitWindow* w = port_setup_show(texts[0], texts[1]);
    if (!w) {
        too_many_windows();
        return;
    }
    if (edit_port_fields(w, texts) == PortEdit::abandoned) {
        popup_close(w);
        return;
    }

    const PortChoice choice = check_port_choice(texts[0], texts[1]);
    if (!choice.port_valid || !choice.speed_valid) {
        std::vector<std::string> lines;
        if (!choice.port_valid) lines.push_back("New comm port is NOT VALID!");
        if (!choice.speed_valid) lines.push_back("New port speed is NOT VALID!");
        lines.push_back("Substituting previous value(s)");
        say_in(w, lines);
    }

    std::string error_text, fallback_error;
    if (apply_port(w, choice, error_text, fallback_error)) {
        g_config.commport = static_cast<int16_t>(choice.port);
        g_config.portspeed = choice.speed;
        if (g_dialog_hooks.stream_select)
            for (int i = 0; i < 3; ++i) g_dialog_hooks.stream_select();
    } else {
        std::vector<std::string> lines = {"Error opening new comm port!", error_text,
                                          "Returning to old comm port settings...."};
        if (!fallback_error.empty()) {
            char head[64];
            std::snprintf(head, sizeof head, "COM%d could not be opened again: ",
                          static_cast<int>(g_config.commport));
            lines.push_back(head + fallback_error);
        }
        say_in(w, lines);
    }
    popup_close(w);
    show_port_label();
}

// ---- help ---------------------------------------------------------------------------

const HelpPage& help_page(int page) {
    static const HelpPage general = make_general_page();
    static const HelpPage host = make_host_page();
    static const HelpPage editing = make_editing_page();
    return page == 0 ? general : page == 1 ? host : editing;
}

void help_page_show(KitWindow* w, int page) {
    const HelpPage& p = help_page(page);
    wn_clear(w);
    wn_set_title(w, p.title);
    for (size_t i = 0; i < p.rows.size(); ++i) wn_puts_center(w, static_cast<int>(i), p.rows[i]);
    wn_puts_center(w, 19, p.hint);
    wn_puts_center(w, 20, std::string(HELP_WIDTH, DOUBLE_H));
    if (page != EDITING_PAGE) wn_puts_center(w, EDITING_HINT_ROW, EDITING_PAGE_HINT);
}

void show_help() {
    KitWindow* w = define_centred(0, 0, 79, 24, Border::double_line, help_attr(), help_attr());
    if (!w) {
        too_many_windows();
        return;
    }
    wn_show(w);
    int page = 0;
    help_page_show(w, page);
    for (;;) {
        int scan = 0;
        if (popup_key(&scan) != 0) break;
        const HelpKey* k = help_key(scan);
        if (!k) break;
        // PgUp, PgDn and the arrows turn between the two command listings.
        page = k->page == OTHER_PAGE ? (page == 0 ? 1 : 0) : k->page;
        help_page_show(w, page);
    }
    popup_close(w);
}

namespace {

constexpr int DEVICE_NOTICE_TICKS = 20;
constexpr int DEVICE_POPUP_ROW = 7;
constexpr size_t DEVICE_POPUP_MIN_WIDTH = 44; // interior columns

// A device name that fits a pop-up line: its end, when it is too long.
std::string fitted_name(const std::string& device, size_t room) {
    if (device.size() <= room) return device;
    return "..." + device.substr(device.size() - (room - 3));
}

// A pop-up centred across the screen, its lines centred in it.
KitWindow* centred_popup(const std::vector<std::string>& lines) {
    size_t widest = DEVICE_POPUP_MIN_WIDTH;
    for (const std::string& line : lines) widest = std::max(widest, line.size() + 2);
    int width = static_cast<int>(std::min<size_t>(widest, SCREEN_COLS - 2));
    int col1 = (SCREEN_COLS - width - 2) / 2;
    int row2 = DEVICE_POPUP_ROW + static_cast<int>(lines.size()) + 1;
    KitWindow* w = popup_open(col1, DEVICE_POPUP_ROW, col1 + width + 1, row2);
    if (!w) return nullptr;
    for (size_t i = 0; i < lines.size(); ++i) wn_puts_center(w, static_cast<int>(i), lines[i]);
    return w;
}

} // namespace

KitWindow* device_gone_popup(const std::string& device, const std::string& why) {
    std::vector<std::string> lines = {"THE KAM'S DEVICE IS GONE:", fitted_name(device, SCREEN_COLS - 4)};
    if (!why.empty()) lines.push_back(fitted_name(why, SCREEN_COLS - 4));
    lines.push_back("Trying it again every 2 seconds.");
    lines.push_back("(Any key closes this window.)");
    return centred_popup(lines);
}

KitWindow* kam_reset_popup() {
    return centred_popup({"THE KAM WAS RESET:", "its connections are gone.",
                          "(Any key closes this window.)"});
}

KitWindow* kam_silent_popup() {
    return centred_popup({"THE KAM DID NOT ANSWER IN HOST MODE.", "Check that PORTSPEED is the KAM's speed,",
                          "that the cable carries RTS and CTS,", "and that the KAM takes INTFACE HOST.",
                          "(Any key closes this window.)"});
}

KitWindow* kam_in_host_popup() {
    return centred_popup({"The KAM is in host mode: ALT-H takes Quorrel there."});
}

void device_back_notice(const std::string& device) {
    KitWindow* w = centred_popup({"THE KAM'S DEVICE IS BACK:", fitted_name(device, SCREEN_COLS - 4),
                                  "Reopened with the same settings."});
    kit_notice(w, DEVICE_NOTICE_TICKS, NoticeKey::passed);
}
