// The speaker's outputs: the recorder of tests, the WAV file, ALSA for real through
// its file plugin (no sound card needed), and the fall-back to silence.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/clock.h"
#include "platform/dos/signals.h"
#include "platform/speaker/speaker.h"
#include "platform/speaker_fixture.h"

namespace fs = std::filesystem;

namespace {

using namespace speakertest;

using Events = std::vector<SpeakerEvent>;

// Plays tones and silences through the speaker's outputs and checks what comes out: a list of
// events, the bytes of a WAV file, the raw samples from ALSA, or silence where an output cannot be
// opened. Sample files are read back and cut by stretches() into runs with a frequency and a
// length. The tests work on one shared speaker, g_speaker, so an output has to be opened before
// its tones are played.
TEST_F(SpeakerTest, RecordsEachSoundWithoutMerging) {
    Events ev;
    speaker_record(&ev);
    speaker_tone(440, 100);
    speaker_tone(440, 100);
    speaker_silence(50);
    speaker_silence(50);
    speaker_tone(18, 30);  // below 19 Hz the speaker stays off
    speaker_tone(19, 30);
    speaker_tone(1000, 0); // nothing to play
    speaker_silence(-5);
    // The 18 Hz tone is logged as {0, 30}: too low to sound, but its 30 ms still count.
    EXPECT_EQ(ev, (Events{{440, 100}, {440, 100}, {0, 50}, {0, 50}, {0, 30}, {19, 30}}));
    // Detaches the list, so the next tone leaves it at six entries: the eight calls above less the
    // two without a positive length.
    speaker_record(nullptr);
    speaker_tone(440, 1);
    EXPECT_EQ(ev.size(), 6u);
}

TEST_F(SpeakerTest, WavRecorderWritesAValidFileAsItGoes) {
    fs::path wav = dir / "out.wav";
    ASSERT_EQ(speaker_open(SpeakerOutput::wav, wav.string()), SpeakerOutput::wav);
    speaker_tone(1000, 100);
    speaker_silence(50);
    speaker_tone(500, 100);
    const uint32_t frames = 250 * SPEAKER_RATE / 1000;

    // Readable before it is closed, as after a killed program.
    for (int closed = 0; closed < 2; ++closed) {
        if (closed) speaker_close();
        std::vector<uint8_t> b = read_bytes(wav);
        ASSERT_EQ(b.size(), 44 + frames * 2) << "closed=" << closed;
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
        EXPECT_EQ(le32(b, 4), 36 + frames * 2);
        EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(le32(b, 16), 16u);
        EXPECT_EQ(le16(b, 20), 1);  // PCM
        EXPECT_EQ(le16(b, 22), 1);  // mono
        EXPECT_EQ(le32(b, 24), SPEAKER_RATE);
        EXPECT_EQ(le32(b, 28), SPEAKER_RATE * 2);
        EXPECT_EQ(le16(b, 32), 2);
        EXPECT_EQ(le16(b, 34), 16);
        EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
        EXPECT_EQ(le32(b, 40), frames * 2);
    }

    std::vector<int16_t> s = samples_of(read_bytes(wav), 44);
    const size_t ms = SPEAKER_RATE / 1000;
    // The silence in the middle is silent; the tones are full square waves.
    for (size_t i = 100 * ms + 5; i < 150 * ms - 5; ++i) ASSERT_EQ(s[i], 0) << i;
    EXPECT_EQ(s[0], SPEAKER_AMPLITUDE);
    std::vector<int16_t> first(s.begin(), s.begin() + 100 * ms);
    std::vector<Stretch> st = stretches(first, SPEAKER_RATE);
    ASSERT_EQ(st.size(), 1u);
    EXPECT_NEAR(st[0].freq, 1000, 20);
}

TEST_F(SpeakerTest, WavWithoutAFileFallsBackToSilence) {
    EXPECT_EQ(speaker_open(SpeakerOutput::wav, ""), SpeakerOutput::off);
    EXPECT_EQ(speaker_open(SpeakerOutput::wav, (dir / "no" / "such" / "dir.wav").string()),
              SpeakerOutput::off);
    EXPECT_EQ(speaker_output(), SpeakerOutput::off);
}

TEST_F(SpeakerTest, AlsaPlaysSquareWavesOfTheAskedFrequencyAndLength) {
    fs::path raw = dir / "alsa.raw";
    // The null slave stands where a card would, while the file plugin writes the samples to raw.
    alsa_config("pcm.!default {\n"
                "    type file\n"
                "    slave.pcm { type null }\n"
                "    file \"" + raw.string() + "\"\n"
                "    format \"raw\"\n"
                "}\n");
    ASSERT_EQ(speaker_open(SpeakerOutput::alsa), SpeakerOutput::alsa);
    // Lengths are worked out from the rate the open speaker uses, which need not be SPEAKER_RATE.
    const unsigned rate = g_speaker.rate;
    ASSERT_GT(rate, 0u);
    speaker_tone(1200, 200);
    speaker_tone(600, 200);
    speaker_close();

    std::vector<int16_t> s = samples_of(read_bytes(raw), 0);
    // Two tones of 200 ms make 0.4 s: at 48000 Hz, 19200 samples. The raw file has no header,
    // hence the offset 0.
    ASSERT_NEAR(double(s.size()), 0.4 * rate, 2);
    std::vector<Stretch> st = stretches(s, rate);
    ASSERT_EQ(st.size(), 2u);
    const double ms = rate / 1000.0;
    EXPECT_NEAR(st[0].freq, 1200, 1200 * 0.02);
    EXPECT_NEAR(st[0].length / ms, 200, 2);
    EXPECT_NEAR(st[1].freq, 600, 600 * 0.02);
    EXPECT_NEAR(st[1].length / ms, 200, 2);
    // No sample may be 0, so there is no gap between the tones and no ramp at their edges.
    for (int16_t v : s) ASSERT_TRUE(v == SPEAKER_AMPLITUDE || v == -SPEAKER_AMPLITUDE);
}

TEST_F(SpeakerTest, NoSoundDeviceIsSilenceWithoutAnyMessage) {
    alsa_config("pcm.!default { type hw card 7 device 0 }\n");
    ::testing::internal::CaptureStderr();
    SpeakerOutput out = speaker_open(SpeakerOutput::alsa);
    // ALSA's library prints its errors to stderr by default, which would spoil a text screen.
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, SpeakerOutput::off);
    EXPECT_EQ(err, "");
    // Sounds are still recorded after the fall-back to silence.
    Events ev;
    speaker_record(&ev);
    speaker_tone(500, 5);
    EXPECT_EQ(ev, (Events{{500, 5}}));
}

// A request to end the program cuts a sound short (the alarm must not hold up the
// orderly end) and keeps further ones from playing.
TEST_F(SpeakerTest, EndRequestCutsTheSoundShort) {
    ASSERT_EQ(speaker_open(SpeakerOutput::off), SpeakerOutput::off);
    const auto start = std::chrono::steady_clock::now();
    std::thread ender([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        signals_request_termination();
    });
    speaker_tone(600, 20000);
    // Joined first, so the request has surely been made before the second tone starts.
    ender.join();
    speaker_tone(600, 20000);
    const auto waited = std::chrono::steady_clock::now() - start;
    // Cleared before the check, so the request does not reach later tests.
    signals_reset_for_tests();
    // Either tone played in full would take 20 s, so the limit catches both a sound not cut and
    // one not refused.
    EXPECT_LT(waited, std::chrono::seconds(10));
}

// A sound is queued and the caller goes on: heard or not, it keeps its time, which the
// speaker counts down, and sounds queued one after the other follow each other.
TEST_F(SpeakerTest, ASoundIsQueuedAndKeepsItsTime) {
    for (SpeakerOutput out : {SpeakerOutput::off, SpeakerOutput::bell}) {
        ASSERT_EQ(speaker_open(out), out);
        speaker_tone(600, 4000);
        speaker_silence(100);
        const uint64_t busy = speaker_busy_ms();
        EXPECT_GT(busy, 3100u) << "the call waited for the sound";
        EXPECT_LE(busy, 4100u);
        clock_skip_ms(1000);
        EXPECT_LE(speaker_busy_ms(), busy - 1000);
        EXPECT_GT(speaker_busy_ms(), 2100u);
        speaker_hush();
        EXPECT_EQ(speaker_busy_ms(), 0u);
        speaker_close();
    }
}

// The WAV recorder has the whole sound in its file as soon as it is queued.
TEST_F(SpeakerTest, WavHoldsTheSoundAsSoonAsItIsQueued) {
    fs::path wav = dir / "now.wav";
    ASSERT_EQ(speaker_open(SpeakerOutput::wav, wav.string()), SpeakerOutput::wav);
    speaker_tone(1200, 4000);
    EXPECT_GT(speaker_busy_ms(), 3000u);
    EXPECT_EQ(read_bytes(wav).size(), 44 + 4 * SPEAKER_RATE * 2);
}

// An ALSA device that takes nothing (a pipe nobody reads: a hung sound server) and a
// long sound queued for it: the end of the program waits for it at most its bound,
// and a signal cuts that short.
class StuckDevice : public SpeakerTest {
protected:
    void SetUp() override {
        SpeakerTest::SetUp();
        // As in the program: the write of a player left behind fails once the pipe goes.
        std::signal(SIGPIPE, SIG_IGN);
        fifo = dir / "stuck.raw";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); // opened, never read
        ASSERT_GE(reader, 0);
        alsa_config("pcm.!default { type file slave.pcm { type null } file \"" + fifo.string() +
                    "\" format \"raw\" }\n");
        ASSERT_EQ(speaker_open(SpeakerOutput::alsa), SpeakerOutput::alsa);
    }
    void TearDown() override {
        signals_reset_for_tests();
        SpeakerTest::TearDown();
        if (reader >= 0) close(reader);
    }
    static uint64_t ms_since(std::chrono::steady_clock::time_point t) {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - t)
                                         .count());
    }
    fs::path fifo;
    int reader = -1;
};

TEST_F(StuckDevice, QueuingNeverWaitsAndTheEndWaitsAtMostItsBound) {
    const auto start = std::chrono::steady_clock::now();
    speaker_tone(600, 1000);
    speaker_tone(700, 1000);
    EXPECT_LT(ms_since(start), 900u) << "queuing waited for the sound";
    speaker_close();
    // Two seconds of sound left and the slack; the device never takes them.
    EXPECT_LT(ms_since(start), 2000 + 500 + 300 + 2000u);
    EXPECT_EQ(speaker_output(), SpeakerOutput::off);
}

TEST_F(StuckDevice, ASignalCutsTheEndsWaitShort) {
    speaker_tone(600, 60000);
    const auto start = std::chrono::steady_clock::now();
    std::thread ender([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        signals_request_termination();
    });
    speaker_close();
    ender.join();
    EXPECT_LT(ms_since(start), SPEAKER_FINISH_MOST_MS / 2) << "the end waited on after the signal";
}

} // namespace
