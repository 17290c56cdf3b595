#include "sound/sound.h"

#include <cstdlib>

void tone(int freq_hz, int on_ms, int off_ms) {}
void beep() {}
void alarm() {}
void margin_bell() {}
void morse(std::string_view s) {}
void announce(std::string_view s) {}
void sound_init() {}
void sound_shutdown() {}
