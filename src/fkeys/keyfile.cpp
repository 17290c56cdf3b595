// The table of definitions, the key file and its name prompt.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/config.h"
#include "core/text.h"
#include "fkeys/fkeys.h"
#include "fkeys/fkeys_internal.h"
#include "display/windows.h"
#include "platform/dos/textfile.h"
#include "platform/kit/cp437.h"
#include "platform/kit/kit.h"

FkeyState g_fkeys;

namespace {

FkeyHooks g_hooks;

const std::string NO_TEXT;

// The width of the file-name fields.
constexpr int NAME_FIELD = 48;
// The longest file name the field takes (it scrolls sideways past its 48 positions).
constexpr int NAME_LONGEST = 255;
// How long a notice about a key file stays up, in clock ticks.

bool valid(int group, int key) {
    return group >= 0 && group < FKEY_GROUPS && key >= 1 && key <= FKEYS_PER_GROUP;
}

// The modifiers of a KEY line, tested in this order by their leading letters.
struct Modifier {
    const char* prefix;
    int group;
};
constexpr Modifier MODIFIERS[] = {{"ALT", FKEY_ALT}, {"CTRL", FKEY_CTRL}, {"SHIFT", FKEY_SHIFT}};

// The key number a key name gives: 1 to 10, or 0 for none.
int key_number(std::string_view name) {
    if (equal_nocase(name, "F1")) return 1;
    if (name.size() >= 2 && ascii_upper(name[0]) == 'F' && name[1] >= '2' && name[1] <= '9') return name[1] - '0';
    if (starts_with_nocase(name, "F10")) return 10;
    return 0;
}

// The labels of the groups as the saved file names them, after "KEY ".
constexpr const char* SAVE_PREFIX[FKEY_GROUPS] = {"", "ALT ", "CTRL ", "SHIFT "};

// The overwrite question for an existing file; true when the user said yes.
bool confirm_overwrite(const std::string& name) {
    // A name too long for the screen's width keeps both its ends.
    constexpr size_t MESSAGE_MAX = 76; // the box then spans the screen
    constexpr size_t FRAME = sizeof("File  exists!") - 1;
    std::string message = "File " + shorten_middle(cp437_glyphs_of_utf8(name), MESSAGE_MAX - FRAME) + " exists!";
    int w = std::max(static_cast<int>(message.size()), 33);
    int col1 = std::max(0, 38 - w / 2), col2 = std::min(SCREEN_COLS - 1, 42 + w / 2);
    KitWindow* box = popup_open(col1, 7, col2, 11);
    if (!box) return false;
    wn_puts_center(box, 0, "WARNING!!!");
    wn_puts_center(box, 1, message);
    wn_puts_center(box, 2, "Overwrite existing file? [y/N]");
    int key = popup_key();
    popup_close(box);
    return key == 'y' || key == 'Y';
}

// A notice about a key file that failed: what happened, the name and the system's
// reason, up until a key while the program goes on.
void key_file_notice(const char* what, const std::string& name, const std::string& reason) {
    KitWindow* w = popup_open(14, 7, 67, 11, entry_key_attr());
    if (!w) return;
    const size_t room = static_cast<size_t>(wn_width(w));
    wn_puts_at(w, 0, 0, what);
    wn_puts_at(w, 0, 1, (" " + cp437_glyphs_of_utf8(name)).substr(0, room));
    wn_puts_at(w, 0, 2, (" " + reason).substr(0, room));
    kit_notice(w, 0);
}

// A key file longer than the reading limit was read only so far: the warning a
// configuration file gets for it, until a key is pressed.
void tell_cut(const std::string& name) {
    const std::string lines[] = {"WARNING:  file " + name, "is longer than 1 MB; the rest is ignored.",
                                 "press any key to continue......"};
    int w = 33;
    for (const std::string& l : lines) w = std::max(w, static_cast<int>(l.size()));
    int col1 = std::max(0, 38 - w / 2), col2 = std::min(SCREEN_COLS - 1, 42 + w / 2);
    KitWindow* box = popup_open(col1, 7, col2, 11);
    if (!box) return;
    for (int row = 0; row < 3; ++row) wn_puts_center(box, row, lines[row].substr(0, static_cast<size_t>(wn_width(box))));
    popup_key();
    popup_close(box);
}

// Write text to a file as a whole: into a new file beside it, then put in its place,
// so that a failed write leaves the old file as it was. Where no new file can be made
// there (a folder the user may not write to) the file is written in place. 0, or the
// system's error number.
int write_whole_file(const std::string& name, const std::string& text) {
    const int error = tf_replace_whole(name, text);
    if (error == 0) return 0;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(name, ec)) return error;
    return tf_write_record(name, text, RecordMode::replace);
}

} // namespace

void fkeys_set_hooks(const FkeyHooks& hooks) { g_hooks = hooks; }

std::vector<std::string> words_of(std::string_view text, size_t most) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    std::vector<std::string> words;
    size_t i = 0;
    while (words.size() < most) {
        while (i < text.size() && blank(text[i])) ++i;
        if (i >= text.size()) break;
        size_t start = i;
        while (i < text.size() && !blank(text[i])) ++i;
        words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

void fkeys_set_kam_time() {
    if (g_hooks.set_kam_time) g_hooks.set_kam_time();
}

void reset_fkeys() { g_fkeys = FkeyState{}; }

const std::string& fkey_text(int group, int key) {
    if (!valid(group, key)) return NO_TEXT;
    return g_fkeys.table.text[group][key - 1];
}

void set_fkey_text(int group, int key, const std::string& text) {
    if (!valid(group, key)) return;
    g_fkeys.table.text[group][key - 1] = text.substr(0, FKEY_TEXT_MAX);
}

const std::string& current_key_file() { return g_fkeys.key_file; }

// Forty definitions take a few kilobytes; reading stops here, so that a file that is
// far too long cannot hold the program.
constexpr long long KEY_FILE_READ_LIMIT = 1 << 20;

int load_key_file(const std::string& name, KeyFileMissing missing) {
    if (name.empty()) return 1;
    TextFile f;
    std::string reason;
    // A file that cannot be opened, and anything that is not a regular file (a device,
    // a FIFO), leaves the table and the current name as they were.
    const ReadOpen opened = tf_open_plain(f, tf_user_path(name), KEY_FILE_READ_LIMIT, reason);
    if (opened != ReadOpen::opened) {
        if (opened != ReadOpen::missing || missing == KeyFileMissing::told)
            key_file_notice(" ERROR OPENING FILE:", name, reason);
        return 1;
    }
    g_fkeys = FkeyState{};
    g_fkeys.key_file = name;
    tf_skip_bom(f);
    std::string line, definition;
    while (tf_gets(f, line)) {
        std::string_view look(line);
        look = look.substr(0, look.find('#'));
        std::vector<std::string> words = words_of(look, 3);
        if (words.empty() || !starts_with_nocase(words[0], "KEY")) continue;
        int group = FKEY_PLAIN;
        size_t name_word = 1;
        for (const Modifier& m : MODIFIERS) {
            if (words.size() > 1 && starts_with_nocase(words[1], m.prefix)) {
                group = m.group;
                name_word = 2;
                break;
            }
        }
        int key = words.size() > name_word ? key_number(words[name_word]) : 0;
        // The line after a KEY line is its definition, whatever it holds.
        if (!tf_gets(f, definition)) break;
        if (key != 0) set_fkey_text(group, key, definition);
    }
    const bool cut = f.cut;
    tf_close(f);
    if (cut) tell_cut(name);
    return 0;
}

std::string key_file_text(const FunctionKeyTable& table) {
    std::string out;
    char head[32];
    for (int group = 0; group < FKEY_GROUPS; ++group) {
        for (int key = 1; key <= FKEYS_PER_GROUP; ++key) {
            if (group == FKEY_PLAIN && key == 1) continue; // F1 is the help key
            const std::string& text = table.text[group][key - 1];
            if (text.empty()) continue;
            std::snprintf(head, sizeof head, "KEY %sF%d\n", SAVE_PREFIX[group], key);
            out += head;
            out += text;
            out += '\n';
        }
    }
    return out;
}

int save_key_file(const std::string& name) {
    if (name.empty()) return 1;
    const std::string path = tf_user_path(name);
    if (tf_exists(path) && !confirm_overwrite(name)) return 1;
    if (const int error = write_whole_file(path, key_file_text(g_fkeys.table))) {
        key_file_notice(" ERROR WRITING FILE:", name, tf_error_text(error));
        return 1;
    }
    g_fkeys.key_file = name;
    return 0;
}

std::string ask_key_file_name() {
    KitWindow* w = popup_open(14, 7, 67, 11, entry_key_attr());
    if (!w) return {};
    wn_puts_at(w, 0, 0, "Please enter the f-key filename now (ESC to abort)");
    wn_puts_at(w, 0, 1, " ");
    std::string name = g_fkeys.key_file.empty() ? DEFAULT_KEY_FILE : g_fkeys.key_file;
    // File names keep their case.
    EntryEnd end = wn_file_entry(w, 1, 1, NAME_FIELD, NAME_LONGEST, entry_attr(), name);
    popup_close(w);
    if (end == EntryEnd::esc) return {};
    return name;
}
