// The port to the KAM: opening and its error texts, reopening at another speed,
// closing, and send_byte.
#include "serial_fixture.h"
#include "param_names.h"

#include "platform/dos/clock.h"

#include <atomic>
#include <vector>

using namespace serialtest;

namespace {

// Adds nothing to SerialTest but a suite name. The tests drive the one global Port through the
// open, reopen, close and send calls, with a scripted line in a slot standing for the device.
// Slots count from 0 and ports from 1, so attach(0) serves port 1.
class TncTest : public SerialTest {};

TEST_F(TncTest, ErrorTexts) {
    struct {
        int result;
        const char* text;
    } table[] = {
        {-1, "Cannot access device"},
        {-2, "Could not allocate receive queue"},
        {-3, "Could not allocate transmit queue"},
        {-4, "Invalid comm parameter:  baud"},
        {-5, "Invalid channel (COM1-4)"},
    };
    for (auto& row : table) EXPECT_STREQ(port_error_text(row.result), row.text) << row.result;
    // A result of 0 must give an empty string and not a null pointer, which EXPECT_STREQ tells
    // apart.
    EXPECT_STREQ(port_error_text(0), "");
}

// One open that must fail. The text is the general message for the result code, while the reason
// is the detail from port_open_reason(), empty where no device was tried.
struct OpenFailCase {
    int port;
    int32_t speed;
    const char* device; // nullptr: a slot wired with no chip
    int result;
    const char* text;
    const char* reason;
};
class OpenFailTest : public TncTest, public ::testing::WithParamInterface<OpenFailCase> {};

TEST_P(OpenFailTest, OpeningGivesItsText) {
    const OpenFailCase& c = GetParam();
    if (c.device) {
        // Every slot gets the same path, so the case's port number alone decides which check fails
        // first.
        for (auto& d : g_config.com_device) d = c.device;
    } else {
        attach(0, UartChip::none);
    }
    // Filled beforehand so that the comparison below proves a failed open replaces the caller's
    // text.
    std::string text = "stale text";
    EXPECT_EQ(open_comm_port(c.port, c.speed, text), c.result);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(port_open_reason(), c.reason);
    // A failed open must leave nothing half done: the port stays closed and owns no receive queue.
    EXPECT_EQ(Port.open, 0);
    EXPECT_EQ(Port.rx.buffer, nullptr);
}
// Ports 0 and 5 lie just outside 1 to 4 and are refused before the device is looked at, so their
// reason stays empty although the path is bad. The last case has both no chip and speed 0, and its
// -1 instead of -4 shows that the device is checked before the speed.
INSTANTIATE_TEST_SUITE_P(
    Errors, OpenFailTest,
    ::testing::Values(
        OpenFailCase{0, 9600, "/nonexistent/tty", -5, "Invalid channel (COM1-4)", ""},
        OpenFailCase{5, 9600, "/nonexistent/tty", -5, "Invalid channel (COM1-4)", ""},
        OpenFailCase{1, 9600, "/nonexistent/tty", -1, "Cannot access device",
                     "/nonexistent/tty: No such file or directory"},
        OpenFailCase{3, 9600, "/dev/null", -1, "Cannot access device", "/dev/null: not a serial device"},
        OpenFailCase{1, 9600, "", -1, "Cannot access device", "COM1: no device configured"},
        OpenFailCase{1, 9600, nullptr, -1, "Cannot access device", ""},
        OpenFailCase{1, 0, nullptr, -1, "Cannot access device", ""}),
                         testnames::by([](const OpenFailCase& c) {
        // The null test has to come first, since the next one reads the first character of the
        // path.
        std::string device = !c.device ? "no_chip" : *c.device == 0 ? "unset"
                           : std::string(c.device) == "/dev/null" ? "dev_null" : "missing";
        return "COM" + std::to_string(c.port) + "_bps" + std::to_string(c.speed) + "_" + device;
    }));

TEST_F(TncTest, BadSpeedGivesTheBaudTextAndLetsTheDeviceGo) {
    ScriptedLine* line = attach(0);
    (void)line;
    std::string text;
    EXPECT_EQ(open_comm_port(1, 0, text), -4);
    EXPECT_EQ(text, "Invalid comm parameter:  baud");
    EXPECT_NE(pc_line(0), nullptr) << "a line wired beforehand stays";
    // In integer division 115200 / 200000 is 0, so a speed above 115200 has no divisor, and it is
    // refused just as speed 0 is.
    EXPECT_EQ(open_comm_port(1, 200000, text), -4);
}

TEST_F(TncTest, OpenSetsUpTheKamLink) {
    ScriptedLine* line = attach(0);
    std::string text;
    ASSERT_EQ(open_comm_port(1, 9600, text), 0);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(Port.open, 1);
    EXPECT_EQ(Port.flow_mode, 2);
    EXPECT_EQ(Port.status_mode, 1);
    EXPECT_EQ(Port.rx.capacity, 8192);
    EXPECT_EQ(Port.tx.capacity, 8192);
    EXPECT_EQ(Port.fifo_enabled, 1);
    EXPECT_EQ(Port.parity, 'N');
    EXPECT_EQ(Port.data_bits, 8);
    EXPECT_EQ(Port.stop_bits, 1);
    // DTR, RTS and OUT2 are bits 1, 2 and 8 of the modem control register, which add up to 0x0B.
    EXPECT_EQ(reg(0, 4), 0x0B);
    EXPECT_EQ(reg(0, 1), 0x0D);
    EXPECT_EQ(line->format().bps, 9600);
    EXPECT_TRUE(line->dtr());
    EXPECT_TRUE(line->rts());
    EXPECT_EQ(port_open_reason(), "");
    line->feed("cmd:");
    // In status mode a character takes two bytes of the queue, its status and itself, so the four
    // characters of the prompt count as 8.
    ASSERT_TRUE(settle([] { return Port.rx.count.load() == 8; }));
    // port_get returns the status in the high byte and the character in the low byte: 0xB0 and 'c'
    // (0x63) give 0xB063.
    EXPECT_EQ(port_get(Port), 0xB000 | 'c');
}

// The list is static and outlives a test, so whoever uses it clears it first.
std::vector<std::string>& traced() {
    static std::vector<std::string> texts;
    return texts;
}
void record_trace(const std::string& text) { traced().push_back(text); }

TEST_F(TncTest, DebugTraceShowsEveryStep) {
    attach(0);
    traced().clear();
    tnc_set_trace(false, record_trace);
    std::string text;
    ASSERT_EQ(open_comm_port(1, 9600, text), 0);
    EXPECT_TRUE(traced().empty()) << "nothing without -d";
    tnc_set_trace(true, record_trace);
    close_comm_port();
    // Closing took the line out of the slot, so a new one must be attached before the port can
    // open again.
    attach(0);
    ASSERT_EQ(open_comm_port(1, 9600, text), 0);
    std::vector<std::string> expected = {
        "Comm port opened ok....init_clock() next",
        "init_clock() ok.  now raising DTR and RTS",
        "now setting bi-directional hardware flow",
        "now calling set_que_status(ON,&Port)",
        "now returning from open_comm_port()",
    };
    // Comparing the whole vector checks the order of the steps as well as their texts.
    EXPECT_EQ(traced(), expected);
    traced().clear();
    close_comm_port();
    EXPECT_EQ(open_comm_port(7, 9600, text), -5);
    // A failed open traces its error text and none of the steps.
    EXPECT_EQ(traced(), std::vector<std::string>{"Invalid channel (COM1-4)"});
}

TEST_F(TncTest, ABoundSlotIsUsedAsItIs) {
    // No configured path can be opened, so success can only come from the line already bound to
    // slot 1.
    for (auto& d : g_config.com_device) d = "/nonexistent/tty";
    ScriptedLine* line = attach(1);
    std::string text;
    ASSERT_EQ(open_comm_port(2, 1200, text), 0);
    EXPECT_EQ(pc_line(1), line);
    EXPECT_EQ(line->format().bps, 1200);
}

TEST_F(TncTest, SimIsNamedInAnyCase) {
    std::string reason;
    // Both outcomes are accepted, because the simulated KAM may not be available; without it the
    // slot must stay empty and the reason must say why.
    bool bound = pc_bind(0, "SiM", reason);
    if (bound) {
        EXPECT_NE(pc_line(0), nullptr);
        EXPECT_EQ(pc_line(0)->name().substr(0, 3), "sim");
    } else {
        EXPECT_EQ(reason, "sim: the simulated KAM is not available");
        EXPECT_EQ(pc_line(0), nullptr);
    }
}

TEST_F(TncTest, TheSimulatedKamAnswersThroughTheDriver) {
    // With the thread on, bytes move between line and queues while this test only reads the queue.
    pc_set_thread_enabled(true);
    g_config.com_device[0] = "sim";
    std::string text;
    ASSERT_EQ(open_comm_port(1, 9600, text), 0) << port_open_reason();
    ASSERT_NE(pc_line(0), nullptr);
    send_byte('\r');
    std::string got;
    // Each empty read sleeps 1 ms, so the loop gives up after roughly five seconds instead of
    // hanging when no prompt comes.
    for (int i = 0; i < 5000 && got.find("cmd:") == std::string::npos; ++i) {
        int e = port_get(Port);
        if (e == -1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        got.push_back(static_cast<char>(e & 0xFF));
    }
    EXPECT_NE(got.find("cmd:"), std::string::npos) << got;
}

TEST_F(TncTest, ReopenKeepsFlowControlStatusModeAndTheQueue) {
    ScriptedLine* line = attach(0);
    std::string text;
    ASSERT_EQ(open_comm_port(1, 9600, text), 0);
    line->feed("xyz");
    ASSERT_TRUE(settle([] { return Port.rx.count.load() == 6; }));
    // The three unread characters, 6 bytes in the queue, must survive the change of speed.
    EXPECT_EQ(reopen_comm_port(1200, text), 0);
    EXPECT_EQ(line->format().bps, 1200);
    EXPECT_EQ(Port.speed, 1200);
    EXPECT_EQ(Port.flow_mode, 2);
    EXPECT_EQ(Port.status_mode, 1);
    EXPECT_EQ(Port.rx.count.load(), 6);
    EXPECT_EQ(reg(0, 4), 0x0B) << "DTR, RTS and OUT2 back up";
    EXPECT_TRUE(line->rts());
    EXPECT_EQ(drain_data(Port), "xyz");
    line->feed("after");
    // The queue was drained just before, so the 10 bytes are the five new characters alone,
    // received at the new speed.
    ASSERT_TRUE(settle([] { return Port.rx.count.load() == 10; }));
    EXPECT_EQ(drain_data(Port), "after");
}

TEST_F(TncTest, ReopenRefusesASpeedWithoutDivisor) {
    attach(0);
    std::string text;
    ASSERT_EQ(open_comm_port(1, 9600, text), 0);
    EXPECT_EQ(reopen_comm_port(0, text), -4);
    EXPECT_EQ(text, "Invalid comm parameter:  baud");
    // A refused speed must leave the port running at the old one.
    EXPECT_EQ(Port.speed, 9600);
}

TEST_F(TncTest, ReopenWithoutAnOpenPortSaysSo) {
    std::string text;
    EXPECT_EQ(reopen_comm_port(9600, text), -1);
    EXPECT_EQ(text, "Cannot access device");
}

TEST_F(TncTest, CloseFreesTheQueuesAndLetsTheLineGo) {
    ScriptedLine* line = attach(0);
    // Read before the open, so that the end of the test can show that closing puts the interrupt
    // mask back.
    uint8_t mask = inportb(0x21);
    std::string text;
    ASSERT_EQ(open_comm_port(1, 9600, text), 0);
    EXPECT_EQ(getvect(0x0C), port_entry_irq4);
    line->feed("unread");
    ASSERT_TRUE(settle([] { return Port.rx.count.load() == 12; }));
    EXPECT_EQ(close_comm_port(), 0);
    EXPECT_EQ(Port.open, 0);
    EXPECT_EQ(Port.status_mode, 0);
    EXPECT_EQ(Port.rx.buffer, nullptr);
    EXPECT_EQ(Port.tx.buffer, nullptr);
    EXPECT_EQ(Port.rx.count.load(), 0);
    // Reading a closed port must report an empty queue, even though its buffer is gone.
    EXPECT_EQ(port_get(Port), -1);
    EXPECT_EQ(getvect(0x0C), nullptr);
    EXPECT_EQ(inportb(0x21), mask);
    // Closing unbinds even a line that the test wired beforehand, unlike an open refused for its
    // speed, which leaves it in place.
    EXPECT_EQ(pc_line(0), nullptr);
    EXPECT_EQ(close_comm_port(), 0) << "closing twice is harmless";
}

TEST_F(TncTest, ChangingPortsOpensAfresh) {
    attach(0);
    ScriptedLine* com2 = attach(1);
    std::string text;
    ASSERT_EQ(open_comm_port(1, 9600, text), 0);
    ASSERT_EQ(close_comm_port(), 0);
    ASSERT_EQ(open_comm_port(2, 4800, text), 0);
    EXPECT_EQ(Port.channel, 1);
    // COM2 runs on IRQ 3, vector 0x0B, and COM1 on IRQ 4, vector 0x0C; only the open port's vector
    // may hold a handler.
    EXPECT_EQ(getvect(0x0B), port_entry_irq3);
    EXPECT_EQ(getvect(0x0C), nullptr);
    com2->feed("2");
    ASSERT_TRUE(settle([] { return Port.rx.count.load() == 2; }));
    EXPECT_EQ(drain_data(Port), "2");
}

TEST_F(TncTest, SendByteQueuesForTheKam) {
    ScriptedLine* line = attach(0);
    std::string text;
    ASSERT_EQ(open_comm_port(1, 9600, text), 0);
    for (char c : std::string("intface host\r")) EXPECT_EQ(send_byte(static_cast<uint8_t>(c)), 0);
    ASSERT_TRUE(settle([&] { return line->sent_count() == 13; }));
    EXPECT_EQ(line->sent_text(), "intface host\r");
}

TEST_F(TncTest, SendByteWithoutAPortReturnsAtOnce) {
    // No port is open, so waiting for room in the queue could never end; the byte is dropped and 0
    // returned.
    EXPECT_EQ(send_byte(0x03), 0);
    EXPECT_EQ(Port.tx.count.load(), 0);
}

TEST_F(TncTest, SendByteWaitsWhileTheKamHoldsCtsLow) {
    pc_set_thread_enabled(true);
    ScriptedLine* line = attach(0);
    // CTS is left out, so the driver may queue bytes but not send them.
    line->set_modem(modem::DSR | modem::DCD);
    std::string text;
    ASSERT_EQ(open_comm_port(1, 9600, text), 0);
    ASSERT_TRUE(pc_running());
    std::string sent;
    // 8191 bytes, one less than the capacity of 8192, fit without waiting. One more here would
    // block the test's own thread, so the next byte is sent from another.
    for (int i = 0; i < 8191; ++i) {
        uint8_t b = static_cast<uint8_t>('a' + i % 26);
        sent.push_back(static_cast<char>(b));
        send_byte(b);
    }
    EXPECT_EQ(Port.tx.count.load(), 8191);
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        send_byte('!');
        done = true;
    });
    // Gives the waiter time to reach the full queue; without the pause, done could be false merely
    // because the thread had not started.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(done.load()) << "the queue is full and CTS is low";
    EXPECT_EQ(line->sent_count(), 0u);
    // CTS must come up before the join, or the waiter would never finish.
    line->set_modem(modem::CTS | modem::DSR | modem::DCD);
    waiter.join();
    sent.push_back('!');
    ASSERT_TRUE(settle([&] { return line->sent_count() == sent.size(); }));
    EXPECT_EQ(line->sent_text(), sent);
}

// CTS low with bytes waiting is told only once it has lasted past TNC_CTS_HELD_MS, and
// no longer once CTS is back and the bytes went; CTS low with nothing to send, or
// bytes held only a moment, are not.
TEST_F(TncTest, CtsHoldingBytesBackForSecondsIsTold) {
    ScriptedLine* line = attach(0);
    line->set_modem(modem::DSR | modem::DCD);
    std::string text;
    ASSERT_EQ(open_comm_port(1, 9600, text), 0);
    // Waits until the driver sees CTS low, bit 0x10 of the modem status register, so that the
    // checks below do not run on the old state.
    settle([] { return (port_read_msr(Port) & 0x10) == 0; });
    EXPECT_FALSE(tnc_watch_cts());
    clock_skip_ms(TNC_CTS_HELD_MS + 500);
    EXPECT_FALSE(tnc_watch_cts()) << "CTS low with nothing waiting";
    EXPECT_FALSE(tnc_cts_held());

    for (char c : std::string("held")) send_byte(static_cast<uint8_t>(c));
    // The holding time can only be measured once the driver has noted that bytes are held, so the
    // clock must not be skipped before this.
    ASSERT_TRUE(settle([] { return Port.cts_held.load() != 0; }));
    EXPECT_FALSE(tnc_watch_cts());
    clock_skip_ms(TNC_CTS_HELD_MS / 2);
    EXPECT_FALSE(tnc_watch_cts()) << "held only a moment";
    // Together with the first half this comes to TNC_CTS_HELD_MS + 100, just past the limit.
    clock_skip_ms(TNC_CTS_HELD_MS / 2 + 100);
    EXPECT_TRUE(tnc_watch_cts());
    EXPECT_TRUE(tnc_cts_held());
    // tnc_watch_cts() reports a change and tnc_cts_held() the state, so a second call with nothing
    // new returns false.
    EXPECT_FALSE(tnc_watch_cts()) << "told once";

    line->set_modem(modem::CTS | modem::DSR | modem::DCD);
    ASSERT_TRUE(settle([&] {
        // Reading the modem status on each try lets the driver notice that CTS is back and send
        // the held bytes.
        port_read_msr(Port);
        return line->sent_text() == "held";
    }));
    // The end of the hold is a change too, so it is also reported once.
    EXPECT_TRUE(tnc_watch_cts());
    EXPECT_FALSE(tnc_cts_held());
}

TEST_F(TncTest, TheInterruptThreadMovesBytesByItself) {
    pc_set_thread_enabled(true);
    ScriptedLine* line = attach(0);
    std::string text;
    ASSERT_EQ(open_comm_port(1, 9600, text), 0);
    ASSERT_TRUE(pc_running());
    line->feed("cmd:");
    std::string got;
    // Polls without settle(), since the thread alone has to bring the bytes in.
    for (int i = 0; i < 5000 && got.size() < 4; ++i) {
        int e = port_get(Port);
        if (e == -1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        EXPECT_EQ(e >> 8, 0xB0);
        got.push_back(static_cast<char>(e & 0xFF));
    }
    EXPECT_EQ(got, "cmd:");
    send_byte('k');
    for (int i = 0; i < 5000 && line->sent_count() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(line->sent_text(), "k");
}

} // namespace
