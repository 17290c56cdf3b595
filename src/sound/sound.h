// Sounds on the speaker: tones, the refusal beep, the incoming-connect alarm, Morse
// strings and announcements. All synchronous. The speaker itself (ALSA, WAV file,
// terminal bell or silence) is platform/speaker; this module has no state of its own
// beyond the MORSESPEED and MORSETONE settings it reads.
#pragma once
#include <string_view>

// Speaker on at freq_hz for on_ms, then off for off_ms.
void tone(int freq_hz, int on_ms, int off_ms);
// The refusal beep: 500 Hz for 200 ms and 100 ms of silence (and the terminal bell).
void beep();
// The incoming-connect alarm: ten pairs of 1200 Hz and 600 Hz for 200 ms each, then
// 100 ms of silence.
void alarm();
// The soft bell at the typing margin.
void margin_bell();
// Play a string of '.', '-' and ' ' at MORSESPEED words a minute on MORSETONE.
void morse(std::string_view s);
// Morse when MORSESPEED is on, else a beep.
void announce(std::string_view s);
// The Morse unit in milliseconds at a speed: 1200 / speed; 0 when Morse is off
// (speed 0 or below).
int morse_unit(int speed);
// Open the speaker chosen by the SOUND setting (or the QUORREL_SOUND environment
// variable: alsa, bell, off, or wav:FILE).
void sound_init();
void sound_shutdown();
