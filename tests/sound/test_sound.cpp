// Tones, beeps, the alarm and Morse strings, heard through the recording speaker.
#include <gtest/gtest.h>
#include "param_names.h"

#include <string>
#include <vector>

#include "app/config.h"
#include "platform/speaker/speaker.h"
#include "sound/sound.h"

namespace {

using Events = std::vector<SpeakerEvent>;

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_config();
        speaker_reset();
        speaker_record(&events);
    }
    void TearDown() override { speaker_reset(); }
    Events events;
};

Events beep_events() { return {{500, 200}, {0, 100}}; }

struct MorseCase {
    const char* name;
    int speed;
    int freq;
    const char* text;
    Events expected;
};

const MorseCase MORSE_CASES[] = {
    {"n_at_20", 20, 600, "-.", {{600, 180}, {0, 60}, {600, 60}, {0, 60}, {0, 420}}},
    {"h_at_20", 20, 600, "....",
     {{600, 60}, {0, 60}, {600, 60}, {0, 60}, {600, 60}, {0, 60}, {600, 60}, {0, 60}, {0, 420}}},
    {"blank_adds_three_units", 20, 700, ". .",
     {{700, 60}, {0, 60}, {0, 180}, {700, 60}, {0, 60}, {0, 420}}},
    {"other_characters_skipped", 20, 600, "x", {{0, 420}}},
    {"unit_is_integer_division", 13, 600, ".", {{600, 92}, {0, 92}, {0, 644}}},
    {"speed_0_is_silent", 0, 600, "--... ...--", {}},
    {"negative_speed_is_silent", -5, 600, "--... ...--", {}},
    {"unit_0_takes_no_time", 1201, 600, "--... ...--", {}},
    {"tone_below_19_hz_is_silence", 20, 10, ".", {{0, 60}, {0, 60}, {0, 420}}},
};

class MorseTest : public SoundTest, public ::testing::WithParamInterface<MorseCase> {};

TEST_P(MorseTest, PlaysTheElementsAndGaps) {
    const MorseCase& c = GetParam();
    g_config.morsespeed = static_cast<int16_t>(c.speed);
    g_config.morsetone = static_cast<int16_t>(c.freq);
    morse(c.text);
    EXPECT_EQ(events, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MorseTest, ::testing::ValuesIn(MORSE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundTest, MorseUnit) {
    EXPECT_EQ(morse_unit(20), 60);
    EXPECT_EQ(morse_unit(13), 92);
    EXPECT_EQ(morse_unit(1200), 1);
    EXPECT_EQ(morse_unit(1201), 0);
    EXPECT_EQ(morse_unit(0), 0);
    EXPECT_EQ(morse_unit(-20), 0);
}

struct AnnounceCase {
    int speed;
    bool beeps;
};

class AnnounceTest : public SoundTest, public ::testing::WithParamInterface<AnnounceCase> {};

TEST_P(AnnounceTest, MorseOrBeep) {
    g_config.morsespeed = static_cast<int16_t>(GetParam().speed);
    announce("....");
    if (GetParam().beeps) {
        EXPECT_EQ(events, beep_events());
    } else {
        ASSERT_EQ(events.size(), 9u);
        EXPECT_EQ(events.front(), (SpeakerEvent{600, 1200 / GetParam().speed}));
    }
}

INSTANTIATE_TEST_SUITE_P(Speeds, AnnounceTest,
                         ::testing::Values(AnnounceCase{20, false}, AnnounceCase{5, false},
                                           AnnounceCase{0, true}, AnnounceCase{-1, true}),
                         testnames::by([](const AnnounceCase& c) { return "wpm" + testnames::number(c.speed); }));

TEST_F(SoundTest, BeepIs500HzForA200msToneAnd100msOff) {
    beep();
    EXPECT_EQ(events, beep_events());
}

TEST_F(SoundTest, MarginBell) {
    margin_bell();
    EXPECT_EQ(events, (Events{{450, 200}, {0, 50}}));
}

TEST_F(SoundTest, ToneWithoutOffTimeLeavesNoSilence) {
    tone(800, 100, 0);
    tone(900, 0, 30);
    EXPECT_EQ(events, (Events{{800, 100}, {0, 30}}));
}

TEST_F(SoundTest, AlarmIsTenPairsThenAPause) {
    alarm();
    Events expected;
    for (int i = 0; i < 10; ++i) {
        expected.push_back({1200, 200});
        expected.push_back({600, 200});
    }
    expected.push_back({0, 100});
    EXPECT_EQ(events, expected);
    int total = 0;
    for (const SpeakerEvent& e : events) total += e.ms;
    EXPECT_EQ(total, 4100);
}

TEST_F(SoundTest, BeepRingsTheTerminalBellInBellMode) {
    speaker_open(SpeakerOutput::bell);
    speaker_record(&events);
    beep();
    EXPECT_EQ(g_speaker.bells, 1);
    EXPECT_EQ(events, beep_events()); // the beep keeps its length
    alarm();
    morse("...");
    margin_bell();
    EXPECT_EQ(g_speaker.bells, 1); // only the beep has the bell
}

// Sounds queue up and play while the program goes on, but a refusal beep that would
// begin more than a second late is dropped (a key held down), and an alarm or a Morse
// string that would begin more than five seconds late.
TEST_F(SoundTest, ASoundFarBehindWhatIsQueuedIsDropped) {
    speaker_open(SpeakerOutput::bell);
    speaker_record(nullptr);
    for (int i = 0; i < 10; ++i) beep();
    EXPECT_EQ(g_speaker.bells, 4); // queued at 0, 300, 600 and 900 ms
    EXPECT_GT(speaker_busy_ms(), 1100u);
    EXPECT_LE(speaker_busy_ms(), 1200u);
    speaker_hush();
    alarm();
    alarm();
    EXPECT_GT(speaker_busy_ms(), 8100u);
    alarm();
    g_config.morsespeed = 20;
    morse("....");
    EXPECT_LE(speaker_busy_ms(), 8200u) << "a third alarm or Morse behind two alarms";
    beep();
    EXPECT_EQ(g_speaker.bells, 4);
    speaker_hush();
    morse("....");
    EXPECT_GT(speaker_busy_ms(), 800u);
    EXPECT_LE(speaker_busy_ms(), 900u);
}

TEST_F(SoundTest, NoBellWhenOff) {
    speaker_open(SpeakerOutput::off);
    speaker_record(&events);
    beep();
    EXPECT_EQ(g_speaker.bells, 0);
    EXPECT_EQ(events, beep_events());
}

} // namespace
