// The PC speaker: a square wave at a frequency for a time, and silence for a time.
// A sound is queued and the caller goes on at once: a player thread plays what is
// queued through ALSA (the default PCM device), one after the other without gaps; the
// WAV recorder writes it to its file; the terminal bell stands in for beeps; or nothing
// is heard. Nothing waits for a sound but the end of the program, which lets what is
// queued play out for a bounded time that a signal cuts short. Every sound keeps its
// length whatever the output, and the speaker keeps the time at which what is queued is
// over. A hook the program installs runs before each sound (it brings the screen up to
// date on the terminal). Tests can record what was played.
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
// Close the output. What is still queued for ALSA plays out first, for at most the time
// it has left and never more than SPEAKER_FINISH_MOST_MS; a signal that ends the program
// or an interrupt signal (Ctrl-C) cuts it short.
void speaker_close();
SpeakerOutput speaker_output();
// Queue a tone of freq_hz for ms milliseconds (below 19 Hz: silence) after what is
// queued; returns at once.
void speaker_tone(int freq_hz, int ms);
// Queue silence for ms milliseconds.
void speaker_silence(int ms);
// Milliseconds until what is queued is over (0: the speaker is quiet). The recorder of
// tests plays in no time.
uint64_t speaker_busy_ms();
// Stop the sound that plays and drop what is queued after it.
void speaker_hush();
// The terminal bell, where the output stands in for a beep with it.
void speaker_bell();

// What was played, for tests: one entry per tone (freq > 0) or silence (freq 0).
struct SpeakerEvent {
    int freq_hz;
    int ms;
    bool operator==(const SpeakerEvent&) const = default;
};
// Record into a list instead of playing, taking no time (nullptr stops recording).
void speaker_record(std::vector<SpeakerEvent>* events);
// Run fn before every tone, silence and bell, recorded ones too (nullptr: nothing).
void speaker_set_before_sound(void (*fn)());

// Sample rate of the WAV recorder, and the one asked of ALSA first.
constexpr unsigned SPEAKER_RATE = 22050;
// Peak of the square wave in 16-bit samples.
constexpr int16_t SPEAKER_AMPLITUDE = 8000;
// The longest the end of the program waits for queued sound to be heard.
constexpr uint64_t SPEAKER_FINISH_MOST_MS = 10000;

struct SpeakerPlayer; // the ALSA player thread and its queue, in the speaker's own code

// The speaker's state. The ALSA handle is kept opaque here so that only the
// speaker's own code sees the ALSA headers.
struct SpeakerState {
    SpeakerOutput output = SpeakerOutput::off;
    std::vector<SpeakerEvent>* record = nullptr;
    // Called for every recorded event (tests look at the screen while a sound plays).
    void (*on_record)(const SpeakerEvent&) = nullptr;
    void (*before_sound)() = nullptr; // run before each sound (the screen shown first)
    int bells = 0;             // terminal bells rung since the state was reset
    uint64_t end_ms = 0;       // monotonic time what is queued is over
    SpeakerPlayer* player = nullptr; // while the ALSA output is open
    // ALSA (the player thread's own while it runs)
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
