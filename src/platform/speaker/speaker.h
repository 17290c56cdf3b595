// The PC speaker: a square wave at a frequency for a time, and silence for a time,
// both synchronous; as a sound holds the program, the hook the program installs runs
// before each (it brings the screen up to date on the terminal). Played through ALSA (the default PCM device), written to a WAV
// file, replaced by the terminal bell for beeps, or silent; every sound keeps its
// length whatever the output. Tests can record what was played.
// The module's state is the one record g_speaker.
#pragma once
#include <cstdint>
#include <cstdio>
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
// Run fn before every tone, silence and bell, recorded ones too (nullptr: nothing).
void speaker_set_before_sound(void (*fn)());

// Sample rate of the WAV recorder, and the one asked of ALSA first.
constexpr unsigned SPEAKER_RATE = 22050;
// Peak of the square wave in 16-bit samples.
constexpr int16_t SPEAKER_AMPLITUDE = 8000;

// The speaker's state. The ALSA handle is kept opaque here so that only the
// speaker's own code sees the ALSA headers.
struct SpeakerState {
    SpeakerOutput output = SpeakerOutput::off;
    std::vector<SpeakerEvent>* record = nullptr;
    // Called for every recorded event (tests look at the screen while a sound plays).
    void (*on_record)(const SpeakerEvent&) = nullptr;
    void (*before_sound)() = nullptr; // run before each sound (the screen shown first)
    bool wait = true;          // sleep for sounds nobody hears (tests may turn this off)
    int bells = 0;             // terminal bells rung since the state was reset
    uint64_t quiet_end_ms = 0; // monotonic time the last sound nobody hears ends
    // ALSA
    void* pcm = nullptr;       // snd_pcm_t*
    unsigned rate = 0;         // the device's sample rate
    unsigned long buffer_frames = 0;
    bool streaming = false;    // the stream runs and what was written is still playing
    uint64_t stream_start_ms = 0; // monotonic time the running stream began
    uint64_t stream_ms = 0;       // milliseconds of sound written since then
    uint64_t stream_frames = 0;   // frames written since then
    // WAV recorder
    std::FILE* wav = nullptr;
    uint64_t wav_ms = 0;       // milliseconds recorded
    uint32_t wav_frames = 0;   // frames recorded
};
extern SpeakerState g_speaker;

// Close the output and return the state to its start (tests).
void speaker_reset();
