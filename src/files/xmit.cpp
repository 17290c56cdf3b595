#include "files/xmit.h"

#include <cstdio>
#include <deque>
#include <string_view>
#include <vector>

#include "core/ascii.h"
#include "core/config.h"
#include "display/output.h"
#include "display/statusbar.h"
#include "display/windows.h"
#include "host/link.h"
#include "platform/dos/clock.h"
#include "platform/dos/console.h"
#include "platform/dos/signals.h"
#include "platform/dos/textfile.h"
#include "platform/kit/cp437.h"
#include "platform/kit/kit.h"
#include "serial/tnc.h"

namespace {

constexpr int NAME_FIELD = 48;
// The longest file name a field takes (it scrolls sideways past its 48 positions).
constexpr int NAME_LONGEST = 255;
constexpr int STOPPED_NOTICE_TICKS = 20;
constexpr size_t COLLECTED_MAX = COLLECTED_TEXT_SIZE - 1;
// A file to send is read whole: longer ones are refused.
constexpr long long SEND_FILE_MOST = 1 << 20;
// How long the sending rests while the transmit queue has no room for the next line.
constexpr int ROOM_WAIT_MS = 5;

XmitHooks g_hooks;

// A file on its way out: the lines sent so far, whether ESC stopped it, and the keys
// typed meanwhile, which the main loop gets once the sending is over.
struct Sending {
    int lines = 0;
    bool stopped = false;
    std::vector<int> kept;
    // Where the last lines sent begin in the transmit queue's running count (as many
    // as the queue can hold: each takes a byte at least), and where the last one ends.
    std::deque<uint32_t> starts;
    uint32_t end = 0;
};

// The text of a line read from a file: up to its first CR or LF.
std::string line_text(const std::string& line) { return line.substr(0, line.find_first_of("\r\n")); }

// Open a file to send: a regular file of at most 1 MB; false, with the reason, when it
// cannot be had.
ReadOpen open_to_send(TextFile& f, const std::string& name, std::string& reason) {
    const ReadOpen opened = tf_open_regular(f, tf_user_path(name), SEND_FILE_MOST, reason);
    if (opened == ReadOpen::opened) tf_skip_bom(f);
    return opened;
}

// Show that a file cannot be opened, with the reason, in an open pop-up, which stays
// up until a key while the program goes on.
void show_open_error(KitWindow* w, const std::string& name, const std::string& reason) {
    wn_clear(w);
    wn_puts_at(w, 0, 0, " ERROR OPENING FILE:");
    wn_puts_at(w, 0, 1, cp437_glyphs_of_utf8(name));
    wn_puts_at(w, 0, 2, " " + reason);
    kit_notice(w, 0);
}

// The open-error notice in a pop-up of its own (a command file).
void tell_open_error(const std::string& name, const std::string& reason) {
    KitWindow* w = popup_open(8, 7, 72, 11, entry_key_attr());
    if (!w) return;
    show_open_error(w, name, reason);
}

// "12 lines sent".
std::string lines_sent(int lines) { return " " + std::to_string(lines) + (lines == 1 ? " line sent" : " lines sent"); }

// Show that ESC stopped a sending and how far it got in an open pop-up, which stays up
// for about a second while the program goes on.
void show_stopped(KitWindow* w, const std::string& name, const Sending& s) {
    wn_clear(w);
    wn_puts_at(w, 0, 0, " Sending stopped:");
    wn_puts_at(w, 0, 1, cp437_glyphs_of_utf8(name));
    wn_puts_at(w, 0, 2, lines_sent(s.lines));
    kit_notice(w, STOPPED_NOTICE_TICKS, NoticeKey::passed);
}

// The same for a command file, which shows nothing while it goes out.
void tell_stopped(const std::string& name, const Sending& s) {
    if (!kit_active()) {
        std::printf("Sending stopped: %s:%s\n", name.c_str(), lines_sent(s.lines).c_str());
        std::fflush(stdout);
        return;
    }
    KitWindow* w = popup_open(8, 7, 72, 11, entry_key_attr());
    if (!w) return;
    show_stopped(w, name, s);
}

// Ask for a file name in an open pop-up; false on ESC. File names keep their case.
bool ask_name(KitWindow* w, const char* prompt, std::string& name) {
    wn_puts_at(w, 0, 0, prompt);
    return wn_file_entry(w, 0, 1, NAME_FIELD, NAME_LONGEST, entry_attr(), name) != EntryEnd::esc;
}

// The keys typed while a file goes out: ESC stops it, ALT-X asks to end the program as
// it always does, every other key is kept for the main loop. Once the kit has given the
// screen back (the exit file) only ESC counts.
void read_keys(Sending& s) {
    if (!kit_active()) {
        while (console_key_waiting(0)) {
            const int key = console_getkey();
            if (key == ESC) s.stopped = true;
            if (key == ESC || key == CONSOLE_TERMINATE || key == CONSOLE_NO_KEY) return;
        }
        return;
    }
    while (kbd_hit()) {
        const int key = kbd_get();
        if (key == ESC) {
            s.stopped = true;
            return;
        }
        if (key != 0) {
            s.kept.push_back(key);
            continue;
        }
        const int scan = kbd_get();
        if (scan == scan::ALT_X && g_hooks.exit_program) {
            g_hooks.exit_program(); // returns when the user stays
            continue;
        }
        s.kept.push_back(0);
        s.kept.push_back(scan);
    }
}

// The keys kept while a file went out go back to the keyboard, in the order typed.
void give_keys_back(Sending& s) {
    if (!kit_active()) return;
    while (kbd_hit()) s.kept.push_back(kbd_get());
    for (int key : s.kept) kbd_push(key);
    s.kept.clear();
}

// The most a line takes in the transmit queue: in host mode every byte may be escaped
// and may begin a frame of its own (PACLEN 1), and the line end.
unsigned wire_bytes(std::string_view text) {
    return static_cast<unsigned>(g_link.host_mode ? 7 * text.size() + 8 : text.size() + 1);
}

// Before each line: keys are read and the clock runs, and the line waits until the
// transmit queue has room for all of it, so that a line goes out whole or not at all
// and a KAM that holds the line back never holds the program. False when the sending
// is to stop (ESC, or the program is asked to end).
bool ready_to_send(Sending& s, std::string_view text) {
    const unsigned need = wire_bytes(text);
    for (;;) {
        if (signals_termination_requested()) return false;
        read_keys(s);
        if (s.stopped) return false;
        if (kit_active()) {
            updateclock();
            kit_idle();
            kit_refresh(false);
        }
        if (tnc_room_for(need)) return true;
        sleep_ms(ROOM_WAIT_MS);
    }
}

// ESC stopped the sending: the lines still waiting whole in the transmit queue are
// taken back, so that the KAM gets no more of the file than the lines that have begun
// to leave (a line partly gone goes whole); those are the lines sent.
void take_back_unsent(Sending& s) {
    const int first = s.lines - static_cast<int>(s.starts.size()); // the line starts[0] begins
    for (size_t i = 0; i < s.starts.size(); ++i) {
        if (!tnc_take_back(s.starts[i], s.end)) continue;
        s.lines = first + static_cast<int>(i);
        break;
    }
    s.starts.clear();
}

// Send one line of a file; false when the sending stops before it.
bool send_file_line(Sending& s, std::string_view text) {
    if (!ready_to_send(s, text)) {
        if (s.stopped) take_back_unsent(s);
        return false;
    }
    s.starts.push_back(tnc_queued_mark());
    if (s.starts.size() > TNC_QUEUE_SIZE) s.starts.pop_front();
    send_line(text);
    s.end = tnc_queued_mark();
    ++s.lines;
    return true;
}

// The next piece of a file being sent; false at its end.
bool more_to_send(TextFile& f, std::string& line) { return tf_gets(f, line); }

// Send the lines of an open command file; false when the sending was stopped.
bool send_commands(TextFile& f, Sending& s) {
    std::string line, collected;
    bool joining = false;
    while (more_to_send(f, line)) {
        if (!joining && !line.empty() && line[0] == '#') continue; // a comment
        std::string text = line_text(line);
        if (text.empty()) continue;
        const bool continued = text.back() == '\\';
        if (!g_link.host_mode) {
            // The KAM joins a line that ends in Ctrl-V with the next one itself.
            if (continued) text.back() = CTRL_V;
            if (!send_file_line(s, text)) return false;
            continue;
        }
        if (continued) {
            text.back() = '\r';
        } else if (!joining) {
            if (!send_file_line(s, text)) return false;
            continue;
        }
        // Joined lines that would not fit go out as a finished join would, without the
        // CR of their last line (the sending adds the line end); the join goes on afresh.
        if (!collected.empty() && collected.size() + text.size() > COLLECTED_MAX) {
            collected.pop_back();
            if (!send_file_line(s, collected)) return false;
            collected.clear();
        }
        collected += text.substr(0, COLLECTED_MAX - collected.size());
        joining = continued;
        if (!joining) {
            if (!send_file_line(s, collected)) return false;
            collected.clear();
        }
    }
    // Text still collected at the end of the file (its last line ended in '\') is not sent.
    return true;
}

} // namespace

void set_xmit_hooks(const XmitHooks& hooks) { g_hooks = hooks; }

void send_brag_file(const std::string& given) {
    KitWindow* w = popup_open(14, 7, 68, 11, entry_key_attr());
    if (!w) return;
    std::string name = given;
    if (name.empty() && !ask_name(w, "Please enter the brag filename now....(ESC to abort)", name)) {
        popup_close(w);
        return;
    }
    TextFile f;
    std::string reason;
    const bool opened = open_to_send(f, name, reason) == ReadOpen::opened;
    wn_clear(w);
    if (!opened) {
        show_open_error(w, name, reason);
        return;
    }
    wn_puts_at(w, 0, 0, " Now sending file:");
    wn_puts_at(w, 0, 1, cp437_glyphs_of_utf8(name));
    Sending s;
    std::string line;
    while (more_to_send(f, line)) {
        std::string text = line_text(line);
        if (!send_file_line(s, text)) break;
        local_echo(text.empty() ? std::string_view(" ") : std::string_view(text));
    }
    tf_close(f);
    give_keys_back(s);
    if (s.stopped)
        show_stopped(w, name, s);
    else
        popup_close(w);
}

int send_command_file(CommandFile kind, const std::string& given) {
    TextFile f;
    std::string name, reason;
    switch (kind) {
    case CommandFile::startup:
    case CommandFile::exit: {
        name = kind == CommandFile::startup ? g_config.initfile : g_config.exitfile;
        if (name.empty()) return 1;
        const ReadOpen opened = open_to_send(f, name, reason);
        if (opened == ReadOpen::opened) break;
        // A file that is not there is passed over; one that is refused is told.
        if (opened == ReadOpen::missing) return 1;
        if (kit_active()) {
            tell_open_error(name, reason);
        } else {
            std::printf("ERROR OPENING FILE: %s: %s\n", name.c_str(), reason.c_str());
            std::fflush(stdout);
        }
        return 1;
    }
    case CommandFile::ask: {
        KitWindow* w = popup_open(8, 7, 72, 11, entry_key_attr());
        if (!w) return 1;
        name = g_config.initfile;
        if (!ask_name(w, "Please enter the command (macro) filename now...(ESC to abort)", name)) {
            wn_close(w);
            return 1;
        }
        wn_clear(w);
        if (open_to_send(f, name, reason) != ReadOpen::opened) {
            show_open_error(w, name, reason);
            return 1;
        }
        wn_close(w);
        break;
    }
    case CommandFile::named:
        name = given;
        if (open_to_send(f, name, reason) != ReadOpen::opened) {
            tell_open_error(name, reason);
            return 1;
        }
        break;
    }
    Sending s;
    send_commands(f, s);
    tf_close(f);
    give_keys_back(s);
    if (s.stopped) tell_stopped(name, s);
    return 0;
}
