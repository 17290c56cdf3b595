// Sounds on the speaker: tones, the refusal beep, the incoming-connect alarm, Morse
// strings and announcements. All synchronous.
#pragma once
#include <string_view>

void tone(int freq_hz, int on_ms, int off_ms);
void beep();
void alarm();
void margin_bell();
void morse(std::string_view s);
void announce(std::string_view s);
// Open the speaker chosen by the SOUND setting.
void sound_init();
void sound_shutdown();
