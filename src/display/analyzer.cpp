#include "display/analyzer.h"

#include "sound/sound.h"

// The protocol analyzer arrives with its own issue; until then it never opens.
void analyzer_show(int, Direction) {}
void open_analyzer() { beep(); }
