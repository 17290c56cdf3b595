// Sounds on the speaker: tones, the refusal beep, the beep for a BEL from the line, the
// incoming-connect alarm, Morse strings and announcements. All synchronous. The
// speaker itself (ALSA, WAV file, terminal bell or silence) is platform/speaker; this
// module reads the MORSESPEED and MORSETONE settings, and its own state is the one
// record g_sound: when the last beep for the line ended.
#pragma once
#include <cstdint>
#include <string_view>

struct SoundState {
    bool line_beeped = false;      // a beep for the line has sounded
    uint64_t line_beep_end_ms = 0; // monotonic time it ended
};
extern SoundState g_sound;
// Back to the start (tests).
void reset_sound();

// Speaker on at freq_hz for on_ms, then off for off_ms.
void tone(int freq_hz, int on_ms, int off_ms);
// The refusal beep: 500 Hz for 200 ms and 100 ms of silence (and the terminal bell).
void beep();
// The beep for a BEL received from the line. A beep holds the program while it sounds,
// so the BELs that arrive meanwhile wait in the receive queue and are taken right after
// it: a BEL that comes within one beep's length after the last beep for the line ended
// is merged into that beep and sounds no beep of its own. A remote station sending BELs
// in a stream is heard as one beep per burst instead of holding the program 0.3 s for
// each.
void line_beep();
// How long after a beep for the line a BEL from the line is merged into it.
constexpr uint64_t LINE_BEEP_MERGE_MS = 300;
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
