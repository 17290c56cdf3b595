// Running a function key: its text as lines for the KAM (']' separates them), or one
// of the @-commands.
#include <cstdio>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "core/text.h"
#include "display/output.h"
#include "display/overlay.h"
#include "files/xmit.h"
#include "fkeys/fkeys.h"
#include "fkeys/fkeys_internal.h"
#include "host/link.h"
#include "shell/shell.h"
#include "sound/sound.h"

namespace {

constexpr char LINE_SEPARATOR = ']';

// The "NOT DEFINED!" messages by group.
constexpr const char* NOT_DEFINED[FKEY_GROUPS] = {"F%d NOT DEFINED!", "ALT F%d NOT DEFINED!",
                                                  "CTRL F%d NOT DEFINED!", "SHIFT F%d NOT DEFINED!"};

// Sounds of a refused @-command.
constexpr const char* MORSE_H = "....";
constexpr const char* MORSE_QUESTION = "..--..";

// The words of @HFSPECIALS and their special frames.
struct SpecialWord {
    const char* word;
    uint8_t code;
    bool needs_cw_firmware; // KAMVERSION 5 or later
};
constexpr SpecialWord SPECIAL_WORDS[] = {
    {"XMIT", special::XMIT, false},       {"RCVE", special::RCVE, false},
    {"RCVI", special::RCVI, false},       {"PACKET", special::PACKET, false},
    {"CLRXMIT", special::CLRXMIT, false}, {"CWLOCK", special::CWLOCK, true},
    {"CWUNLOCK", special::CWUNLOCK, true},
};

void hf_special(const std::vector<std::string>& words) {
    if (words.size() > 1) {
        for (const SpecialWord& s : SPECIAL_WORDS) {
            if (!equal_nocase(words[1], s.word)) continue;
            if (s.needs_cw_firmware && g_config.kamversion < 5) break;
            send_special(s.code);
            return;
        }
    }
    announce(MORSE_QUESTION);
}

// The @-commands: keyword, whether it works in host mode only, and what it does with
// the text and its words.
struct AtCommand {
    const char* keyword;
    bool host_only;
    void (*run)(const std::string& text, const std::vector<std::string>& words);
};

const AtCommand AT_COMMANDS[] = {
    {"@BRAG", false,
     [](const std::string&, const std::vector<std::string>& w) {
         send_brag_file(w.size() == 1 ? std::string() : w[1]);
     }},
    {"@MACRO", false,
     [](const std::string&, const std::vector<std::string>& w) {
         if (w.size() == 1)
             send_command_file(CommandFile::ask);
         else
             send_command_file(CommandFile::named, w[1]);
     }},
    {"@EXEC", false,
     [](const std::string& text, const std::vector<std::string>& w) {
         // The command is everything after the keyword and the one character after it.
         run_command(w.size() == 1 ? std::string() : text.substr(6));
     }},
    {"@SHELL", false, [](const std::string&, const std::vector<std::string>&) { run_command({}); }},
    {"@DAYTIME", false, [](const std::string&, const std::vector<std::string>&) { fkeys_set_kam_time(); }},
    {"@SET_PRIWIN", true, [](const std::string&, const std::vector<std::string>&) { set_priority_window(); }},
    {"@TOGGLE_PRIWIN", true, [](const std::string&, const std::vector<std::string>&) { toggle_priority_window(); }},
    {"@DELETE_PRIWIN", true,
     [](const std::string&, const std::vector<std::string>&) { close_priority_window(); }},
    {"@SET_AMTORWIN", true, [](const std::string&, const std::vector<std::string>&) { open_xmitecho_window(); }},
    {"@TOGGLE_AMTORWIN", true,
     [](const std::string&, const std::vector<std::string>&) { toggle_xmitecho_window(); }},
    {"@DELETE_AMTORWIN", true,
     [](const std::string&, const std::vector<std::string>&) { close_xmitecho_window(); }},
    {"@HFSPECIALS", true, [](const std::string&, const std::vector<std::string>& w) { hf_special(w); }},
};

} // namespace

int run_at_command(const std::string& text) {
    std::vector<std::string> words = words_of(text, 5);
    if (words.empty()) return 0;
    for (const AtCommand& c : AT_COMMANDS) {
        if (!equal_nocase(words[0], c.keyword)) continue;
        if (c.host_only && !g_link.host_mode)
            announce(MORSE_H);
        else
            c.run(text, words);
        return 1;
    }
    return 0;
}

void execute_function_key(int group, int key) {
    std::string text = fkey_text(group, key);
    text = text.substr(0, text.find('\0')); // the text ends at a NUL read from the file
    if (text.empty()) {
        beep();
        if (group < 0 || group >= FKEY_GROUPS) return;
        char message[40];
        std::snprintf(message, sizeof message, NOT_DEFINED[group], key);
        // The message shows in normal mode whatever the echo setting.
        uint8_t echo = g_config.normalecho;
        g_config.normalecho = 1;
        local_echo(message);
        g_config.normalecho = echo;
        return;
    }
    if (text[0] == '@' && run_at_command(text) == 1) return;

    const size_t count = text.size();
    std::string segment;
    for (size_t i = 0; i < count; ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') continue; // a line end adds nothing
        if (c == LINE_SEPARATOR) {
            if (g_link.host_mode) {
                send_line(segment);
                segment.clear();
            } else if (i < count - 1) {
                segment += '\r';
            }
            continue;
        }
        segment += c;
    }
    send_line(segment);
}
