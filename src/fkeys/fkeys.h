// The forty function keys: F1 to F10 alone and with ALT, CTRL or SHIFT. This module
// owns their table of definitions and the current key file name (the one record
// g_fkeys), the key file quorrel.key (loading, saving, the name prompt), running a
// key (its lines, or an @-command), and the editor menu of ALT-K.
#pragma once
#include <cstddef>
#include <string>

// Key groups, in table order.
constexpr int FKEY_PLAIN = 0, FKEY_ALT = 1, FKEY_CTRL = 2, FKEY_SHIFT = 3;
constexpr int FKEY_GROUPS = 4;
constexpr int FKEYS_PER_GROUP = 10;
// The longest definition kept.
constexpr size_t FKEY_TEXT_MAX = 79;
// The key file read at start-up.
constexpr const char* DEFAULT_KEY_FILE = "quorrel.key";

// Ten texts per group, keys 1 to 10 at indexes 0 to 9; an empty text is no definition.
// A text read from a key file keeps its line end (LF) when it fitted.
struct FunctionKeyTable {
    std::string text[FKEY_GROUPS][FKEYS_PER_GROUP];
};

struct FkeyState {
    FunctionKeyTable table;
    std::string key_file; // the current key file name; empty when none is current
    int menu_item = 0;    // the ALT-K menu's item last taken (Exit aside): it opens there
};
extern FkeyState g_fkeys;

// Back to the start: no definitions, no current key file (tests).
void reset_fkeys();

// The definition of key 1-10 of a group (the empty text for a key out of range).
const std::string& fkey_text(int group, int key);
// Replace the definition of key 1-10 of a group, cut to 79 characters.
void set_fkey_text(int group, int key, const std::string& text);
// The current key file name, empty when none is current.
const std::string& current_key_file();

// Whether a key file that is not there is told (a name the user gave) or passed over in
// silence (the default file at start-up).
enum class KeyFileMissing { told, silent };
// Read a key file into the table (emptied first; a byte-order mark at its start is
// skipped); 0 when it was read, 1 when the name is empty or the file cannot be opened:
// then the table and the current name stay as they were, and a notice names the file
// and the reason. A file longer than 1 MB is read that far, with a warning. A leading
// "~/" is the home folder.
int load_key_file(const std::string& name, KeyFileMissing missing = KeyFileMissing::told);
// Write the table to a key file, asking first when it exists; 0 when it was written,
// 1 when the user declined or it could not be written (a notice gives the reason; the
// table and the current name stay as they were).
int save_key_file(const std::string& name);
// Ask for a key file name; the empty text when the user abandoned or emptied it.
std::string ask_key_file_name();
// The text of a saved key file for a table (CR LF line ends come from the writer).
std::string key_file_text(const FunctionKeyTable& table);

// Run key 1-10 of a group: send its lines or carry out its @-command.
void execute_function_key(int group, int key);
// Carry out an @-command: 1 when its first word is a keyword (done, or refused with a
// sound), 0 when it is none and the text is to be sent as it stands.
int run_at_command(const std::string& text);

// ALT-K: the menu of editing a group, loading and saving the key file.
void function_key_menu();
// Edit the ten definitions of a group on a full-screen form.
void edit_key_group(int group);

// What the function keys need from the program above them: setting the KAM's clock
// (@DAYTIME). Installed at start-up; while unset @DAYTIME does nothing.
struct FkeyHooks {
    void (*set_kam_time)() = nullptr;
};
void fkeys_set_hooks(const FkeyHooks& hooks);
