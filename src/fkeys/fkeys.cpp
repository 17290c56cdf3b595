#include "fkeys/fkeys.h"

#include "sound/sound.h"

FunctionKeyTable g_fkeys;

// The key file, execution and editor arrive with their own issue; until then the
// function keys beep.
void load_key_file(const std::string&) {}
void execute_function_key(int, int) { beep(); }
void fkey_editor() { beep(); }

void split_at(const std::string& text, char sep, std::string& first, std::string& rest) {
    first.clear();
    rest.clear();
    if (text.empty()) return;
    if (sep != ' ') {
        size_t at = text.find(sep);
        if (at == std::string::npos) {
            first = text;
            return;
        }
        first = text.substr(0, at);
        rest = text.substr(at + 1);
        return;
    }
    // Blank mode: cut at the first space or tab and drop that whole run of blanks.
    size_t at = text.find_first_of(" \t");
    if (at == std::string::npos) {
        first = text;
        return;
    }
    first = text.substr(0, at);
    size_t after = text.find_first_not_of(" \t", at);
    if (after != std::string::npos) rest = text.substr(after);
}
