#include "display/analyzer.h"

#include "core/link.h"
#include "sound/sound.h"

// The protocol analyzer arrives with its own issue; until then it never opens.
void analyzer_show(int, Direction) {}
void open_analyzer() { beep(); }

void set_analyzer_window(uint8_t n) { g_link.analyzer_win = n; }
