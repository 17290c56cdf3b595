#include "files/logging.h"

#include "sound/sound.h"

// Logging arrives with its own issue; until then ALT-L beeps.
void toggle_logging() { beep(); }
void close_log(int) {}
