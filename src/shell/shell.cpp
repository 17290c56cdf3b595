#include "shell/shell.h"

#include "sound/sound.h"

// External commands arrive with their own issue; until then ALT-R beeps.
void prompt_dos_command() { beep(); }
void run_command(const std::string&) {}
