#include "files/xmit.h"

#include <string_view>

#include "core/config.h"
#include "display/output.h"
#include "display/windows.h"
#include "host/link.h"
#include "platform/dos/signals.h"
#include "platform/dos/textfile.h"
#include "platform/kit/kit.h"

namespace {

constexpr int NAME_FIELD = 48;
constexpr int ERROR_PAUSE_TICKS = 20;
constexpr char CTRL_V = 0x16;
constexpr size_t COLLECTED_MAX = COLLECTED_TEXT_SIZE - 1;


// The text of a line read from a file: up to its first CR or LF.
std::string line_text(const std::string& line) { return line.substr(0, line.find_first_of("\r\n")); }

// Open a file to send; false when it cannot be read (opening never waits).
bool open_for_reading(TextFile& f, const std::string& name) {
    std::string reason;
    return tf_open_read(f, name, -1, reason) == ReadOpen::opened;
}

// Show that a file cannot be opened, for about a second, in an open pop-up.
void show_open_error(KitWindow* w, const std::string& name) {
    wn_clear(w);
    wn_puts_at(w, 0, 0, " ERROR OPENING FILE:");
    wn_puts_at(w, 0, 1, name);
    kit_wait_ticks(ERROR_PAUSE_TICKS);
}

// Ask for a file name in an open pop-up; false on ESC.
bool ask_name(KitWindow* w, const char* prompt, std::string& name) {
    wn_puts_at(w, 0, 0, prompt);
    return wn_entry(w, 0, 1, NAME_FIELD, NAME_FIELD, Picture::lower, entry_attr(), name) != EntryEnd::esc;
}

// The next piece of a file being sent; false at its end, and once the program is asked
// to end, so that a file that never ends (a device) cannot hold it.
bool more_to_send(TextFile& f, std::string& line) {
    return !signals_termination_requested() && tf_gets(f, line);
}

// Send the lines of an open command file.
void send_commands(TextFile& f) {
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
            send_line(text);
            continue;
        }
        if (continued) {
            text.back() = '\r';
        } else if (!joining) {
            send_line(text);
            continue;
        }
        // Joined lines that would not fit go out as a finished join would, without the
        // CR of their last line (the sending adds the line end); the join goes on afresh.
        if (!collected.empty() && collected.size() + text.size() > COLLECTED_MAX) {
            collected.pop_back();
            send_line(collected);
            collected.clear();
        }
        collected += text.substr(0, COLLECTED_MAX - collected.size());
        joining = continued;
        if (!joining) {
            send_line(collected);
            collected.clear();
        }
    }
    // Text still collected at the end of the file (its last line ended in '\') is not sent.
}

} // namespace

void send_brag_file(const std::string& given) {
    KitWindow* w = popup_open(14, 7, 68, 11, entry_key_attr());
    if (!w) return;
    std::string name = given;
    if (name.empty() && !ask_name(w, "Please enter the brag filename now....(ESC to abort)", name)) {
        popup_close(w);
        return;
    }
    TextFile f;
    bool opened = open_for_reading(f, name);
    wn_clear(w);
    if (!opened) {
        show_open_error(w, name);
    } else {
        wn_puts_at(w, 0, 0, " Now sending file:");
        wn_puts_at(w, 0, 1, name);
        std::string line;
        while (more_to_send(f, line)) {
            std::string text = line_text(line);
            send_line(text);
            local_echo(text.empty() ? std::string_view(" ") : std::string_view(text));
        }
        tf_close(f);
    }
    popup_close(w);
}

int send_command_file(CommandFile kind, const std::string& given) {
    TextFile f;
    std::string name;
    switch (kind) {
    case CommandFile::startup:
    case CommandFile::exit:
        name = kind == CommandFile::startup ? g_config.initfile : g_config.exitfile;
        if (name.empty() || !open_for_reading(f, name)) return 1;
        break;
    case CommandFile::ask: {
        KitWindow* w = popup_open(8, 7, 72, 11, entry_key_attr());
        if (!w) return 1;
        name = g_config.initfile;
        if (!ask_name(w, "Please enter the command (macro) filename now...(ESC to abort)", name)) {
            wn_close(w);
            return 1;
        }
        wn_clear(w);
        if (!open_for_reading(f, name)) show_open_error(w, name);
        wn_close(w);
        if (!tf_is_open(f)) return 1;
        break;
    }
    case CommandFile::named:
        name = given;
        if (!open_for_reading(f, name)) {
            KitWindow* w = popup_open(8, 7, 72, 11, entry_key_attr());
            if (w) {
                show_open_error(w, name);
                wn_close(w);
            }
            return 1;
        }
        break;
    }
    send_commands(f);
    tf_close(f);
    return 0;
}
