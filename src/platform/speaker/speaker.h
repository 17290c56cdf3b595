// The PC speaker: a square wave at a frequency for a time, and silence for a time,
// both synchronous. Played through ALSA (the default PCM device), written to a WAV
// file, replaced by the terminal bell for beeps, or silent; every sound keeps its
// length whatever the output. Tests can record what was played.
#pragma once
#include <string>
#include <vector>

enum class SpeakerOutput { alsa, wav, bell, off };

// Open the speaker; an ALSA device that cannot be opened falls back to silence (no
// error for the user). Returns the output actually in use.
SpeakerOutput speaker_open(SpeakerOutput wanted, const std::string& wav_path = {});
void speaker_close();
SpeakerOutput speaker_output();
// A tone of freq_hz for ms milliseconds (below 19 Hz: silence); returns when it is over.
void speaker_tone(int freq_hz, int ms);
// Silence for ms milliseconds.
void speaker_silence(int ms);
// The terminal bell, where the output stands in for a beep with it.
void speaker_bell();

// What was played, for tests: one entry per tone (freq > 0) or silence (freq 0).
struct SpeakerEvent {
    int freq_hz;
    int ms;
    bool operator==(const SpeakerEvent&) const = default;
};
// Record into a list instead of playing and without waiting (nullptr stops recording).
void speaker_record(std::vector<SpeakerEvent>* events);
