#include "fkeys/fkeys.h"

#include "sound/sound.h"

FunctionKeyTable g_fkeys;

// The key file, execution and editor arrive with their own issue; until then the
// function keys beep.
void load_key_file(const std::string&) {}
void execute_function_key(int, int) { beep(); }
void fkey_editor() { beep(); }
