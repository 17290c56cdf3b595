// Sounds on the speaker: tones, the refusal beep, the beep for a BEL from the line, the
// incoming-connect alarm, Morse strings and announcements. Each is queued on the
// speaker and plays while the program goes on; a sound that would only begin long after
// what is queued already is dropped, so that keys that beep, held down, never pile up
// seconds of sound. The speaker itself (ALSA, WAV file, terminal bell or silence) is
// platform/speaker; this module reads the MORSESPEED and MORSETONE settings, and its own
// state is the one record g_sound: when the last beep for the line ends.
#pragma once
#include <cstdint>
#include <string_view>

struct SoundState {
    bool line_beeped = false;      // a beep for the line has sounded
    uint64_t line_beep_end_ms = 0; // monotonic time it ends
};
extern SoundState g_sound;
// Back to the start (tests).
void reset_sound();

// Speaker on at freq_hz for on_ms, then off for off_ms.
void tone(int freq_hz, int on_ms, int off_ms);
// The refusal beep: 500 Hz for 200 ms and 100 ms of silence (and the terminal bell).
void beep();
// The beep for a BEL received from the line. A BEL that comes while the last beep for
// the line sounds, or within one beep's length after it ended, is merged into that beep
// and sounds no beep of its own: a remote station sending BELs in a stream is heard as
// one beep per burst.
void line_beep();
// How long after a beep for the line a BEL from the line is merged into it.
constexpr uint64_t LINE_BEEP_MERGE_MS = 300;
// The incoming-connect alarm: ten pairs of 1200 Hz and 600 Hz for 200 ms each, then
// 100 ms of silence.
void alarm();
// How long the alarm lasts.
constexpr int ALARM_MS = 4100;
// A refusal beep or the margin bell is dropped when more than this much sound is queued
// before it; an alarm or a Morse string when more than SOUND_BACKLOG_MS is.
constexpr uint64_t BEEP_BACKLOG_MS = 1000;
constexpr uint64_t SOUND_BACKLOG_MS = 5000;
// Stop what sounds and drop what is queued (a key answered the alarm's notice).
void hush();
// Milliseconds until what is queued is over (0: quiet).
uint64_t sounds_left_ms();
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
