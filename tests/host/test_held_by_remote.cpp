// A remote station cannot hold the program: BELs that come while a beep from the line
// sounds (and wait in the receive queue meanwhile) are merged into that beep, and the
// too-many-windows notice for frames that find no window comes at most once in five
// seconds. A single BEL and a single notice are as they always were.
#include "app/app.h"
#include "host/host_fixture.h"
#include "platform/dos/clock.h"

using namespace hosttest;

namespace {

// The sounds of one refusal beep.
const std::vector<SpeakerEvent> ONE_BEEP = {{500, 200}, {0, 100}};

class HeldByRemote : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        g_app.idle_sleep = false;
        enter_host();
    }
    void TearDown() override {
        kit_set_idle(nullptr);
        reset_app_state();
        HostTest::TearDown();
    }
    // Main-loop turns until the receive queue is empty.
    void loop_until_empty() {
        for (int i = 0; i < 100000 && Port.rx.count.load() > 0; ++i) iowatch_turn();
        ASSERT_EQ(Port.rx.count.load(), 0);
    }
};

TEST_F(HeldByRemote, ASingleBelBeepsOnce) {
    feed(frame('C', '1', 'A', "\a"));
    EXPECT_EQ(sounds, ONE_BEEP);
}

TEST_F(HeldByRemote, AHundredBelsInOneFrameAreOneBeep) {
    rx_push(frame('C', '1', 'A', "ring" + std::string(100, '\a') + "\r"));
    loop_until_empty();
    EXPECT_EQ(sounds, ONE_BEEP);
    EXPECT_EQ(row_of(CMDWIN, 0), "ring");
}

TEST_F(HeldByRemote, BelsInFramesOneAfterAnotherAreOneBeep) {
    for (int i = 0; i < 20; ++i) rx_push(frame('C', '1', 'A', "x\a"));
    loop_until_empty();
    EXPECT_EQ(beeps(), 1);
}

TEST_F(HeldByRemote, ABelAfterTheMergeTimeBeepsAgain) {
    feed(frame('C', '1', 'A', "\a"));
    clock_skip_ms(LINE_BEEP_MERGE_MS - 100);
    feed(frame('C', '1', 'A', "\a"));
    EXPECT_EQ(beeps(), 1);
    // Merged BELs do not stretch the time: it counts from the beep that sounded.
    clock_skip_ms(101);
    feed(frame('C', '1', 'A', "\a"));
    EXPECT_EQ(beeps(), 2);
}

TEST_F(HeldByRemote, BelsInNormalModeAreMergedToo) {
    endhostmode();
    sounds.clear();
    rx_push("one\a\a\a\a\atwo" + std::string(50, '\a'));
    loop_until_empty();
    EXPECT_EQ(sounds, ONE_BEEP);
    EXPECT_NE(row_of(CMDWIN, wn_row(g_wt.screen[CMDWIN])).find("onetwo"), std::string::npos);
}

TEST_F(HeldByRemote, KeysStillBeepEveryTime) {
    feed(frame('C', '1', 'A', "\a"));
    // A key without a command, right after the line's beep: the refusal beep sounds.
    dispatch_extended(0x01);
    dispatch_extended(0x01);
    EXPECT_EQ(beeps(), 3);
}

// Every window number taken, by windows opened straight through the table for
// addresses no frame reaches, so that every stream of the KAM is still without one.
// Counts the notices seen on the screen.
class TooManyWindows : public HeldByRemote {
protected:
    static int& notices() {
        static int n = 0;
        return n;
    }
    void SetUp() override {
        HeldByRemote::SetUp();
        for (int port = 0x80; g_wt.highest < MAX_WINDOW && port < 0x100; ++port)
            open_stream_window(static_cast<uint8_t>(port), '0');
        ASSERT_EQ(g_wt.highest, MAX_WINDOW);
        notices() = 0;
        // The notice's timed wait runs the idle function once while it is up.
        kit_set_idle([] {
            if (screen_text().find("TOO MANY WINDOWS OPEN ALREADY!!!") != std::string::npos)
                ++notices();
        });
    }
};

TEST_F(TooManyWindows, ManyFramesWithoutAWindowShowTheNoticeOnce) {
    for (int i = 0; i < 50; ++i) rx_push(frame('D', '2', 'Z', "lost "));
    loop_until_empty();
    EXPECT_EQ(notices(), 1);
    EXPECT_EQ(find_stream_window('2', 'Z'), 0);
    // The text went to the command window, frame after frame.
    const std::string shown = row_of(CMDWIN, 0) + row_of(CMDWIN, 1);
    EXPECT_NE(shown.find("lost hcmd: lost hcmd: lost hcmd:"), std::string::npos) << shown;
}

TEST_F(TooManyWindows, TheNoticeComesAgainFiveSecondsAfterTheLastOne) {
    feed(frame('D', '2', 'Z', "a"));
    ASSERT_EQ(notices(), 1);
    clock_skip_ms(TOO_MANY_QUIET_MS - 100);
    feed(frame('D', '2', 'Z', "b"));
    EXPECT_EQ(notices(), 1);
    clock_skip_ms(101);
    feed(frame('D', '2', 'Z', "c"));
    EXPECT_EQ(notices(), 2);
}

TEST_F(TooManyWindows, AWindowTheUserAsksForIsRefusedWithTheNoticeEveryTime) {
    feed(frame('D', '2', 'Z', "a"));
    ASSERT_EQ(notices(), 1);
    // A notice up takes the key that closes it: that key runs no command.
    kbd_push_ext(scan::ALT_W);
    iowatch_turn();
    EXPECT_EQ(notices(), 1);
    EXPECT_FALSE(kit_notice_up());
    // ALT-W: the stream dialog's own refusal, not the window table's.
    kbd_push_ext(scan::ALT_W);
    iowatch_turn();
    EXPECT_EQ(notices(), 2);
    // ALT-A, within the five seconds of the frames' notice: the window table's refusal,
    // told for the user's own key, and again (each notice closed by a key first).
    for (int expected : {3, 4}) {
        kbd_push(' ');
        iowatch_turn();
        kbd_push_ext(scan::ALT_A);
        iowatch_turn();
        EXPECT_EQ(notices(), expected);
    }
    // The frames' quiet period still holds.
    feed(frame('D', '2', 'Z', "b"));
    EXPECT_EQ(notices(), 4);
}

// Every stream of both ports at once, and more: each of the 54 streams gets a window
// of its own and its text, interleaved with the others frame by frame, which with the
// command and monitor windows takes every number; the information frames of six ports
// the KAM does not have are shown in the command window as they came, without the
// notice; PgDn still walks through every window.
TEST_F(HeldByRemote, FiftyFourStreamsAndMoreAtOnce) {
    static int notices = 0;
    notices = 0;
    kit_set_idle([] {
        if (screen_text().find("TOO MANY WINDOWS OPEN ALREADY!!!") != std::string::npos) ++notices;
    });
    const std::string streams = "0ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int round = 0; round < 3; ++round)
        for (char port : {'1', '2'})
            for (char s : streams)
                rx_push(frame('D', port, s, std::string(1, port) + s + std::to_string(round) + " "));
    for (int bogus = 0; bogus < 6; ++bogus) rx_push(frame('I', static_cast<char>(0x80 + bogus), '0', ""));
    loop_until_empty();
    EXPECT_EQ(g_wt.highest, MAX_WINDOW);
    for (char port : {'1', '2'})
        for (char s : streams) {
            const int n = find_stream_window(static_cast<uint8_t>(port), static_cast<uint8_t>(s));
            ASSERT_NE(n, 0) << port << s;
            const std::string p(1, port);
            EXPECT_EQ(row_of(n, 0), p + s + "0 " + p + s + "1 " + p + s + "2") << port << s;
        }
    EXPECT_EQ(notices, 0);
    const std::string shown = row_of(CMDWIN, 0) + row_of(CMDWIN, 1);
    EXPECT_NE(shown.find("I[x80]0hcmd: I[x81]0hcmd: "), std::string::npos) << shown;
    // The command window, the monitor window and the 54 stream windows.
    int seen = 0;
    const int first = g_wt.current;
    do {
        next_window();
        ++seen;
    } while (g_wt.current != first && seen < 100);
    EXPECT_EQ(seen, MAX_WINDOW + 1);
}

} // namespace
