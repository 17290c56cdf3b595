#include "sound/sound.h"

#include <cstdlib>
#include <string>

#include "core/config.h"
#include "core/text.h"
#include "platform/dos/clock.h"
#include "platform/speaker/speaker.h"

SoundState g_sound;

namespace {

// The SOUND setting's words and the speaker outputs they choose.
struct SoundChoice {
    const char* word;
    SpeakerOutput output;
};
constexpr SoundChoice SOUND_CHOICES[] = {
    {"alsa", SpeakerOutput::alsa},
    {"wav", SpeakerOutput::wav},
    {"bell", SpeakerOutput::bell},
    {"off", SpeakerOutput::off},
};

// The output a word names; alsa for a word that names none.
SpeakerOutput output_named(const std::string& word) {
    for (const SoundChoice& c : SOUND_CHOICES)
        if (equal_nocase(word, c.word)) return c.output;
    return SpeakerOutput::alsa;
}

// The margin bell: a softer, shorter tone than the refusal beep.
constexpr int MARGIN_TONE_HZ = 450, MARGIN_TONE_MS = 200, MARGIN_PAUSE_MS = 50;

// Whether a sound may be queued behind what is queued now.
bool room_for(uint64_t backlog_ms) { return speaker_busy_ms() <= backlog_ms; }

} // namespace

void tone(int freq_hz, int on_ms, int off_ms) {
    speaker_tone(freq_hz, on_ms);
    speaker_silence(off_ms);
}

void beep() {
    if (!room_for(BEEP_BACKLOG_MS)) return;
    speaker_bell();
    tone(500, 200, 100);
}

void line_beep() {
    SoundState& s = g_sound;
    if (s.line_beeped && monotonic_ms() < s.line_beep_end_ms + LINE_BEEP_MERGE_MS) return;
    beep();
    s.line_beeped = true;
    s.line_beep_end_ms = monotonic_ms() + speaker_busy_ms();
}

void reset_sound() { g_sound = SoundState{}; }

void alarm() {
    if (!room_for(SOUND_BACKLOG_MS)) return;
    for (int i = 0; i < 10; ++i) {
        speaker_tone(1200, 200);
        speaker_tone(600, 200);
    }
    speaker_silence(100);
}

void margin_bell() { tone(MARGIN_TONE_HZ, MARGIN_TONE_MS, MARGIN_PAUSE_MS); }

void hush() { speaker_hush(); }

uint64_t sounds_left_ms() { return speaker_busy_ms(); }

int morse_unit(int speed) { return speed > 0 ? 1200 / speed : 0; }

void morse(std::string_view s) {
    if (g_config.morsespeed <= 0 || !room_for(SOUND_BACKLOG_MS)) return;
    int unit = morse_unit(g_config.morsespeed);
    int freq = g_config.morsetone;
    for (char c : s) {
        if (c == '.')
            tone(freq, unit, unit);
        else if (c == '-')
            tone(freq, 3 * unit, unit);
        else if (c == ' ')
            speaker_silence(3 * unit);
    }
    speaker_silence(7 * unit);
}

void announce(std::string_view s) {
    if (g_config.morsespeed > 0)
        morse(s);
    else
        beep();
}

void sound_init() {
    std::string word = g_config.sound;
    std::string file = g_config.sound_file;
    if (const char* env = std::getenv("QUORREL_SOUND"); env && *env) {
        std::string e = env;
        size_t colon = e.find(':');
        word = e.substr(0, colon);
        file = colon == std::string::npos ? std::string{} : e.substr(colon + 1);
    }
    speaker_open(output_named(word), file);
}

void sound_shutdown() { speaker_close(); }
