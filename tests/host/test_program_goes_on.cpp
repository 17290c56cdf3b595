// Sounds and notices never hold the program: while the incoming-connect alarm plays the
// main loop shows received text, runs the clock and reads keys (the first key closes the
// notice, goes no further and silences the alarm); an error notice stays up until a key
// while everything goes on. The speaker is the silent output here, which keeps every
// sound's time without anyone hearing it.
#include "app/app.h"
#include "host/host_fixture.h"
#include "host/typing.h"
#include "platform/dos/clock.h"
#include "test_dir.h"

using namespace hosttest;

namespace {

namespace fs = std::filesystem;

const char BEL = '\x07';

class ProgramGoesOn : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        g_app.idle_sleep = false;
        speaker_record(nullptr);
        ASSERT_EQ(speaker_open(SpeakerOutput::off), SpeakerOutput::off);
        clock_set_fixed(DosDateTime{2024, 3, 5, 12, 0, 0, 2});
        dir = testdir::make("quorrel-goes-on");
        ASSERT_FALSE(dir.empty());
        enter_host();
    }
    void TearDown() override {
        speaker_close();
        clock_clear_fixed();
        reset_app_state();
        testdir::remove(dir);
        HostTest::TearDown();
    }
    // Main-loop turns until what was received is taken in.
    void take_all() {
        for (int i = 0; i < 1000 && Port.rx.count.load() > 0; ++i) iowatch_turn();
        ASSERT_EQ(Port.rx.count.load(), 0);
        iowatch_turn();
    }
    static bool shows(const std::string& text) { return screen_text().find(text) != std::string::npos; }
    static std::string clock_shown() { return screen_row_text(20).substr(CLOCK_COL, 8); }
    static constexpr int CLOCK_COL = 57 + 14; // the clock window's time
    fs::path dir;
};

TEST_F(ProgramGoesOn, TextClockAndKeysWhileTheAlarmPlays) {
    rx_push(frame('S', '1', 'B', std::string(1, BEL) + "*** CONNECTED to W1AW"));
    take_all();
    ASSERT_TRUE(shows("INCOMING CONNECT"));
    const uint64_t alarm_left = speaker_busy_ms();
    EXPECT_GT(alarm_left, 3000u) << "the alarm held the program";

    // Text for the caller's window reaches it; the clock shows its new second.
    const int n = find_stream_window('1', 'B');
    ASSERT_NE(n, 0);
    rx_push(frame('D', '1', 'B', "hello from W1AW\r"));
    clock_set_fixed(DosDateTime{2024, 3, 5, 12, 0, 3, 2});
    take_all();
    EXPECT_EQ(row_of(n, 1), "hello from W1AW");
    EXPECT_EQ(clock_shown(), "12:00:03");
    EXPECT_TRUE(shows("INCOMING CONNECT"));
    EXPECT_GT(speaker_busy_ms(), 0u);

    // The first key closes the pop-up and is not typed; the alarm stops with it.
    kbd_push('x');
    iowatch_turn();
    EXPECT_FALSE(shows("INCOMING CONNECT"));
    EXPECT_EQ(g_typing.line, "");
    EXPECT_EQ(speaker_busy_ms(), 0u);
    kbd_push('y');
    iowatch_turn();
    EXPECT_EQ(g_typing.line, "y");
}

// Left alone, the pop-up goes with the alarm's end (which follows the Morse H of host
// mode, still playing when the call came).
TEST_F(ProgramGoesOn, TheConnectPopUpGoesWhenTheAlarmEnds) {
    rx_push(frame('S', '1', 'B', std::string(1, BEL) + "*** CONNECTED to W1AW"));
    take_all();
    ASSERT_TRUE(shows("INCOMING CONNECT"));
    const uint64_t left = speaker_busy_ms();
    EXPECT_GT(left, static_cast<uint64_t>(ALARM_MS));
    clock_skip_ms(static_cast<int64_t>(left) - 200);
    iowatch_turn();
    EXPECT_TRUE(shows("INCOMING CONNECT"));
    clock_skip_ms(300);
    iowatch_turn();
    EXPECT_FALSE(shows("INCOMING CONNECT"));
    EXPECT_EQ(speaker_busy_ms(), 0u);
}

// A connect log that cannot be written: the notice stays up however long, the program
// goes on meanwhile, and a key closes it without being typed.
TEST_F(ProgramGoesOn, AnErrorNoticeStaysUntilAKey) {
    g_config.autologfile = (dir / "no" / "such" / "folder.log").string();
    rx_push(frame('S', '1', 'B', "*** CONNECTED to W1AW"));
    take_all();
    ASSERT_TRUE(shows("CONNECT LOG NOT WRITTEN"));
    const int n = find_stream_window('1', 'B');
    ASSERT_NE(n, 0);
    for (int second = 1; second <= 30; ++second) {
        clock_skip_ms(1000);
        clock_set_fixed(DosDateTime{2024, 3, 5, 12, 0, second, 2});
        iowatch_turn();
    }
    rx_push(frame('D', '1', 'B', "still there?\r"));
    take_all();
    EXPECT_TRUE(shows("CONNECT LOG NOT WRITTEN"));
    EXPECT_EQ(clock_shown(), "12:00:30");
    EXPECT_EQ(row_of(n, 1), "still there?");
    kbd_push_ext(scan::ALT_X); // closes the notice, asks nothing
    iowatch_turn();
    EXPECT_FALSE(shows("CONNECT LOG NOT WRITTEN"));
    EXPECT_FALSE(shows("Do you REALLY"));
    EXPECT_EQ(kbd_starved_count(), 0);
}

} // namespace
