#include "host/dialogs.h"

#include "sound/sound.h"

// The stream-window dialogs arrive with their own issue; until then their keys beep.
void stream_dialog(int) { beep(); }
void connect_info_dialog() { beep(); }
void paclen_dialog() { beep(); }
void specials_menu() { beep(); }
