#include "platform/speaker/speaker.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/dos/clock.h"
#include "platform/dos/signals.h"

SpeakerState g_speaker;

// The ALSA player: a thread that plays the queued sounds one after the other. The
// queue and the flags are shared with the main thread under the mutex; the device (the
// ALSA handle and the stream's counts, a copy of the speaker's own) is the thread's
// while it runs.
struct SpeakerPlayer {
    SpeakerState dev;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;  // a sound queued, one played, or an end asked for
    std::deque<SpeakerEvent> queue;
    bool playing = false;             // a sound taken off the queue is being played
    bool finish = false;              // end once the queue is played out
    bool ended = false;               // the thread is through
    std::atomic<bool> abort{false};   // end at once
    std::atomic<unsigned> hushes{0};  // a change stops the sound being played
    std::atomic<bool> failed{false};  // the device failed: the thread has ended
};

namespace {

// Frequencies below this leave the speaker off, as on the PC.
constexpr int LOWEST_FREQ = 19;
// Latency asked of ALSA: how much sound may be queued in the device.
constexpr unsigned ALSA_LATENCY_US = 100000;
// Nothing written for this long after the end of what was queued: the stream has run
// dry and starts afresh with the next sound.
constexpr uint64_t DRY_MS = 100;
// What the end of the program allows beyond the time the queued sounds have left (the
// device's own latency, a late start).
constexpr uint64_t FINISH_SLACK_MS = 500;
// How long a player told to end at once gets to do so; a device stuck in a write keeps
// it longer, and it is left behind with the device rather than waited for.
constexpr int PLAYER_END_GRACE_MS = 300;
// Rates tried in turn when the device does not take the first.
constexpr unsigned ALSA_RATES[] = {SPEAKER_RATE, 48000, 44100, 16000, 8000};
// Frames generated per write.
constexpr unsigned CHUNK_FRAMES = 1024;

snd_pcm_t* pcm_of(const SpeakerState& s) { return static_cast<snd_pcm_t*>(s.pcm); }

uint64_t now_ms() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// ALSA's own diagnostics would land on the user's screen; the speaker keeps quiet.
void alsa_quiet(const char*, int, const char*, int, const char*, ...) {}

// Fill a buffer with a square wave of freq_hz (0: silence), first_frame frames into it.
void square_wave(int16_t* out, unsigned frames, int freq_hz, unsigned rate, uint64_t first_frame) {
    if (freq_hz <= 0) {
        std::fill(out, out + frames, int16_t{0});
        return;
    }
    uint64_t f = static_cast<uint64_t>(std::min<unsigned>(static_cast<unsigned>(freq_hz), rate / 2));
    for (unsigned i = 0; i < frames; ++i) {
        uint64_t half = (2 * f * (first_frame + i)) / rate;
        out[i] = (half % 2 == 0) ? SPEAKER_AMPLITUDE : static_cast<int16_t>(-SPEAKER_AMPLITUDE);
    }
}

// ---- WAV recorder ----

void put_le(std::FILE* fp, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), fp);
}

// Write the 44-byte RIFF header for a mono 16-bit file of frames frames at the start.
void wav_header(std::FILE* fp, uint32_t frames) {
    uint32_t data = frames * 2;
    std::fseek(fp, 0, SEEK_SET);
    std::fputs("RIFF", fp);
    put_le(fp, 36 + data, 4);
    std::fputs("WAVEfmt ", fp);
    put_le(fp, 16, 4);              // fmt chunk size
    put_le(fp, 1, 2);               // PCM
    put_le(fp, 1, 2);               // mono
    put_le(fp, SPEAKER_RATE, 4);
    put_le(fp, SPEAKER_RATE * 2, 4); // bytes a second
    put_le(fp, 2, 2);               // bytes a frame
    put_le(fp, 16, 2);              // bits a sample
    std::fputs("data", fp);
    put_le(fp, data, 4);
}

// Append ms of a square wave (or silence) and bring the header up to date, so that the
// file is readable whenever the program stops.
void wav_write(SpeakerState& s, int freq_hz, int ms) {
    uint64_t target = (s.wav_ms + static_cast<uint64_t>(ms)) * SPEAKER_RATE / 1000;
    uint64_t frames = target - s.wav_frames;
    std::fseek(s.wav, 0, SEEK_END);
    int16_t buf[CHUNK_FRAMES];
    uint64_t done = 0;
    while (done < frames) {
        unsigned n = static_cast<unsigned>(std::min<uint64_t>(CHUNK_FRAMES, frames - done));
        square_wave(buf, n, freq_hz, SPEAKER_RATE, done);
        for (unsigned i = 0; i < n; ++i) put_le(s.wav, static_cast<uint16_t>(buf[i]), 2);
        done += n;
    }
    s.wav_ms += static_cast<uint64_t>(ms);
    s.wav_frames = static_cast<uint32_t>(target);
    wav_header(s.wav, s.wav_frames);
    std::fflush(s.wav);
}

void wav_close(SpeakerState& s) {
    if (!s.wav) return;
    wav_header(s.wav, s.wav_frames);
    std::fclose(s.wav);
    s.wav = nullptr;
    s.wav_ms = 0;
    s.wav_frames = 0;
}

// ---- ALSA ----

// Open the default PCM device for mono 16-bit playback; false when there is none.
bool alsa_open(SpeakerState& s) {
    snd_lib_error_set_handler(alsa_quiet);
    snd_pcm_t* pcm = nullptr;
    // Opened without blocking so that a busy device cannot hang the program, then
    // switched to blocking writes.
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
    if (snd_pcm_nonblock(pcm, 0) < 0) {
        snd_pcm_close(pcm);
        return false;
    }
    bool set = false;
    for (unsigned rate : ALSA_RATES) {
        if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, rate, 1,
                               ALSA_LATENCY_US) == 0) {
            set = true;
            break;
        }
    }
    if (!set) {
        snd_pcm_close(pcm);
        return false;
    }
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    unsigned rate = 0;
    int dir = 0;
    if (snd_pcm_hw_params_current(pcm, hw) < 0 || snd_pcm_hw_params_get_rate(hw, &rate, &dir) < 0 ||
        rate == 0) {
        snd_pcm_close(pcm);
        return false;
    }
    snd_pcm_uframes_t buffer = 0, period = 0;
    snd_pcm_get_params(pcm, &buffer, &period);
    s.pcm = pcm;
    s.rate = rate;
    s.buffer_frames = buffer;
    s.streaming = false;
    return true;
}

// Close the device; what it still holds is dropped.
void alsa_close(SpeakerState& s) {
    snd_pcm_t* pcm = pcm_of(s);
    if (!pcm) return;
    snd_pcm_drop(pcm);
    snd_pcm_close(pcm);
    s.pcm = nullptr;
    s.streaming = false;
}

// Make sure the stream is ready to take the next sound right after what was written
// before; after a pause it is stopped and started afresh.
bool alsa_stream_ready(SpeakerState& s) {
    snd_pcm_t* pcm = pcm_of(s);
    uint64_t now = now_ms();
    if (s.streaming) {
        snd_pcm_state_t st = snd_pcm_state(pcm);
        bool running = st == SND_PCM_STATE_RUNNING || st == SND_PCM_STATE_PREPARED;
        if (running && now <= s.stream_start_ms + s.stream_ms + DRY_MS) return true;
    }
    snd_pcm_drop(pcm);
    if (snd_pcm_prepare(pcm) < 0) return false;
    s.streaming = true;
    s.stream_start_ms = now;
    s.stream_ms = 0;
    s.stream_frames = 0;
    return true;
}

// Milliseconds of sound still queued in the device.
uint64_t alsa_queued_ms(SpeakerState& s) {
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_state(pcm_of(s)) != SND_PCM_STATE_RUNNING) return 0;
    if (snd_pcm_delay(pcm_of(s), &delay) < 0 || delay <= 0) return 0;
    return static_cast<uint64_t>(delay) * 1000 / s.rate;
}

// Play ms of a square wave (or silence) after what was written before; returns once
// the device has taken it, or at once when the sound is hushed or the player is to end
// (the device's buffer is dropped then). False when the device failed.
bool alsa_play(SpeakerState& s, SpeakerPlayer& p, int freq_hz, int ms, unsigned hush) {
    if (!alsa_stream_ready(s)) return false;
    snd_pcm_t* pcm = pcm_of(s);
    uint64_t target = (s.stream_ms + static_cast<uint64_t>(ms)) * s.rate / 1000;
    uint64_t frames = target - s.stream_frames;
    int16_t buf[CHUNK_FRAMES];
    uint64_t done = 0;
    while (done < frames) {
        if (p.hushes.load() != hush || p.abort.load() || signals_termination_requested()) {
            snd_pcm_drop(pcm);
            s.streaming = false;
            return true;
        }
        unsigned n = static_cast<unsigned>(std::min<uint64_t>(CHUNK_FRAMES, frames - done));
        square_wave(buf, n, freq_hz, s.rate, done);
        unsigned off = 0;
        while (off < n) {
            snd_pcm_sframes_t w = snd_pcm_writei(pcm, buf + off, n - off);
            if (w == -EAGAIN || w == -EINTR) continue;
            if (w < 0) {
                if (snd_pcm_recover(pcm, static_cast<int>(w), 1) < 0) return false;
                continue;
            }
            off += static_cast<unsigned>(w);
        }
        done += n;
    }
    s.stream_ms += static_cast<uint64_t>(ms);
    s.stream_frames = target;
    if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED && snd_pcm_start(pcm) < 0) return false;
    return true;
}

// The player thread: the queued sounds one after the other, until it is to end.
void player_main(SpeakerPlayer& p) {
    SpeakerState& s = p.dev;
    std::unique_lock<std::mutex> lock(p.mutex);
    for (;;) {
        p.changed.wait(lock, [&] { return p.abort.load() || p.finish || !p.queue.empty(); });
        if (p.abort.load() || p.queue.empty()) break;
        const SpeakerEvent e = p.queue.front();
        p.queue.pop_front();
        p.playing = true;
        const unsigned hush = p.hushes.load();
        lock.unlock();
        const bool ok = alsa_play(s, p, e.freq_hz, e.ms, hush);
        lock.lock();
        p.playing = false;
        p.changed.notify_all();
        if (!ok) {
            p.failed.store(true);
            p.queue.clear();
            break;
        }
    }
    p.ended = true;
    p.changed.notify_all();
}

// Players whose thread was left behind in a stuck device: never freed, since the thread
// may still use them (the list itself outlives the program's static objects too).
std::vector<SpeakerPlayer*>& left_behind() {
    static auto* players = new std::vector<SpeakerPlayer*>;
    return *players;
}

void player_start(SpeakerState& s) {
    s.player = new SpeakerPlayer;
    s.player->dev = s;
    s.player->dev.player = nullptr;
    s.player->thread = std::thread(player_main, std::ref(*s.player));
}

// A wait for the queued sounds that a signal may end: one that ends the program, or
// Ctrl-C.
bool finish_cut_short() { return signals_termination_requested() || signals_break_pending(); }

// End the player thread: with finish, after what is queued has been played (until the
// deadline or a signal), and the device's own buffer too; else at once. The device is
// closed. True when everything was played.
bool player_end(SpeakerState& s, bool finish, uint64_t deadline_ms) {
    SpeakerPlayer* p = s.player;
    if (!p) return true;
    s.pcm = nullptr; // the player's from now on, whatever becomes of it
    s.streaming = false;
    bool played = finish;
    {
        std::unique_lock<std::mutex> lock(p->mutex);
        p->finish = true;
        p->changed.notify_all();
        while (finish && (p->playing || !p->queue.empty()) && !p->failed.load()) {
            if (finish_cut_short() || monotonic_ms() >= deadline_ms) {
                played = false;
                break;
            }
            p->changed.wait_for(lock, std::chrono::milliseconds(20));
        }
        if (!played) {
            p->abort.store(true);
            p->changed.notify_all();
        }
        if (!p->changed.wait_for(lock, std::chrono::milliseconds(PLAYER_END_GRACE_MS),
                                 [&] { return p->ended; })) {
            // Stuck in the device: the thread keeps it and the player, and the
            // program goes on without them. The player is kept in the list of those
            // left behind, so that it stays reachable while its thread may still run.
            lock.unlock();
            left_behind().push_back(p);
            p->thread.detach();
            s.player = nullptr;
            return false;
        }
    }
    p->thread.join();
    played = played && !p->failed.load();
    // The device still plays what it holds.
    while (played && p->dev.pcm && alsa_queued_ms(p->dev) > 0 && !finish_cut_short() &&
           monotonic_ms() < deadline_ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    alsa_close(p->dev);
    delete p;
    s.player = nullptr;
    return played;
}

// Queue a sound for the player; false when the device has failed.
bool player_queue(SpeakerState& s, int freq_hz, int ms) {
    SpeakerPlayer& p = *s.player;
    if (p.failed.load()) return false;
    std::lock_guard<std::mutex> lock(p.mutex);
    p.queue.push_back({freq_hz, ms});
    p.changed.notify_all();
    return true;
}

// The device failed while playing: give it up and go on in silence.
void alsa_give_up(SpeakerState& s) {
    player_end(s, false, 0);
    s.output = SpeakerOutput::off;
}

// What the program has drawn goes to the terminal as the sound begins.
void before_sound() {
    if (g_speaker.before_sound) g_speaker.before_sound();
}

// Queue one sound of ms milliseconds on whatever output is in use.
void play(int freq_hz, int ms) {
    SpeakerState& s = g_speaker;
    if (ms <= 0) return;
    before_sound();
    if (freq_hz < LOWEST_FREQ) freq_hz = 0;
    if (s.record) {
        s.record->push_back({freq_hz, ms});
        if (s.on_record) s.on_record(s.record->back());
        return;
    }
    // Once the program is to end, nothing more is played.
    if (signals_termination_requested()) return;
    // Heard or not, the sound takes its time after what is queued before it.
    const uint64_t now = monotonic_ms();
    s.end_ms = std::max(now, s.end_ms) + static_cast<uint64_t>(ms);
    if (s.output == SpeakerOutput::alsa) {
        if (!s.player || !player_queue(s, freq_hz, ms)) alsa_give_up(s);
    } else if (s.output == SpeakerOutput::wav && s.wav) {
        wav_write(s, freq_hz, ms);
    }
}

} // namespace

SpeakerOutput speaker_open(SpeakerOutput wanted, const std::string& wav_path) {
    SpeakerState& s = g_speaker;
    speaker_close();
    s.output = SpeakerOutput::off;
    switch (wanted) {
    case SpeakerOutput::alsa:
        if (alsa_open(s)) {
            s.output = SpeakerOutput::alsa;
            player_start(s);
        }
        break;
    case SpeakerOutput::wav:
        if (!wav_path.empty()) s.wav = std::fopen(wav_path.c_str(), "w+be");
        if (s.wav) {
            s.wav_ms = 0;
            s.wav_frames = 0;
            wav_header(s.wav, 0);
            std::fflush(s.wav);
            s.output = SpeakerOutput::wav;
        }
        break;
    case SpeakerOutput::bell:
        s.output = SpeakerOutput::bell;
        break;
    case SpeakerOutput::off:
        break;
    }
    return s.output;
}

void speaker_close() {
    SpeakerState& s = g_speaker;
    if (s.player) {
        // What is queued is heard to its end, within its own time and a little more.
        const uint64_t now = monotonic_ms();
        const uint64_t left = s.end_ms > now ? s.end_ms - now : 0;
        const uint64_t deadline = now + std::min(left + FINISH_SLACK_MS, SPEAKER_FINISH_MOST_MS);
        player_end(s, true, deadline);
    }
    alsa_close(s);
    wav_close(s);
    s.output = SpeakerOutput::off;
    s.end_ms = 0;
}

SpeakerOutput speaker_output() { return g_speaker.output; }

void speaker_tone(int freq_hz, int ms) { play(freq_hz, ms); }

void speaker_silence(int ms) { play(0, ms); }

uint64_t speaker_busy_ms() {
    const uint64_t now = monotonic_ms();
    return g_speaker.end_ms > now ? g_speaker.end_ms - now : 0;
}

void speaker_hush() {
    SpeakerState& s = g_speaker;
    s.end_ms = 0;
    if (!s.player) return;
    std::lock_guard<std::mutex> lock(s.player->mutex);
    s.player->queue.clear();
    s.player->hushes.fetch_add(1);
}

void speaker_bell() {
    SpeakerState& s = g_speaker;
    if (s.output != SpeakerOutput::bell) return;
    before_sound();
    ++s.bells;
    if (s.record) return;
    int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        ssize_t r = write(fd, "\a", 1);
        (void)r;
        close(fd);
    } else if (isatty(STDOUT_FILENO)) {
        ssize_t r = write(STDOUT_FILENO, "\a", 1);
        (void)r;
    }
}

void speaker_record(std::vector<SpeakerEvent>* events) { g_speaker.record = events; }

void speaker_set_before_sound(void (*fn)()) { g_speaker.before_sound = fn; }

void speaker_reset() {
    speaker_close();
    g_speaker = SpeakerState{};
}
