// The SOUND setting and QUORREL_SOUND choosing the speaker's output, and the alarm
// played through ALSA.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/config.h"
#include "platform/speaker/speaker.h"
#include "platform/speaker_fixture.h"
#include "sound/sound.h"

namespace {

using namespace speakertest;

TEST_F(SpeakerTest, AlsaAlarmIsOneUnbrokenStream) {
    fs::path raw = dir / "alarm.raw";
    alsa_config("pcm.!default { type file slave.pcm { type null } file \"" + raw.string() +
                "\" format \"raw\" }\n");
    ASSERT_EQ(speaker_open(SpeakerOutput::alsa), SpeakerOutput::alsa);
    const unsigned rate = g_speaker.rate;

    alarm();
    speaker_close();

    std::vector<int16_t> s = samples_of(read_bytes(raw), 0);
    ASSERT_NEAR(double(s.size()), 4.1 * rate, 2);
    // The last 100 ms are silence, and before them nothing is.
    size_t tones_end = s.size() - rate / 10;
    for (size_t i = 0; i < tones_end - 2; ++i) ASSERT_NE(s[i], 0) << i;
    for (size_t i = tones_end + 2; i < s.size(); ++i) ASSERT_EQ(s[i], 0) << i;
    std::vector<Stretch> st = stretches({s.begin(), s.begin() + tones_end}, rate);
    ASSERT_EQ(st.size(), 20u);
    for (size_t i = 0; i < st.size(); ++i) {
        EXPECT_NEAR(st[i].freq, i % 2 ? 600 : 1200, 30) << i;
        EXPECT_NEAR(st[i].length * 1000.0 / rate, 200, 2) << i;
    }
}


TEST_F(SpeakerTest, SoundAlsaOpensTheDefaultDeviceOrFallsBackToOff) {
    fs::path raw = dir / "init.raw";
    alsa_config("pcm.!default { type file slave.pcm { type null } file \"" + raw.string() +
                "\" format \"raw\" }\n");
    EXPECT_EQ(g_config.sound, "alsa"); // the default
    sound_init();
    EXPECT_EQ(speaker_output(), SpeakerOutput::alsa);
    sound_shutdown();
    alsa_config("pcm.!default { type hw card 7 device 0 }\n");
    sound_init();
    EXPECT_EQ(speaker_output(), SpeakerOutput::off);
    setenv("QUORREL_SOUND", "alsa", 1);
    g_config.sound = "off";
    sound_init();
    EXPECT_EQ(speaker_output(), SpeakerOutput::off); // still no device
}

struct SoundSetting {
    const char* name;
    const char* sound;   // the SOUND setting
    const char* file;    // its file for wav
    const char* env;     // QUORREL_SOUND, or nullptr
    SpeakerOutput expected;
};

const SoundSetting SOUND_SETTINGS[] = {
    {"bell", "bell", "", nullptr, SpeakerOutput::bell},
    {"off", "off", "", nullptr, SpeakerOutput::off},
    {"upper_case", "BELL", "", nullptr, SpeakerOutput::bell},
    {"wav_with_file", "wav", "@/s.wav", nullptr, SpeakerOutput::wav},
    {"wav_without_file", "wav", "", nullptr, SpeakerOutput::off},
    {"env_off_wins", "bell", "", "off", SpeakerOutput::off},
    {"env_bell", "off", "", "bell", SpeakerOutput::bell},
    {"env_wav_file", "off", "", "wav:@/e.wav", SpeakerOutput::wav},
    {"empty_env_ignored", "bell", "", "", SpeakerOutput::bell},
};

class SoundInitTest : public SpeakerTest, public ::testing::WithParamInterface<SoundSetting> {};

TEST_P(SoundInitTest, OpensTheChosenOutput) {
    const SoundSetting& c = GetParam();
    auto at_dir = [&](std::string v) {
        if (!v.empty() && v.find('@') != std::string::npos) v.replace(v.find('@'), 1, dir.string());
        return v;
    };
    g_config.sound = c.sound;
    g_config.sound_file = at_dir(c.file);
    if (c.env) setenv("QUORREL_SOUND", at_dir(c.env).c_str(), 1);
    sound_init();
    EXPECT_EQ(speaker_output(), c.expected);
    sound_shutdown();
    EXPECT_EQ(speaker_output(), SpeakerOutput::off);
}

INSTANTIATE_TEST_SUITE_P(Settings, SoundInitTest, ::testing::ValuesIn(SOUND_SETTINGS),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
