// What the program has drawn is on the user's terminal before a sound holds the
// program: the new mode label while ALT-H's Morse "H" plays, text received just before
// a BEL while its beep sounds.
#include <array>
#include <string>
#include <vector>

#include "host/host_fixture.h"
#include "platform/dos/console.h"

using namespace hosttest;

namespace {

// The terminal's rows as they were when each sound began.
std::vector<std::array<std::string, SCREEN_ROWS>>& shown_at_sounds() {
    static std::vector<std::array<std::string, SCREEN_ROWS>> screens;
    return screens;
}

void note_shown_screen(const SpeakerEvent&) {
    std::array<std::string, SCREEN_ROWS> rows;
    for (int r = 0; r < SCREEN_ROWS; ++r) rows[static_cast<size_t>(r)] = screen_shown_row_text(r);
    shown_at_sounds().push_back(rows);
}

class ScreenBeforeSounds : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        install_platform_hooks(); // the program's screen update before each sound
        shown_at_sounds().clear();
        g_speaker.on_record = note_shown_screen;
    }
    void TearDown() override {
        g_speaker.on_record = nullptr;
        speaker_set_before_sound(nullptr);
        console_set_key_translator(nullptr);
        HostTest::TearDown();
    }
};

TEST_F(ScreenBeforeSounds, ModeLabelShowsHostModeWhileTheMorseHPlays) {
    g_config.morsespeed = 20;
    const std::string before = screen_row_text(20).substr(22, 35);
    beginhostmode();
    const std::string label = screen_row_text(20).substr(22, 35);
    ASSERT_NE(label, before);
    ASSERT_FALSE(shown_at_sounds().empty());
    EXPECT_EQ(shown_at_sounds().front()[20].substr(22, 35), label);
}

TEST_F(ScreenBeforeSounds, TextReceivedBeforeABelShowsBeforeTheBeep) {
    rx_push("hello\x07");
    for (int i = 0; i < 6; ++i) iowatch_turn();
    ASSERT_FALSE(shown_at_sounds().empty());
    EXPECT_EQ(shown_at_sounds().front()[0].substr(0, 6), "hello ");
}

} // namespace
