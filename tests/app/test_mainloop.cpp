// The main loop: the dispatch table, HOME, ALT-Y and the transmit throttle.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "display/analyzer.h"
#include "app/app.h"
#include "app/config.h"
#include "display/output.h"
#include "display/windows.h"
#include "files/logging.h"
#include "fkeys/fkeys.h"
#include "host/link.h"
#include "host/typing.h"
#include "platform/dos/clock.h"
#include "platform/kit/kit.h"
#include "platform/speaker/speaker.h"
#include "serial/driver.h"
#include "sound/sound.h"

namespace {

// Every byte written to the KAM while a test runs.
std::string g_sent;
void capture_byte(uint8_t b) { g_sent += static_cast<char>(b); }

struct RouteCase {
    int scan;
    bool host;
    const char* what; // nullptr: only a beep
    const char* handler; // the code the row runs
};

TEST(DispatchTable, Routes) {
    const RouteCase cases[] = {
        {0x30, false, "send brag file", "send_brag_file()"},   {0x2E, true, "clear window", "clear_current_window()"},
        {0x12, false, "toggle local echo", "toggle_local_echo()"}, {0x21, true, "send macro file", "send_command_file(CommandFile::ask)"},
        {0x22, false, "log a QSO", "qso_logger()"},        {0x17, true, "program info", "show_info()"},
        {0x25, false, "function-key editor", "function_key_menu()"}, {0x26, true, "toggle logging", "toggle_logging()"},
        {0x32, false, "free memory", "show_free_memory()"},      {0x19, true, "port setup", "port_setup()"},
        {0x13, false, "run DOS command", "prompt_dos_command()"},  {0x2D, true, "exit program", "exit_program()"},
        {0x2D, false, "exit program", "exit_program()"},     {0x15, false, "set KAM time", "set_kam_time()"},
        {0x3B, false, "help", "show_help()"},             {0x3B, true, "help", "show_help()"},
        {0x48, true, "scrollback", "view_scrollback(g_wt.current)"},        {0x3C, false, "function key", "run_function_key"},
        {0x44, true, "function key", "run_function_key"},      {0x54, false, "function key", "run_function_key"},
        {0x5E, true, "function key", "run_function_key"},      {0x71, false, "function key", "run_function_key"},
        {0x23, false, "begin host mode", "beginhostmode()"},  {0x23, true, "end host mode", "endhostmode()"},
        {0x1E, true, "open analyzer", "open_analyzer()"},     {0x20, true, "delete window", "delete_window()"},
        {0x31, true, "change stream", "stream_dialog(1)"},     {0x1F, true, "HF specials", "specials_menu()"},
        {0x14, true, "change PACLEN", "paclen_dialog()"},     {0x11, true, "add stream window", "stream_dialog(0)"},
        {0x2C, true, "connect info", "connect_info_dialog()"},      {0x78, true, "activate xmit-echo", "open_xmitecho_window()"},
        {0x79, true, "toggle xmit-echo", "toggle_xmitecho_window()"},  {0x7A, true, "delete xmit-echo", "close_xmitecho_window()"},
        {0x81, true, "delete priority", "close_priority_window()"},   {0x82, true, "toggle priority", "toggle_priority_window()"},
        {0x83, true, "priority follows", "set_priority_window()"},  {0x47, true, "command window", "go_command_window()"},
        {0x51, true, "next window", "next_window()"},       {0x49, true, "previous window", "prev_window()"},
        // Host-mode keys in normal mode, and keys bound to nothing.
        {0x1E, false, nullptr, nullptr}, {0x20, false, nullptr, nullptr}, {0x49, false, nullptr, nullptr},
        {0x51, false, nullptr, nullptr}, {0x78, false, nullptr, nullptr},
        {0x31, false, nullptr, nullptr}, {0x83, false, nullptr, nullptr}, {0x50, true, nullptr, nullptr},
        {0x72, true, nullptr, nullptr},  {0x00, false, nullptr, nullptr}, {0x50, false, nullptr, nullptr},
        // The input line's editing keys; HOME only where host mode does not take it.
        {0x4B, false, "input line: left", "edit_input_line"}, {0x4D, true, "input line: right", "edit_input_line"},
        {0x4F, false, "input line: to its end", "edit_input_line"}, {0x4F, true, "input line: to its end", "edit_input_line"},
        {0x53, true, "input line: delete", "edit_input_line"}, {0x73, false, "input line: word left, right", "edit_input_line"},
        {0x74, true, "input line: word left, right", "edit_input_line"}, {0x47, false, "input line: to its start", "edit_input_line"},
    };
    for (const RouteCase& c : cases) {
        const KeyCommand* k = find_key_command(c.scan, c.host);
        if (!c.what) {
            EXPECT_EQ(k, nullptr) << std::hex << c.scan << " host " << c.host;
        } else {
            ASSERT_NE(k, nullptr) << std::hex << c.scan << " host " << c.host;
            EXPECT_STREQ(k->what, c.what) << std::hex << c.scan;
            EXPECT_STREQ(k->handler, c.handler) << std::hex << c.scan << " host " << c.host;
        }
    }
}

struct FkeyCase {
    int scan;
    bool is_fkey;
    int group, key;
};

TEST(DispatchTable, FunctionKeyGroups) {
    const FkeyCase cases[] = {
        {0x3B, false, 0, 0},           // F1 is help
        {0x3C, true, FKEY_PLAIN, 2},  {0x44, true, FKEY_PLAIN, 10},
        {0x54, true, FKEY_SHIFT, 1},  {0x5D, true, FKEY_SHIFT, 10},
        {0x5E, true, FKEY_CTRL, 1},   {0x67, true, FKEY_CTRL, 10},
        {0x68, true, FKEY_ALT, 1},    {0x71, true, FKEY_ALT, 10},
        {0x45, false, 0, 0},          {0x72, false, 0, 0},
    };
    for (const FkeyCase& c : cases) {
        int group = -1, key = -1;
        EXPECT_EQ(function_key_of(c.scan, group, key), c.is_fkey) << std::hex << c.scan;
        if (c.is_fkey) {
            EXPECT_EQ(group, c.group) << std::hex << c.scan;
            EXPECT_EQ(key, c.key) << std::hex << c.scan;
        }
    }
}

TEST(KamTime, TextWithLeadingZeros) {
    EXPECT_EQ(kam_time_text({2005, 3, 7, 9, 5, 2, 1}), "dayt 050307090502");
    EXPECT_EQ(kam_time_text({2000, 12, 31, 23, 59, 58, 0}), "dayt 001231235958");
    EXPECT_EQ(kam_time_text({1999, 1, 1, 0, 0, 0, 5}), "dayt 990101000000");
}

// The main loop on the headless kit, with the speaker recorded.
class LoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_app_state();
        reset_config();
        reset_display();
        reset_host();
        install_hooks();
        g_app.idle_sleep = false;
        ASSERT_TRUE(kit_init(Backend::headless));
        kit_set_fast_waits(true);
        speaker_record(&sounds_);
        g_sent.clear();
        set_host_sink(capture_byte);
    }
    void TearDown() override {
        set_host_sink(nullptr);
        speaker_record(nullptr);
        while (kbd_hit()) kbd_get();
        kit_end();
        Port.tx.count = 0;
        Port.tx.capacity = 0;
        reset_host();
        reset_display();
        set_window_hooks(WindowHooks{});
        reset_app_state();
        clock_clear_fixed();
    }
    // What one beep records.
    std::vector<SpeakerEvent> one_beep() {
        std::vector<SpeakerEvent> events;
        speaker_record(&events);
        beep();
        speaker_record(&sounds_);
        return events;
    }
    std::vector<SpeakerEvent> sounds_;
};

TEST_F(LoopTest, NormalModeHostKeysOnlyBeep) {
    std::vector<SpeakerEvent> beep_events = one_beep();
    ASSERT_FALSE(beep_events.empty());
    const int keys[] = {0x1E, 0x20, 0x49, 0x51, 0x78};
    for (int scan : keys) {
        sounds_.clear();
        kbd_push_ext(scan);
        iowatch_turn();
        EXPECT_FALSE(kbd_hit()) << std::hex << scan;
        EXPECT_EQ(sounds_, beep_events) << std::hex << scan;
        EXPECT_FALSE(g_link.host_mode);
        EXPECT_EQ(g_wt.current, CMDWIN);
        EXPECT_EQ(g_link.analyzer_win, 0);
    }
}

TEST_F(LoopTest, UnboundKeyBeepsInHostMode) {
    std::vector<SpeakerEvent> beep_events = one_beep();
    ASSERT_FALSE(beep_events.empty());
    g_link.host_mode = true;
    kbd_push_ext(0x50); // DOWN-ARROW
    iowatch_turn();
    EXPECT_EQ(sounds_, beep_events);
}

TEST_F(LoopTest, HomeFromStreamWindowCopiesStream) {
    g_link.host_mode = true;
    g_wt.current = 3;
    g_link.stream = 'B';
    g_link.port = '2';
    set_window_stream(CMDWIN, '1', 'A');
    kbd_push_ext(scan::HOME);
    iowatch_turn();
    EXPECT_EQ(g_wt.w[CMDWIN].stream, 'B');
    EXPECT_EQ(g_wt.w[CMDWIN].port, '2');
    EXPECT_TRUE(sounds_.empty());
}

TEST_F(LoopTest, HomeFromMonitorOrAnalyzerDoesNotCopy) {
    g_link.host_mode = true;
    g_link.stream = 'C';
    g_link.port = '2';
    set_analyzer_window(4);
    for (int from : {MONWIN, 4}) {
        g_wt.current = static_cast<uint8_t>(from);
        set_window_stream(CMDWIN, '1', 'A');
        go_command_window();
        EXPECT_EQ(g_wt.w[CMDWIN].stream, 'A') << from;
        EXPECT_EQ(g_wt.w[CMDWIN].port, '1') << from;
    }
    EXPECT_TRUE(sounds_.empty());
}

TEST_F(LoopTest, HomeInCommandWindowBeeps) {
    std::vector<SpeakerEvent> beep_events = one_beep();
    ASSERT_FALSE(beep_events.empty());
    g_link.host_mode = true;
    g_wt.current = CMDWIN;
    g_link.stream = 'D';
    g_wt.w[CMDWIN].stream = 'A';
    go_command_window();
    EXPECT_EQ(sounds_, beep_events);
    EXPECT_EQ(g_wt.w[CMDWIN].stream, 'A');
}

// While more than half the transmit queue waits, a key that would add to it waits, and
// so does a key typed after it; a key that adds nothing runs at once when nothing waits
// before it; once no more than half waits, the keys that waited run.
TEST_F(LoopTest, TransmitThrottleHoldsOnlyWhatWouldAddToTheQueue) {
    std::vector<SpeakerEvent> beep_events = one_beep();
    ASSERT_FALSE(beep_events.empty());
    clock_set_fixed({2005, 6, 7, 8, 9, 10, 2});
    Port.tx.capacity = 8192;
    Port.tx.count = 4097;
    kbd_push_ext(0x50); // DOWN-ARROW: beeps in normal mode, adds nothing to the queue
    iowatch_turn();
    EXPECT_FALSE(kbd_hit());
    EXPECT_EQ(sounds_, beep_events);
    sounds_.clear();
    kbd_push_ext(0x15); // ALT-Y: a line for the KAM
    kbd_push_ext(0x50);
    iowatch_turn();
    iowatch_turn();
    EXPECT_FALSE(kbd_hit());
    EXPECT_EQ(g_sent, "");
    EXPECT_TRUE(sounds_.empty()) << "a key typed after a waiting one waits behind it";
    Port.tx.count = 4096;
    iowatch_turn();
    EXPECT_EQ(g_sent, "dayt 050607080910\r");
    EXPECT_TRUE(sounds_.empty());
    iowatch_turn();
    EXPECT_EQ(sounds_, beep_events);
}

TEST_F(LoopTest, AltYSendsTheKamTimeAsATypedLine) {
    clock_set_fixed({2005, 6, 7, 8, 9, 10, 2});
    kbd_push_ext(0x15);
    iowatch_turn();
    EXPECT_EQ(g_sent, "dayt 050607080910\r");
}

TEST_F(LoopTest, AltHEntersAndLeavesHostMode) {
    setupwin();
    kbd_push_ext(0x23);
    iowatch_turn();
    EXPECT_TRUE(g_link.host_mode);
    EXPECT_EQ(g_sent, "intface host\rreset\r");
    g_sent.clear();
    kbd_push_ext(0x23);
    iowatch_turn();
    EXPECT_FALSE(g_link.host_mode);
    EXPECT_EQ(g_sent, "\xC0Q\xC0");
}

TEST_F(LoopTest, AltCBlanksTheCurrentWindow) {
    setupwin();
    win_puts(CMDWIN, "hello there");
    ASSERT_NE(screen_row_text(0).find("hello there"), std::string::npos);
    kbd_push_ext(0x2E);
    iowatch_turn();
    EXPECT_EQ(screen_row_text(0).find("hello there"), std::string::npos);
    EXPECT_TRUE(g_sent.empty());
}

// When the loop has nothing to do, the clock's new second is drawn at once (no wake-up
// of its own for the refresh), while received text still waits for its coalesced one.
TEST_F(LoopTest, TheClocksSecondIsDrawnAtOnceWhenIdle) {
    setupwin();
    clock_set_fixed(DosDateTime{1993, 12, 5, 14, 5, 9, 0});
    iowatch_turn();
    EXPECT_NE(screen_shown_row_text(20).find("14:05:09"), std::string::npos);
    clock_set_fixed(DosDateTime{1993, 12, 5, 14, 5, 10, 0});
    iowatch_turn();
    EXPECT_NE(screen_shown_row_text(20).find("14:05:10"), std::string::npos);
    g_app.rx_undrawn = true; // received text waits on the screen
    win_puts(CMDWIN, "received");
    iowatch_turn();
    EXPECT_EQ(screen_shown_row_text(0).find("received"), std::string::npos);
}

// Text the main loop shows in a logged window is on the disk within a second, while the
// clock's second never turns (the clock stands still here).
TEST_F(LoopTest, LoggedTextIsOnTheDiskWithinASecond) {
    clock_set_fixed(DosDateTime{1993, 12, 5, 14, 5, 9, 0});
    char name[] = "/tmp/quorrel_looplog_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    setupwin();
    ASSERT_TRUE(start_log(CMDWIN, name));
    iowatch_turn();
    win_puts(CMDWIN, "shown now");
    iowatch_turn();
    clock_skip_ms(1000);
    iowatch_turn();
    std::ifstream in(name, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("shown now"), std::string::npos) << text;
    reset_logging();
    std::remove(name);
}

TEST_F(LoopTest, TypedKeyGoesToTheInputLine) {
    setupwin();
    kbd_push('k');
    iowatch_turn();
    EXPECT_FALSE(kbd_hit());
    EXPECT_EQ(g_typing.line, "k");
}

} // namespace
