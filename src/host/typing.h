// Typing: the one input line below the windows, edited in place and sent as a whole
// line when it ends, with the '|' and '~' stream selection, the AMTOR commands and a
// history of the lines sent.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct KitWindow;

struct TypingState {
    std::string line;    // at most 78 bytes, in the line's character set
    size_t cursor = 0;   // where typing goes in: a byte position of line, 0 .. its length
    std::vector<std::string> history; // lines sent, oldest first
    size_t recalled = 0; // the history line shown (history.size(): the line being typed)
    std::string draft;   // the line being typed, kept while earlier lines are recalled
    // Where the line begins in the input line window, and how many cells it took there.
    const KitWindow* drawn_in = nullptr;
    int start_col = 0, start_row = 0;
    size_t cells = 0;
};
extern TypingState g_typing;

constexpr int INPUT_LINE_MAX = 78;
// Lines kept for recall.
constexpr size_t TYPING_HISTORY_MAX = 100;

// A key with a non-zero first code: a character for the line, an editing control key,
// or CR to end it.
void type_key(int key);
// The editing keys that come as extended keys (cursor keys, Del, End, and Home where
// the mode leaves it free); false when the scan code is none of them.
bool type_edit_key(int scan_code);
// True when type_key may end the input line with this key, and so send it (a key that
// may not, but comes when the line is nearly full, counts as one that may).
bool key_ends_line(int key);
void send_amtor_command(std::string_view line);

// A key that edits the input line, as the help pages name it, and the function it runs.
struct EditKeyName {
    const char* key;
    const char* handler;
};
// Every key of the input line's editing tables, and ENTER and BACKSPACE.
std::vector<EditKeyName> typing_edit_keys();
