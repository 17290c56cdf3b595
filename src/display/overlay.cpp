#include "display/overlay.h"

#include "sound/sound.h"

OverlayState g_overlay;

// The priority and transmit-echo windows arrive with their own issue; until then
// they never exist and their keys beep.
bool priority_exists() { return false; }
bool xmitecho_exists() { return false; }
void close_priority_window() {}
void close_xmitecho_window() {}
void activate_xmitecho() { beep(); }
void toggle_xmitecho() { beep(); }
void toggle_priority() { beep(); }
void priority_follow() { beep(); }
void overlay_raise_for(int) {}
