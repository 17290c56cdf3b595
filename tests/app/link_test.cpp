// The main loop and the exit path on a real TNC port: a scripted line in COM1 behind
// the UART model and the driver, the headless kit, the speaker recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/config.h"
#include "display/windows.h"
#include "host/link.h"
#include "host/receive.h"
#include "platform/dos/signals.h"
#include "platform/kit/kit.h"
#include "platform/pc/io.h"
#include "platform/pc/scripted_line.h"
#include "platform/speaker/speaker.h"
#include "serial/driver.h"
#include "serial/tnc.h"
#include "sound/sound.h"

namespace {

// Wait (moving bytes when no interrupt thread runs) until a condition holds, ~5 s at most.
template <class Pred>
bool settle(Pred pred) {
    // The condition is tried before each sleep, so one that already holds costs no wait. Sleeps
    // may run long, which makes 5 s a rough figure.
    for (int i = 0; i < 5000; ++i) {
        // With the interrupt thread off, nothing else in the loop moves bytes between the line and
        // the port.
        if (!pc_running()) pc_service();
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

// Builds a COM1 with a scripted line on it from reset global state. The tests share that state, so
// SetUp and TearDown both clear it.
class PortTest : public ::testing::Test {
protected:
    void SetUp() override {
        lock_dir_ = std::filesystem::temp_directory_path() / "quorrel-app-locks";
        std::filesystem::create_directories(lock_dir_);
        setenv("QUORREL_LOCK_DIR", lock_dir_.c_str(), 1);
        pc_reset();
        // Without the thread, bytes move only when a test calls settle, so the queue counts can be
        // checked exactly.
        pc_set_thread_enabled(false);
        driver_reset();
        g_tnc = TncState{};
        reset_app_state();
        reset_config();
        reset_window_table();
        g_link = LinkState{};
        g_rx = ReceiveState{};
        g_app.idle_sleep = false;
        ASSERT_TRUE(kit_init(Backend::headless));
        kit_set_fast_waits(true);
        speaker_record(&sounds_);
        auto line = std::make_unique<ScriptedLine>();
        // Kept before the move: pc_attach takes ownership of the line, and line_ only lets the
        // test feed it and look at it.
        line_ = line.get();
        pc_attach(0, std::move(line));
    }
    void TearDown() override {
        // sounds_ goes away with the fixture, so the speaker must stop recording into it.
        speaker_record(nullptr);
        while (kbd_hit()) kbd_get();
        kit_end();
        close_comm_port();
        pc_reset();
        driver_reset();
        reset_window_table();
        g_link = LinkState{};
        g_rx = ReceiveState{};
        reset_app_state();
        // The drain tests set LC_ALL, which would otherwise carry over to later tests in this
        // process.
        unsetenv("LC_ALL");
    }
    void open_port() {
        std::string text;
        // Port 1 is the line attached at index 0. A failed ASSERT leaves only this helper, not the
        // test.
        ASSERT_EQ(open_comm_port(1, 9600, text), 0) << text;
    }
    std::vector<SpeakerEvent> one_beep() {
        // Records one beep into a local list, then points the recorder back at sounds_ before that
        // list is gone; the beep itself does not show up in sounds_.
        std::vector<SpeakerEvent> events;
        speaker_record(&events);
        beep();
        speaker_record(&sounds_);
        return events;
    }
    std::filesystem::path lock_dir_;
    ScriptedLine* line_ = nullptr;
    std::vector<SpeakerEvent> sounds_;
};

TEST_F(PortTest, BelInNormalModeBeepsAndWritesNothing) {
    // The expected events come from beep() itself, so this test doesn't repeat its pitch and
    // lengths.
    std::vector<SpeakerEvent> beep_events = one_beep();
    ASSERT_FALSE(beep_events.empty());
    open_port();
    setupwin();
    line_->set_modem(0); // whatever the modem lines are doing
    // The literal is split because B is a hex digit and would be read as part of the escape.
    line_->feed("A\x07" "B");
    // Each received byte counts as 2 in the queue, so three bytes make 6.
    ASSERT_TRUE(settle([] { return Port.rx.count.load() == 6; }));
    for (int i = 0; i < 3; ++i) iowatch_turn();
    EXPECT_EQ(Port.rx.count.load(), 0);
    EXPECT_EQ(sounds_, beep_events);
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
    EXPECT_EQ(screen_row_text(0), std::string(80, ' '));
}

TEST_F(PortTest, OneReceivedEntryPerTurn) {
    open_port();
    setupwin();
    line_->feed("xyz");
    ASSERT_TRUE(settle([] { return Port.rx.count.load() == 6; }));
    iowatch_turn();
    // One turn takes one entry, 2 of the 6, and leaves y and z waiting.
    EXPECT_EQ(Port.rx.count.load(), 4);
    EXPECT_EQ(screen_row_text(0).substr(0, 2), "x ");
}

TEST_F(PortTest, BreakHandlerQueuesCtrlCInEitherMode) {
    open_port();
    for (bool host : {false, true}) {
        g_link.host_mode = host;
        // Bytes sent in the first round stay counted, so the second round measures from here.
        size_t before = line_->sent_count();
        break_handler();
        ASSERT_TRUE(settle([&] { return line_->sent_count() == before + 1; })) << host;
        EXPECT_EQ(line_->sent_text().back(), '\x03') << host;
    }
}

TEST_F(PortTest, BreakHandlerRunsFromTheLoopForEachSignal) {
    open_port();
    signals_install();
    signals_set_break_handler(break_handler);
    std::raise(SIGINT);
    std::raise(SIGINT);
    // Both signals were raised before this single turn, and both must give a Ctrl-C: they are
    // counted, not merged into one.
    iowatch_turn();
    ASSERT_TRUE(settle([&] { return line_->sent_count() == 2; }));
    EXPECT_EQ(line_->sent_text(), "\x03\x03");
    signals_set_break_handler(nullptr);
}

TEST_F(PortTest, DrainWaitFollowsTheQueueToEmpty) {
    setenv("LC_ALL", "C.UTF-8", 1);
    // wait_transmit_drain blocks this thread, so the interrupt thread has to move the bytes.
    pc_set_thread_enabled(true);
    line_->set_modem(modem::DSR | modem::DCD); // the KAM holds the bytes back at first
    open_port();
    ASSERT_TRUE(pc_running());
    for (int i = 0; i < 100; ++i) send_byte(static_cast<uint8_t>('a' + i % 26));
    ASSERT_GT(Port.tx.count.load(), 0);
    // Raises CTS while the main thread is already waiting, so the wait has to see the queue go
    // from held to empty.
    std::thread kam([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        line_->set_modem(modem::CTS | modem::DSR | modem::DCD);
    });
    ::testing::internal::CaptureStdout();
    int result = wait_transmit_drain();
    std::string out = ::testing::internal::GetCapturedStdout();
    // Joined before the first ASSERT that could return, since destroying a running std::thread
    // ends the program.
    kam.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Port.tx.count.load(), 0);
    ASSERT_TRUE(settle([&] { return line_->sent_count() == 100; }));
    std::string empty_bar;
    for (int i = 0; i < 20; ++i) empty_bar += "\u2591";
    EXPECT_EQ(out.rfind("Press ESC to abort and exit program immediately.....\n", 0), 0u) << out;
    // (a CTS warning may come between, as the KAM's line is low or already high)
    std::string bar = "Working....  |" + empty_bar + "|" + std::string(21, '\b');
    size_t at_bar = out.find(bar);
    ASSERT_NE(at_bar, std::string::npos) << out;
    // Then only filled cells, at most twenty.
    std::string rest = out.substr(at_bar + bar.size());
    size_t filled = 0;
    // A filled cell takes three bytes in UTF-8, hence the step of 3; the size check below then
    // shows that nothing but cells was printed.
    for (size_t at = 0; (at = rest.find("\u2593", at)) != std::string::npos; at += 3) ++filled;
    EXPECT_EQ(rest.size(), filled * 3) << rest;
    EXPECT_LE(filled, 20u);
}

struct ModemCase {
    uint8_t lines;
    const char* warning;
};

TEST_F(PortTest, DrainWaitWarnsOfLowModemLinesAndEndsOnEsc) {
    // In the C locale the bar's cells are single CP437 bytes, B0 for an empty one.
    setenv("LC_ALL", "C", 1);
    const ModemCase cases[] = {
        {modem::DSR | modem::DCD,
         "\nWARNING:  CTS IS LOW!\n(This may be the result of normal flow control....)\n"},
        {modem::CTS | modem::DCD, "\nWARNING:  DSR IS LOW!\n"},
        {modem::DCD, "\nWARNING:  CTS *AND* DSR ARE LOW!\n"},
        {modem::CTS | modem::DSR, ""},
    };
    open_port();
    line_->set_accept(0); // the line takes nothing: the bytes stay queued
    for (int i = 0; i < 200; ++i) send_byte('q');
    for (const ModemCase& c : cases) {
        line_->set_modem(c.lines);
        // The mask 0x30 keeps CTS and DSR, the two lines that the warnings are about. The wait
        // lets the port show the new lines before the drain looks at them.
        settle([&] { return (port_read_msr(Port) & 0x30) == (c.lines & 0x30); });
        // ESC is queued beforehand, one for each case, as the line accepts nothing and the wait
        // would not end by itself.
        kbd_push(27);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(wait_transmit_drain(), 1);
        std::string out = ::testing::internal::GetCapturedStdout();
        std::string expected = std::string("Press ESC to abort and exit program immediately.....\n") +
                               c.warning + "Working....  |" + std::string(20, '\xB0') + "|" +
                               std::string(21, '\b');
        // Compares only the beginning, so cells drawn after the bar do not matter.
        EXPECT_EQ(out.substr(0, expected.size()), expected) << static_cast<int>(c.lines);
    }
}

} // namespace
