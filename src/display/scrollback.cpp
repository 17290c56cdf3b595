#include "display/scrollback.h"

// The scrollback buffer arrives with its own issue; until then windows keep none.
void sb_add_char(int, uint8_t) {}
bool sb_alloc(int) { return false; }
void sb_release(int) {}
void scrollback_view() {}
