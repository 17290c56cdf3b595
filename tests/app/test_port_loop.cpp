// The main loop and the exit path on a real TNC port: a scripted line in COM1 behind
// the UART model and the driver, the headless kit, the speaker recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/dialogs.h"
#include "display/analyzer.h"
#include "display/output.h"
#include "display/overlay.h"
#include "app/app.h"
#include "app/config.h"
#include "display/statusbar.h"
#include "display/windows.h"
#include "files/logging.h"
#include "host/link.h"
#include "host/receive.h"
#include "host/typing.h"
#include "platform/dos/clock.h"
#include "platform/dos/signals.h"
#include "platform/kit/kit.h"
#include "platform/pc/io.h"
#include "scripted_line.h"
#include "platform/speaker/speaker.h"
#include "serial/driver.h"
#include "serial/tnc.h"
#include "serial/pty_helpers.h"
#include "serial/serial_fixture.h"
#include "sound/sound.h"
#include "test_dir.h"

namespace {

using serialtest::settle;

// Puts a scripted line into COM1 but leaves the opening to open_port, so that a test can first set
// the modem lines, turn the thread on or put another device in the slot.
class PortTest : public ::testing::Test {
protected:
    void SetUp() override {
        lock_dir_ = testdir::make("quorrel-app-locks");
        ASSERT_FALSE(lock_dir_.empty());
        // Has to be set before a port is opened. TearDown closes the port first, then drops the
        // variable and removes the directory.
        setenv("QUORREL_LOCK_DIR", lock_dir_.c_str(), 1);
        pc_reset();
        // Off by default, so tests wait with settle for bytes to move. The tests that need traffic
        // while the main thread is busy elsewhere turn it on before opening the port.
        pc_set_thread_enabled(false);
        reset_tnc();
        reset_app_state();
        reset_config();
        reset_display();
        reset_host();
        reset_sound();
        install_hooks();
        g_app.idle_sleep = false;
        ASSERT_TRUE(kit_init(Backend::headless));
        kit_set_fast_waits(true);
        speaker_record(&sounds_);
        auto line = std::make_unique<ScriptedLine>();
        // The plain pointer is taken before the move, since the unique_ptr is empty afterwards.
        // pc_attach owns the line from then on, so line_ is good only as long as the line stays
        // attached.
        line_ = line.get();
        pc_attach(0, std::move(line));
    }
    void TearDown() override {
        speaker_record(nullptr);
        while (kbd_hit()) kbd_get();
        kit_end();
        // The port is closed while the UART model still has its line; pc_reset follows after that.
        close_comm_port();
        pc_reset();
        reset_tnc();
        reset_display();
        reset_host();
        set_window_hooks(WindowHooks{});
        reset_app_state();
        // The drain tests set this for the cells of the progress bar. Dropping it here also covers
        // a test that ended early on a failed assertion.
        unsetenv("LC_ALL");
        unsetenv("QUORREL_LOCK_DIR");
        testdir::remove(lock_dir_);
    }
    void open_port() {
        std::string text;
        ASSERT_EQ(open_comm_port(1, 9600, text), 0) << text;
    }
    std::vector<SpeakerEvent> one_beep() {
        std::vector<SpeakerEvent> events;
        speaker_record(&events);
        beep();
        // Back to sounds_ before the local vector goes away; what the test does next is then
        // recorded as usual.
        speaker_record(&sounds_);
        return events;
    }
    std::filesystem::path lock_dir_;
    ScriptedLine* line_ = nullptr;
    std::vector<SpeakerEvent> sounds_;
};

TEST_F(PortTest, BelInNormalModeBeepsAndWritesNothing) {
    std::vector<SpeakerEvent> beep_events = one_beep();
    ASSERT_FALSE(beep_events.empty());
    open_port();
    setupwin();
    line_->set_modem(0); // whatever the modem lines are doing
    line_->feed("A\x07" "B");
    // Each received byte takes two places in the count, so three bytes make 6. Waiting for all of
    // them means that the three turns below have one byte each to take.
    ASSERT_TRUE(settle([] { return Port.rx.count.load() == 6; }));
    for (int i = 0; i < 3; ++i) iowatch_turn();
    EXPECT_EQ(Port.rx.count.load(), 0);
    EXPECT_EQ(sounds_, beep_events);
    // The blank after "AB" shows that the BEL took no cell on the screen.
    EXPECT_EQ(screen_row_text(0).substr(0, 3), "AB ");
}

TEST_F(PortTest, BelInHostModeGoesToTheHostReceiver) {
    open_port();
    setupwin();
    g_link.host_mode = true;
    line_->feed("\x07");
    ASSERT_TRUE(settle([] { return Port.rx.count.load() == 2; }));
    iowatch_turn();
    EXPECT_EQ(Port.rx.count.load(), 0);
    EXPECT_TRUE(sounds_.empty());
    // Outside a frame it is shown in the command window as its token.
    EXPECT_EQ(screen_row_text(0).substr(0, 5), "[^G] ");
}

TEST_F(PortTest, OneReceivedEntryPerTurn) {
    open_port();
    setupwin();
    line_->feed("xyz");
    ASSERT_TRUE(settle([] { return Port.rx.count.load() == 6; }));
    iowatch_turn();
    // One turn takes one byte, so the count falls from 6 to 4 and just the x is shown. Normal mode
    // takes one entry at a time, so that keys get their turn between received bytes.
    EXPECT_EQ(Port.rx.count.load(), 4);
    EXPECT_EQ(screen_row_text(0).substr(0, 2), "x ");
}

// The device goes away under a half-typed line: the key that closes the pop-up is the
// pop-up's (Enter does not send the line into the void, an extended key runs nothing),
// and typing goes on where it was.
TEST_F(PortTest, TheKeyThatClosesTheDeviceGonePopUpIsItsOwn) {
    open_port();
    setupwin();
    kbd_push_text("abc");
    for (int i = 0; i < 3; ++i) iowatch_turn();
    const std::string typed = screen_row_text(21);
    ASSERT_EQ(typed.substr(0, 3), "abc");
    line_->hang_up();
    auto popup_up = [] { return screen_text().find("THE KAM'S DEVICE IS GONE:") != std::string::npos; };
    for (int i = 0; i < 20 && !popup_up(); ++i) iowatch_turn();
    ASSERT_TRUE(popup_up());
    line_ = nullptr; // let go with the device

    kbd_push('\r');
    iowatch_turn();
    EXPECT_FALSE(popup_up());
    EXPECT_EQ(screen_row_text(21), typed) << "Enter closed the pop-up and did nothing else";

    // Gone again (the pop-up back): ALT-C, which would clear the window, only closes it.
    win_puts(CMDWIN, "kept");
    g_app.device_popup = device_gone_popup("script");
    ASSERT_TRUE(popup_up());
    kbd_push_ext(scan::ALT_C);
    iowatch_turn();
    EXPECT_FALSE(popup_up());
    EXPECT_FALSE(kbd_hit()) << "both codes of the extended key were taken";
    EXPECT_EQ(screen_row_text(0).substr(0, 4), "kept");

    kbd_push('d');
    iowatch_turn();
    EXPECT_EQ(screen_row_text(21).substr(0, 4), "abcd");
}

TEST_F(PortTest, BreakHandlerQueuesCtrlCInEitherMode) {
    open_port();
    for (bool host : {false, true}) {
        g_link.host_mode = host;
        size_t before = line_->sent_count();
        break_handler();
        // The byte passes through the transmit queue and the UART before the line has it, hence
        // the wait. Exactly one more byte is expected in host mode too, so the Ctrl-C goes out
        // bare and not in a frame.
        ASSERT_TRUE(settle([&] { return line_->sent_count() == before + 1; })) << host;
        EXPECT_EQ(line_->sent_text().back(), '\x03') << host;
    }
}

TEST_F(PortTest, BreakHandlerRunsFromTheLoopForEachSignal) {
    open_port();
    signals_install();
    signals_set_break_handler(break_handler);
    // Both signals arrive before the loop turns once. That one turn must run the handler twice, so
    // signals are counted and not merely noted as having happened.
    std::raise(SIGINT);
    std::raise(SIGINT);
    iowatch_turn();
    ASSERT_TRUE(settle([&] { return line_->sent_count() == 2; }));
    EXPECT_EQ(line_->sent_text(), "\x03\x03");
    signals_set_break_handler(nullptr);
}

TEST_F(PortTest, DrainWaitFollowsTheQueueToEmpty) {
    // Chooses the bar's cells: a UTF-8 locale gives the three-byte block characters expected
    // below, while the C locale of the next drain test gives single 0xB0 bytes.
    setenv("LC_ALL", "C.UTF-8", 1);
    pc_set_thread_enabled(true);
    // CTS is low before the port opens, so the 100 bytes are still queued when the wait begins.
    // Otherwise they could be gone before there is a bar to draw.
    line_->set_modem(modem::DSR | modem::DCD); // the KAM holds the bytes back at first
    open_port();
    ASSERT_TRUE(pc_running());
    for (int i = 0; i < 100; ++i) send_byte(static_cast<uint8_t>('a' + i % 26));
    ASSERT_GT(Port.tx.count.load(), 0);
    // wait_transmit_drain blocks this thread, so CTS has to be raised from another one.
    std::thread kam([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        line_->set_modem(modem::CTS | modem::DSR | modem::DCD);
    });
    ::testing::internal::CaptureStdout();
    int result = wait_transmit_drain();
    std::string out = ::testing::internal::GetCapturedStdout();
    // Joined before the first assertion: a failed ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the whole program.
    kam.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Port.tx.count.load(), 0);
    ASSERT_TRUE(settle([&] { return line_->sent_count() == 100; }));
    std::string empty_bar;
    for (int i = 0; i < 20; ++i) empty_bar += "\u2591";
    EXPECT_EQ(out.rfind("Press ESC to abort and exit program immediately.....\n", 0), 0u) << out;
    // (a CTS warning may come between, as the KAM's line is low or already high)
    std::string bar = "Working....  |" + empty_bar + "|" + std::string(21, '\b');
    // The 21 backspaces cover the 20 cells and the closing "|", which puts the cursor back on the
    // first cell. Filled cells printed afterwards then overwrite the empty ones.
    size_t at_bar = out.find(bar);
    ASSERT_NE(at_bar, std::string::npos) << out;
    // Then only filled cells, at most twenty.
    std::string rest = out.substr(at_bar + bar.size());
    size_t filled = 0;
    // The filled cell is three bytes long in UTF-8, so the search moves on by 3. If the rest is
    // exactly three times the count, nothing but filled cells was printed.
    for (size_t at = 0; (at = rest.find("\u2593", at)) != std::string::npos; at += 3) ++filled;
    EXPECT_EQ(rest.size(), filled * 3) << rest;
    EXPECT_LE(filled, 20u);
}

// The modem lines that are up, and the exact warning they must bring; an empty text means that
// none is expected.
struct ModemCase {
    uint8_t lines;
    const char* warning;
};

TEST_F(PortTest, DrainWaitWarnsOfLowModemLinesAndEndsOnEsc) {
    setenv("LC_ALL", "C", 1);
    const ModemCase cases[] = {
        {modem::DSR | modem::DCD,
         "\nWARNING:  CTS IS LOW!\n(This may be the result of normal flow control....)\n"},
        {modem::CTS | modem::DCD, "\nWARNING:  DSR IS LOW!\n"},
        {modem::DCD, "\nWARNING:  CTS *AND* DSR ARE LOW!\n"},
        {modem::CTS | modem::DSR, ""},
    };
    open_port();
    // Nothing leaves during any of the four cases, so the wait cannot end by running empty. ESC is
    // the only way out, and the result is 1.
    line_->set_accept(0); // the line takes nothing: the bytes stay queued
    for (int i = 0; i < 200; ++i) send_byte('q');
    for (const ModemCase& c : cases) {
        line_->set_modem(c.lines);
        // 0x30 covers CTS and DSR, the two lines that have warnings. DCD is left out of the
        // comparison, and the last case has it low without expecting a warning.
        settle([&] { return (port_read_msr(Port) & 0x30) == (c.lines & 0x30); });
        // Pushed beforehand because the wait blocks this thread. The warning and the empty bar are
        // still expected, so both are printed before the key ends the wait.
        kbd_push(27);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(wait_transmit_drain(), 1);
        std::string out = ::testing::internal::GetCapturedStdout();
        std::string expected = std::string("Press ESC to abort and exit program immediately.....\n") +
                               c.warning + "Working....  |" + std::string(20, '\xB0') + "|" +
                               std::string(21, '\b');
        EXPECT_EQ(out.substr(0, expected.size()), expected) << static_cast<int>(c.lines);
    }
}

// What the screen showed each time a wait ran the idle function.
std::vector<std::string> g_screens_seen;
void note_screen_seen() { g_screens_seen.push_back(screen_text()); }
bool screen_was_seen(const std::string& text) {
    return std::any_of(g_screens_seen.begin(), g_screens_seen.end(),
                       [&](const std::string& s) { return s.find(text) != std::string::npos; });
}

// The KAM holds CTS low with more than half the transmit queue waiting: keys still
// work. A typed character goes into the line at once; the line's end waits, and the
// keys typed after it wait behind it; help opens and ALT-X asks its question meanwhile;
// the port label says that keys wait. Once the KAM takes the bytes, the keys that
// waited run in the order typed.
TEST_F(PortTest, KeysWorkWhileTheKamHoldsAFullTransmitQueue) {
    open_port();
    setupwin();
    initbar(CMDWIN);
    kit_set_idle(note_screen_seen);
    g_screens_seen.clear();
    line_->set_modem(modem::DSR | modem::DCD); // CTS low: nothing leaves
    pc_service();
    for (int i = 0; i < 5000; ++i) send_byte('q');
    const uint16_t queued = Port.tx.count.load();
    ASSERT_GT(queued, TNC_QUEUE_SIZE / 2);

    kbd_push_text("ab\r");
    kbd_push('c');
    kbd_push_ext(scan::F1); // help: its wait reads ESC, which closes it
    for (int i = 0; i < 10; ++i) iowatch_turn();
    EXPECT_FALSE(kbd_hit()) << "every key was read";
    EXPECT_EQ(g_typing.line, "ab") << "the line's end and what follows wait";
    EXPECT_TRUE(screen_was_seen("< Quorrel --- Main Command Listing >")) << "help opened";
    EXPECT_EQ(screen_row_text(20).substr(0, 22), "F1=HELP COM1 KEYS WAIT");
    EXPECT_EQ(Port.tx.count.load(), queued) << "nothing was added to the queue";

    g_screens_seen.clear();
    kbd_push_ext(scan::ALT_X); // its question reads ESC: the program stays
    iowatch_turn();
    EXPECT_TRUE(screen_was_seen("Do you REALLY want to do exit now? [Y/n]"));
    EXPECT_FALSE(kbd_hit());

    line_->set_modem(modem::CTS | modem::DSR | modem::DCD);
    for (int i = 0; i < 20000 && (g_typing.line != "c" || Port.tx.count.load() != 0); ++i) {
        pc_service();
        iowatch_turn();
    }
    EXPECT_EQ(g_typing.line, "c");
    const std::string out = line_->sent_text();
    EXPECT_EQ(out.size(), queued + 3u);
    EXPECT_EQ(out.substr(out.size() - 3), "ab\r");
    EXPECT_EQ(screen_row_text(20).substr(0, 22), "F1=HELP COM1 9600 8N1 ");
    kit_set_idle(nullptr);
}

// The KAM's device goes away in the middle of a frame and comes back (a pseudo-terminal
// behind a symbolic link, as a USB adapter is pulled and plugged in again): the half
// frame is over, its line ended, and the first frame from the device that came back
// arrives whole.
TEST_F(PortTest, AHalfFrameDoesNotSurviveTheDeviceGoingAndComingBack) {
    const std::filesystem::path link = lock_dir_ / ("kam-" + std::to_string(getpid()));
    auto bind = [&](const serialtest::Pty& pty) {
        std::error_code ec;
        // The old link has to go first, because create_symlink fails on a name that exists. With
        // the error code, a removal that fails does not throw.
        std::filesystem::remove(link, ec);
        std::filesystem::create_symlink(pty.slave, link);
    };
    // Main-loop turns until a condition holds, at most a few seconds.
    auto turns_until = [](auto done) {
        for (int i = 0; i < 5000 && !done(); ++i) {
            iowatch_turn();
            // The pause gives the port's thread time to move bytes between turns. With 5000 rounds
            // of at least a millisecond, a condition that is never met gives up after some
            // seconds.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    // The scripted line leaves the slot so that the device named in com_device[0] is opened in its
    // place. line_ is not to be used after this.
    pc_detach(0);
    pc_set_thread_enabled(true);
    g_config.com_device[0] = link.string();
    auto first = std::make_unique<serialtest::Pty>();
    ASSERT_TRUE(first->ok());
    bind(*first);
    open_port();
    setupwin();
    g_link.host_mode = true;

    // The literal is split after \xC0 because D, 1 and B are hex digits too and would be read as
    // part of the escape. The frame has no closing FEND, so the receiver is left in the middle of
    // it.
    ASSERT_TRUE(first->write_all("\xC0" "D1B" "half a fram"));
    ASSERT_TRUE(turns_until([] { return find_stream_window('1', 'B') != 0 && Port.rx.count.load() == 0; }));
    const int n = find_stream_window('1', 'B');
    // "half a fram" has 11 characters, so its m stands in column 10. Once it is on the screen, the
    // whole half frame has been taken in.
    ASSERT_TRUE(turns_until([&] { return wn_char_at(g_wt.screen[n], 10, 0) == 'm'; }));

    first.reset(); // the other end closes
    ASSERT_TRUE(turns_until([] { return tnc_device_gone(); }));
    serialtest::Pty second;
    ASSERT_TRUE(second.ok());
    bind(second);
    // The link already points at the new device here, so the attempt that this skip makes due
    // finds it. The test need not sit through the retry time.
    clock_skip_ms(TNC_RETRY_MS);
    ASSERT_TRUE(turns_until([] { return !tnc_device_gone(); }));

    ASSERT_TRUE(second.write_all("\xC0" "D1B" "after reconnect 1\r" "\xC0"
                                 "\xC0" "D1B" "after reconnect 2\r" "\xC0"));
    auto row = [&](int r) {
        std::string s;
        for (int c = 0; c < wn_width(g_wt.screen[n]); ++c) s += static_cast<char>(wn_char_at(g_wt.screen[n], c, r));
        // In a blank row find_last_not_of returns npos, and adding 1 wraps it to 0, so the result
        // is an empty string.
        return s.substr(0, s.find_last_not_of(' ') + 1);
    };
    // The result is not checked here, since the three comparisons below say which row is wrong.
    turns_until([&] { return row(2) == "after reconnect 2"; });
    EXPECT_EQ(row(0), "half a fram");
    EXPECT_EQ(row(1), "after reconnect 1");
    EXPECT_EQ(row(2), "after reconnect 2");
    close_comm_port();
    std::filesystem::remove(link);
}

// Bytes written to the KAM during the exit tests (the exit closes the port, and with
// it the scripted line).
std::string g_written;
void capture(uint8_t b) { g_written += static_cast<char>(b); }

// The exit tests: the port open, window 0 and the status bar set up, writes captured.
class ExitTest : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        open_port();
        // open_port goes straight to the driver, so the program's own flags are set by hand. The
        // exit is expected to clear both this one and kit_in_charge.
        g_app.port_open = true;
        setupwin();
        initbar(CMDWIN);
        g_app.kit_in_charge = true;
        g_written.clear();
        set_host_sink(capture);
    }
    void TearDown() override {
        set_host_sink(nullptr);
        PortTest::TearDown();
    }
    void host_mode() {
        beginhostmode(true); // no switching commands
        ASSERT_TRUE(g_link.host_mode);
        // Drops whatever sounded on the way in. g_written is not cleared, and the exit test that
        // expects just the closing frame relies on the entry having written nothing.
        sounds_.clear();
    }
};

// Plays the Morse code of 73 once as a reference, at the speed configured at that moment. It
// leaves the recorder switched off, so the caller has to point it at sounds_ again before the exit
// runs.
std::vector<SpeakerEvent> morse_73() {
    std::vector<SpeakerEvent> events;
    speaker_record(&events);
    morse("--... ...--");
    speaker_record(nullptr);
    return events;
}

TEST_F(ExitTest, InNormalModeClosesEverythingAndPlays73) {
    std::vector<SpeakerEvent> seventy_three = morse_73();
    ASSERT_FALSE(seventy_three.empty());
    speaker_record(&sounds_);
    ::testing::internal::CaptureStdout();
    // exit_sequence reads the answer itself and does not return until it has one, so the key must
    // be waiting beforehand.
    kbd_push('y'); // the exit question answered
    EXPECT_TRUE(exit_sequence());
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "") << "no exit file: no message and no wait";
    EXPECT_FALSE(kit_active());
    EXPECT_FALSE(g_app.kit_in_charge);
    EXPECT_FALSE(g_app.port_open);
    EXPECT_EQ(g_wt.screen[CMDWIN], nullptr);
    EXPECT_EQ(g_wt.input, nullptr);
    EXPECT_EQ(g_wt.port_label, nullptr);
    EXPECT_EQ(g_wt.mode_label, nullptr);
    EXPECT_EQ(g_wt.clock, nullptr);
    EXPECT_EQ(sounds_, seventy_three);
    EXPECT_EQ(g_written, "");
}

TEST_F(ExitTest, WithMorseOffIsSilent) {
    g_config.morsespeed = 0;
    ::testing::internal::CaptureStdout();
    kbd_push('y'); // the exit question answered
    EXPECT_TRUE(exit_sequence());
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(sounds_.empty());
}

// Text the KAM sent while the exit question was up (taken by the line, not yet by the
// main loop) is shown and logged before the logs close: in normal mode in the command
// window, in host mode in its stream's window.
class ExitWithText : public ExitTest {
protected:
    void expect_logged_at_exit(int n, const std::string& bytes) {
        const std::string log = (lock_dir_ / "exit.log").string();
        ASSERT_TRUE(start_log(n, log));
        line_->feed(bytes);
        ASSERT_TRUE(settle([&] { return Port.rx.count.load() == 2 * bytes.size(); }));
        ::testing::internal::CaptureStdout();
        kbd_push('y'); // the exit question answered
        EXPECT_TRUE(exit_sequence());
        ::testing::internal::GetCapturedStdout();
        std::ifstream in(log, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t words = text.find("last words");
        ASSERT_NE(words, std::string::npos) << text;
        EXPECT_LT(words, text.find("log closed on")) << text;
    }
};

TEST_F(ExitWithText, InNormalModeTheCommandWindowLogsIt) {
    expect_logged_at_exit(CMDWIN, "last words\r");
}

TEST_F(ExitWithText, InHostModeItsStreamWindowLogsIt) {
    host_mode();
    const int b = open_stream_window('1', 'B');
    ASSERT_GT(b, MONWIN);
    expect_logged_at_exit(b, "\xC0" "D1B" "last words\r" "\xC0");
}

// With SOUND off nothing waits for a sound: the N of leaving host mode and the 73 are
// counted, unheard, but the end of the program is over long before they would be.
void exit_with_sound_off() {
    const auto start = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStdout();
    kbd_push('y'); // the exit question answered
    EXPECT_TRUE(exit_sequence());
    ::testing::internal::GetCapturedStdout();
    const uint64_t unheard = speaker_busy_ms();
    speaker_close(); // as the end of the program closes it
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GT(unheard, 2000u); // the 73 alone is 2280 ms
    EXPECT_LT(took, std::chrono::milliseconds(2000));
}

TEST_F(ExitTest, WithSoundOffTheEndWaitsForNoSound) {
    speaker_record(nullptr);
    ASSERT_EQ(speaker_open(SpeakerOutput::off), SpeakerOutput::off);
    exit_with_sound_off();
}

TEST_F(ExitTest, WithSoundOffTheEndOfHostModeWaitsForNoSound) {
    speaker_record(nullptr);
    ASSERT_EQ(speaker_open(SpeakerOutput::off), SpeakerOutput::off);
    host_mode();
    set_analyzer_window(0);
    exit_with_sound_off();
    EXPECT_FALSE(g_link.host_mode);
}

TEST_F(ExitTest, InHostModeTakesTheKamOutOfIt) {
    host_mode();
    set_analyzer_window(0);
    ::testing::internal::CaptureStdout();
    kbd_push('y'); // the exit question answered
    EXPECT_TRUE(exit_sequence());
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(g_link.host_mode);
    // The same frame that ALT-H sends to leave host mode, and nothing after it.
    EXPECT_EQ(g_written, "\xC0Q\xC0");
    EXPECT_EQ(g_wt.screen[MONWIN], nullptr);
}

TEST_F(ExitTest, WithEndHostLeavesTheKamInHostMode) {
    host_mode();
    ASSERT_NE(g_wt.screen[MONWIN], nullptr);
    // This setting keeps the KAM in host mode even though the question is answered with a plain y.
    // The windows are closed all the same.
    g_config.endhost = true;
    ::testing::internal::CaptureStdout();
    kbd_push('y'); // the exit question answered
    EXPECT_TRUE(exit_sequence());
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(g_app.leave_in_host);
    EXPECT_EQ(g_wt.screen[MONWIN], nullptr);
    EXPECT_EQ(g_wt.screen[CMDWIN], nullptr);
    EXPECT_EQ(g_written, "") << "the KAM is told nothing";
}

TEST_F(ExitTest, HAtTheQuestionLeavesTheKamInHostModeAndClosesTheOverlays) {
    host_mode();
    const int b = open_stream_window('1', 'B');
    const int hf0 = open_stream_window('2', '0');
    // A connected stream is what makes the exit beep before its question; the count at the end
    // expects three beeps of 500 Hz.
    set_connected(b, true);
    set_priority_window();
    select_window(hf0);
    open_xmitecho_window();
    // Both overlays must be up before the exit, or finding them gone afterwards would prove
    // nothing.
    ASSERT_TRUE(priority_exists());
    ASSERT_TRUE(xmitecho_exists());
    g_written.clear();
    sounds_.clear();
    kbd_push('h');
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(exit_sequence());
    ::testing::internal::GetCapturedStdout();
    // The test never sets endhost itself, so the h at the question must have done it.
    EXPECT_TRUE(g_config.endhost);
    EXPECT_TRUE(g_app.leave_in_host);
    EXPECT_EQ(g_written, "") << "no FEND 'Q' FEND";
    EXPECT_FALSE(priority_exists());
    EXPECT_FALSE(xmitecho_exists());
    for (int n : {MONWIN, b, hf0}) EXPECT_EQ(g_wt.screen[n], nullptr) << n;
    // Three beeps for the connect before the question.
    EXPECT_EQ(std::count_if(sounds_.begin(), sounds_.end(),
                            [](const SpeakerEvent& e) { return e.freq_hz == 500; }),
              3);
}

TEST_F(ExitTest, NAtTheQuestionStaysWithEverythingInPlace) {
    host_mode();
    const int b = open_stream_window('1', 'B');
    select_window(b);
    set_priority_window();
    select_window(b);
    g_written.clear();
    kbd_push('n');
    // False tells the caller to go on running, so nothing may have been closed or sent by then:
    // the kit, host mode, the stream window and the priority window are all still there.
    EXPECT_FALSE(exit_sequence());
    EXPECT_TRUE(kit_active());
    EXPECT_TRUE(g_link.host_mode);
    EXPECT_FALSE(g_config.endhost);
    EXPECT_EQ(g_wt.current, CMDWIN); // made current before the question
    EXPECT_NE(g_wt.screen[b], nullptr);
    EXPECT_TRUE(priority_exists());
    EXPECT_EQ(g_written, "");
}

TEST_F(ExitTest, OpenQsoLogsRefusedAsHostModeEndsStayWithEverythingInPlace) {
    host_mode();
    const int b = open_stream_window('1', 'B');
    QsoRecord entry;
    entry.field[0] = "W1AW";
    set_qso_entry(b, entry);
    // The filled entry alone is not enough; the open flag on the window is what the exit warns
    // about.
    set_qso_open(b, true);
    g_written.clear();
    // Yes at the first open-logs warning, Enter at the exit question, no when leaving
    // host mode asks again.
    for (int k : {'y', '\r', 'n'}) kbd_push(k);
    EXPECT_FALSE(exit_sequence());
    // An empty keyboard shows that all three questions were asked, each taking one key. The last
    // refusal comes before the closing frame is sent, so the KAM and the program stay in step in
    // host mode.
    EXPECT_FALSE(kbd_hit());
    EXPECT_TRUE(kit_active());
    EXPECT_TRUE(g_link.host_mode);
    EXPECT_FALSE(g_app.leave_in_host);
    EXPECT_NE(g_wt.screen[b], nullptr);
    EXPECT_TRUE(g_wt.w[b].has(wflag::QSO_OPEN));
    EXPECT_EQ(g_written, "") << "the KAM is told nothing";
}

TEST_F(ExitTest, ExitFileMessage) {
    std::filesystem::path file = std::filesystem::temp_directory_path() / "quorrel-app-exit.txt";
    {
        std::ofstream f(file, std::ios::binary);
        f << "bye\r\n";
    }
    // A configured exit file is what brings the message; the normal-mode test without one expects
    // no output at all.
    g_config.exitfile = file.string();
    ::testing::internal::CaptureStdout();
    kbd_push('y'); // the exit question answered
    EXPECT_TRUE(exit_sequence());
    std::string out = ::testing::internal::GetCapturedStdout();
    std::filesystem::remove(file);
    // The bytes went to the capture, not the queue, so the drain wait prints nothing.
    EXPECT_EQ(out, "sending final exit commands to TNC....please wait.\n");
}

} // namespace
