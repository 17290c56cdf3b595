#include "files/xmit.h"

#include "sound/sound.h"

// File transmission arrives with its own issue; until then nothing is sent.
void send_brag_file() { beep(); }
void send_macro_file() { beep(); }
int send_file(const std::string&) { return 1; }
