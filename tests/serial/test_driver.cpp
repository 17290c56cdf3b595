// The interrupt-driven driver on scripted lines: detection, queues, flow control,
// status bytes, the interrupt slots and the register operations.
#include "serial_fixture.h"
#include "param_names.h"
#include "platform/dos/clock.h"
#include "platform/dos/events.h"

#include <atomic>

using namespace serialtest;

namespace {

class DriverTest : public SerialTest {
protected:
    PortRecord other; // a second record, for two ports at once

    void TearDown() override {
        if (other.open) port_close(other);
        SerialTest::TearDown();
    }

    // Port open on COM1 at 9600 N81 with the TNC's queues.
    ScriptedLine* open_com1(UartChip chip = UartChip::u16550a) {
        ScriptedLine* line = attach(0, chip);
        EXPECT_EQ(port_open(0, 9600, 'N', 8, 1, TNC_QUEUE_SIZE, TNC_QUEUE_SIZE, Port), 0);
        return line;
    }

    // A flood of letters from `first` on the line, 64 bytes every 5.5 ms (115200 bps in
    // the writes of a USB adapter), from 20 ms on, with the interrupt thread running.
    static std::string start_flood(ScriptedLine* line, size_t size, char first) {
        std::string flood;
        for (size_t i = 0; i < size; ++i) flood.push_back(static_cast<char>(first + i % 26));
        for (size_t at = 0; at < flood.size(); at += 64)
            line->feed_at_ms(20 + at * 55 / 640, flood.substr(at, 64));
        pc_set_thread_enabled(true);
        pc_start();
        return flood;
    }
};

struct DetectCase {
    UartChip chip;
    int result;
    uint16_t type;
    uint16_t fifo;
    uint16_t trigger;
};
class DetectTest : public DriverTest, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(DetectTest, OpenFindsTheChip) {
    const DetectCase& c = GetParam();
    attach(0, c.chip);
    EXPECT_EQ(port_open(0, 9600, 'N', 8, 1, 8192, 8192, Port), c.result);
    EXPECT_EQ(Port.uart_type, c.type);
    EXPECT_EQ(Port.fifo_enabled, c.fifo);
    EXPECT_EQ(Port.fifo_trigger, c.trigger);
    EXPECT_EQ(Port.open, c.result == 0 ? 1 : 0);
    if (c.result != 0) {
        EXPECT_EQ(Port.rx.buffer, nullptr) << "nothing allocated";
    }
}
INSTANTIATE_TEST_SUITE_P(Chips, DetectTest,
                         ::testing::Values(DetectCase{UartChip::none, -1, 0, 0, 0},
                                           DetectCase{UartChip::u8250, 0, 1, 0, 0},
                                           DetectCase{UartChip::u16450, 0, 2, 0, 0},
                                           DetectCase{UartChip::u16550a, 0, 3, 1, 8}),
                         testnames::by([](const DetectCase& c) { return chip_name(c.chip); }));

TEST_F(DriverTest, OpenSetsLineMarksAndInterrupts) {
    ScriptedLine* line = open_com1();
    EXPECT_EQ(Port.high_water, 7373);
    EXPECT_EQ(Port.low_water, 819);
    EXPECT_EQ(Port.match_char, -1);
    EXPECT_EQ(Port.ticks_per_second, 91);
    EXPECT_EQ(Port.flow_mode, 0);
    EXPECT_EQ(Port.status_mode, 0);
    EXPECT_EQ(reg(0, 1), 0x0D);              // IER: data, line status, modem status
    EXPECT_EQ(reg(0, 4), 0x0B);              // MCR: DTR, RTS, OUT2
    EXPECT_EQ(inportb(0x21) & 0x10, 0x00);   // IRQ 4 unmasked
    EXPECT_EQ(getvect(0x0C), port_entry_irq4);
    EXPECT_EQ(g_driver_slots.irq4, &Port);
    EXPECT_EQ(line->format().bps, 9600);
    EXPECT_EQ(line->format().parity, 'N');
    EXPECT_TRUE(line->dtr());
    EXPECT_TRUE(line->rts());
}

TEST_F(DriverTest, OddCapacitiesAreMadeEven) {
    attach(0);
    ASSERT_EQ(port_open(0, 9600, 'N', 8, 1, 101, 33, Port), 0);
    EXPECT_EQ(Port.rx.capacity, 102);
    EXPECT_EQ(Port.tx.capacity, 34);
}

struct OpenErrorCase {
    int channel;
    int32_t speed;
    char parity;
    unsigned rx, tx;
    int result;
};
class OpenErrorTest : public DriverTest, public ::testing::WithParamInterface<OpenErrorCase> {};

TEST_P(OpenErrorTest, OpenRefuses) {
    const OpenErrorCase& c = GetParam();
    attach(0);
    uint8_t mask = inportb(0x21);
    EXPECT_EQ(port_open(c.channel, c.speed, c.parity, 8, 1, c.rx, c.tx, Port), c.result);
    EXPECT_EQ(Port.open, 0);
    EXPECT_EQ(Port.rx.buffer, nullptr);
    EXPECT_EQ(Port.tx.buffer, nullptr);
    EXPECT_EQ(inportb(0x21), mask) << "8259 mask put back";
    EXPECT_EQ(getvect(0x0C), nullptr) << "vector put back";
}
INSTANTIATE_TEST_SUITE_P(Errors, OpenErrorTest,
                         ::testing::Values(OpenErrorCase{-1, 9600, 'N', 8192, 8192, -5},
                                           OpenErrorCase{4, 9600, 'N', 8192, 8192, -5},
                                           OpenErrorCase{0, 9600, 'X', 8192, 8192, -4},
                                           OpenErrorCase{0, 0, 'N', 8192, 8192, -4},
                                           OpenErrorCase{0, 230400, 'N', 8192, 8192, -4},
                                           OpenErrorCase{0, 9600, 'N', 70000, 8192, -2},
                                           OpenErrorCase{0, 9600, 'N', 8192, 70000, -3}),
                         testnames::by([](const OpenErrorCase& c) {
                             return "channel" + testnames::number(c.channel) + "_bps" + std::to_string(c.speed) +
                                    "_" + c.parity + "_rx" + std::to_string(c.rx) + "_tx" + std::to_string(c.tx);
                         }));

struct LineCase {
    int32_t speed;
    char parity;
    int data, stop;
    int result;
    uint8_t lcr;
};
class SetLineTest : public DriverTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(SetLineTest, ParityDataStopBits) {
    const LineCase& c = GetParam();
    ScriptedLine* line = open_com1();
    int before = line->format_changes();
    EXPECT_EQ(port_set_line(c.speed, c.parity, c.data, c.stop, Port), c.result);
    if (c.result == 0) {
        EXPECT_EQ(reg(0, 3), c.lcr);
        EXPECT_EQ(line->format().bps, 115200 / (115200 / c.speed));
    } else {
        EXPECT_EQ(line->format_changes(), before) << "nothing written on an error";
        EXPECT_EQ(reg(0, 3), 0x03);
    }
}
INSTANTIATE_TEST_SUITE_P(Lines, SetLineTest,
                         ::testing::Values(LineCase{9600, 'N', 8, 1, 0, 0x03},
                                           LineCase{1200, 'e', 7, 1, 0, 0x1A},
                                           LineCase{300, 'O', 5, 2, 0, 0x0C},
                                           LineCase{19200, 'm', 6, 1, 0, 0x29},
                                           LineCase{2400, 'S', 8, 2, 0, 0x3F},
                                           LineCase{9600, 'Q', 8, 1, -1, 0},
                                           LineCase{9600, 'N', 9, 1, -2, 0},
                                           LineCase{9600, 'N', 4, 1, -2, 0},
                                           LineCase{9600, 'N', 8, 3, -3, 0},
                                           LineCase{-5, 'N', 8, 1, -4, 0}),
                         testnames::by([](const LineCase& c) {
                             return "bps" + testnames::number(c.speed) + "_" + testnames::word(std::string(1, c.parity)) +
                                    std::to_string(c.data) + std::to_string(c.stop);
                         }));

TEST_F(DriverTest, ReceivesInOrderWithStatusBytes) {
    ScriptedLine* line = open_com1();
    set_que_status(true, Port);
    line->feed("KAM ready\r");
    ASSERT_TRUE(settle([] { return Port.rx.count.load() == 20; }));
    std::string got;
    for (int e; (e = port_get(Port)) != -1;) {
        EXPECT_EQ(e >> 8, 0xB0) << "DCD, DSR and CTS high, no errors";
        got.push_back(static_cast<char>(e & 0xFF));
    }
    EXPECT_EQ(got, "KAM ready\r");
    EXPECT_EQ(Port.rx.total.load(), 20u);
    EXPECT_GT(g_driver_stats.interrupts, 0u);
}

// Blocks stored and taken around a small receive queue, the queue's end falling at
// every place in them: every byte comes out once, in order, with and without status
// bytes.
TEST_F(DriverTest, BlocksPassTheEndOfTheQueueWhole) {
    for (bool status : {false, true}) {
        SCOPED_TRACE(status ? "with status bytes" : "data only");
        ScriptedLine* line = attach(0, UartChip::u16550a);
        ASSERT_EQ(port_open(0, 9600, 'N', 8, 1, 61, 64, Port), 0);
        // One byte taken before the mode is set leaves the queue's indices odd, so that
        // status-byte pairs come to lie across the ring's end too.
        line->feed("!");
        ASSERT_TRUE(settle([&] { return Port.rx.count.load() == 1; }));
        ASSERT_EQ(port_get(Port), '!');
        set_que_status(status, Port);
        const unsigned entry = status ? 2 : 1;
        std::string sent, got;
        for (int round = 0; round < 40; ++round) {
            std::string block;
            for (int i = 0; i < 5 + round % 19; ++i) block.push_back(static_cast<char>('a' + (round + i) % 26));
            sent += block;
            line->feed(block);
            ASSERT_TRUE(settle([&] { return Port.rx.count.load() == block.size() * entry; }));
            // Now and then one entry with its status byte, which must still be paired
            // with its character.
            if (status && round % 3 == 0) {
                const int e = port_get(Port);
                ASSERT_NE(e, -1);
                EXPECT_EQ(e >> 8, 0xB0) << "round " << round;
                got.push_back(static_cast<char>(e & 0xFF));
            }
            // Taken in pieces that seldom end where the blocks do.
            uint8_t piece[7];
            for (int n; (n = port_get_data(Port, piece, 1 + round % 7)) > 0;)
                got.append(reinterpret_cast<const char*>(piece), static_cast<size_t>(n));
        }
        EXPECT_EQ(got, sent);
        EXPECT_EQ(Port.rx.overflow.load(), 0);
        port_close(Port);
    }
}

TEST_F(DriverTest, BytesStoredBeforeStatusModeKeepStep) {
    // The KAM may speak between the opening and the switch to status-byte mode.
    ScriptedLine* line = open_com1();
    line->feed("cmd:");
    ASSERT_TRUE(settle([] { return Port.rx.count.load() == 4; }));
    set_que_status(true, Port);
    line->feed("ok");
    ASSERT_TRUE(settle([] { return Port.rx.count.load() == 12; }));
    std::string got;
    for (int e; (e = port_get(Port)) != -1;) {
        EXPECT_EQ(e >> 8, 0xB0);
        got.push_back(static_cast<char>(e & 0xFF));
    }
    EXPECT_EQ(got, "cmd:ok");
}

TEST_F(DriverTest, ReceivesOnEveryChip) {
    for (UartChip chip : {UartChip::u8250, UartChip::u16450, UartChip::u16550a}) {
        driver_reset();
        ScriptedLine* line = open_com1(chip);
        line->feed("0123456789abcdefXYZ");
        ASSERT_TRUE(settle([] { return Port.rx.count.load() == 19; }));
        EXPECT_EQ(drain_data(Port), "0123456789abcdefXYZ");
        port_close(Port);
    }
}

struct StatusCase {
    uint8_t lines;
    uint8_t error;
    int high;
    uint16_t parity, framing, overrun, breaks;
};
class StatusByteTest : public DriverTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusByteTest, LineErrorAndModemLinesInTheHighByte) {
    const StatusCase& c = GetParam();
    ScriptedLine* line = open_com1();
    set_que_status(true, Port);
    line->set_modem(c.lines);
    line->feed_char('A', c.error);
    ASSERT_TRUE(settle([] { return Port.rx.count.load() == 2; }));
    EXPECT_EQ(port_get(Port), (c.high << 8) | 'A');
    EXPECT_EQ(Port.parity_errors, c.parity);
    EXPECT_EQ(Port.framing_errors, c.framing);
    EXPECT_EQ(Port.overrun_errors, c.overrun);
    EXPECT_EQ(Port.breaks, c.breaks);
}
INSTANTIATE_TEST_SUITE_P(
    Errors, StatusByteTest,
    ::testing::Values(StatusCase{modem::CTS | modem::DSR, lsr_err::FRAMING, 0x34, 0, 1, 0, 0},
                      StatusCase{modem::CTS | modem::DSR, lsr_err::PARITY, 0x32, 1, 0, 0, 0},
                      StatusCase{modem::DCD, lsr_err::OVERRUN, 0x81, 0, 0, 1, 0},
                      StatusCase{modem::RI, lsr_err::BREAK, 0x48, 0, 0, 0, 1},
                      StatusCase{0x00, 0, 0x00, 0, 0, 0, 0}),
                         testnames::by([](const StatusCase& c) {
        return "lines" + testnames::hex(c.lines) + "_error" + testnames::hex(c.error);
    }));

TEST_F(DriverTest, EntryFFFFIsNotTheEmptyQueue) {
    ScriptedLine* line = open_com1();
    set_que_status(true, Port);
    line->set_modem(0xF0);
    line->feed_char(0xFF, lsr_err::OVERRUN | lsr_err::PARITY | lsr_err::FRAMING | lsr_err::BREAK);
    ASSERT_TRUE(settle([] { return Port.rx.count.load() == 2; }));
    EXPECT_EQ(port_get(Port), 0xFFFF);
    EXPECT_EQ(port_get(Port), -1);
}

TEST_F(DriverTest, RtsFollowsTheWaterMarksInMode2) {
    ScriptedLine* line = open_com1();
    Port.flow_mode = 2;
    // 7373 bytes waiting and RTS is still up: the drop comes with the next character.
    line->feed(std::string(7373, 'w'));
    ASSERT_TRUE(settle([] { return Port.rx.count.load() == 7373; }));
    EXPECT_TRUE(line->rts());
    line->feed("x");
    ASSERT_TRUE(settle([&] { return !line->rts(); }));
    EXPECT_EQ(Port.rx.count.load(), 7374) << "the character that found 7373 waiting is stored";
    EXPECT_EQ(Port.rts_raised.load(), 0);
    EXPECT_EQ(reg(0, 4) & 0x02, 0x00);
    line->feed("yz");
    pc_service();
    EXPECT_EQ(line->input_waiting(), 2u) << "with RTS down nothing more is taken in";
    // Reading down: RTS comes back when 819 or fewer bytes are left.
    while (Port.rx.count.load() > 820) port_get(Port);
    EXPECT_FALSE(line->rts());
    port_get(Port);
    EXPECT_EQ(Port.rx.count.load(), 819);
    EXPECT_TRUE(line->rts());
    EXPECT_EQ(Port.rts_raised.load(), 1);
    ASSERT_TRUE(settle([] { return Port.rx.count.load() == 821; }));
    EXPECT_EQ(Port.rx.overflow.load(), 0);
}

// A 16550A hands the handler what the line holds in one block; a character with a line
// error inside it still comes with its own status byte and is counted, and the bytes
// around it keep theirs and their order.
TEST_F(DriverTest, ALineErrorInsideABlockKeepsItsStatus) {
    ScriptedLine* line = open_com1();
    set_que_status(true, Port);
    line->set_modem(modem::CTS | modem::DSR);
    line->feed("abc");
    line->feed_char('X', lsr_err::FRAMING);
    line->feed("def");
    line->feed_char('Y', lsr_err::PARITY);
    line->feed(std::string(300, 'g'));
    const uint32_t before = g_driver_stats.interrupts;
    ASSERT_TRUE(settle([] { return Port.rx.count.load() == 2 * 308; }));
    std::string data, status;
    for (int e; (e = port_get(Port)) != -1;) {
        data.push_back(static_cast<char>(e & 0xFF));
        status.push_back(static_cast<char>(e >> 8));
    }
    EXPECT_EQ(data, "abcXdefY" + std::string(300, 'g'));
    const std::string want = std::string(3, '\x30') + "\x34" + std::string(3, '\x30') + "\x32" +
                             std::string(300, '\x30');
    EXPECT_EQ(status, want);
    EXPECT_EQ(Port.framing_errors, 1);
    EXPECT_EQ(Port.parity_errors, 1);
    EXPECT_EQ(Port.rx.total.load(), 2u * 308);
    EXPECT_LT(g_driver_stats.interrupts - before, 10u) << "taken in blocks, not 16 bytes an interrupt";
}

// In a block RTS drops with the character that finds the high water mark reached, as
// byte by byte, and nothing after it is taken from the line.
TEST_F(DriverTest, RtsDropsInsideABlockAtTheHighWaterMark) {
    ScriptedLine* line = open_com1();
    set_que_status(true, Port);
    Port.flow_mode = 2;
    line->feed(std::string(4000, 'w'));
    ASSERT_TRUE(settle([&] { return !line->rts(); }));
    pc_service();
    // Character 3687 finds 7372 bytes waiting and leaves RTS up; character 3688 finds
    // 7374 and drops it, stored with its status byte.
    EXPECT_EQ(Port.rx.count.load(), 2 * 3688);
    EXPECT_EQ(line->input_waiting(), 4000u - 3688);
    EXPECT_EQ(Port.rx.overflow.load(), 0);
    EXPECT_EQ(reg(0, 4) & 0x02, 0x00);
}

// A flood at line speed is handed over to the thread that takes it when it is due (the
// main loop's idle wait, here the test's) instead of waking the interrupt thread too;
// every byte arrives in order, the hand-over ends with the flood, and the interrupt
// thread takes what comes after by itself again.
TEST_F(DriverTest, AFloodIsHandedOverAndTakenBack) {
    ScriptedLine* line = open_com1();
    const std::string flood = start_flood(line, 9000, 'a');
    std::string got;
    bool handed_over = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((got.size() < flood.size() || pc_take_due_ms() >= 0) &&
           std::chrono::steady_clock::now() < give_up) {
        const int due = pc_take_due_ms();
        if (due >= 0) handed_over = true;
        if (due == 0) pc_take_now();
        got += drain_data(Port);
        event_main_wait_revents(2, -1);
    }
    EXPECT_TRUE(handed_over) << "the flood was never handed over";
    EXPECT_EQ(got, flood);
    EXPECT_EQ(pc_take_due_ms(), -1) << "the hand-over ends with the flood";
    line->feed("late");
    EXPECT_TRUE(settle([] { return Port.rx.count.load() == 4; })) << "the interrupt thread takes it";
    pc_set_thread_enabled(false);
}

// A wait that is not the main loop's idle wait (a dialog's key wait, a plain sleep)
// takes no flood: one handed over is given back at once, and while the main thread
// waits so, none is handed over; the interrupt thread takes every byte in order.
TEST_F(DriverTest, AWaitElsewhereGivesTheFloodBack) {
    ScriptedLine* line = open_com1();
    const std::string flood = start_flood(line, 6000, 'A');
    std::string got;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pc_take_due_ms() < 0 && std::chrono::steady_clock::now() < give_up) {
        got += drain_data(Port);
        event_main_wait_revents(2, -1);
    }
    ASSERT_GE(pc_take_due_ms(), 0) << "the flood was never handed over";
    event_wait(1); // a dialog's wait
    EXPECT_EQ(pc_take_due_ms(), -1) << "a wait elsewhere leaves the flood with the main loop";
    bool handed_again = false;
    while (got.size() < flood.size() && std::chrono::steady_clock::now() < give_up) {
        got += drain_data(Port);
        sleep_ms(2);
        if (pc_take_due_ms() >= 0) handed_again = true;
    }
    got += drain_data(Port);
    EXPECT_FALSE(handed_again) << "handed over while the main thread waited elsewhere";
    EXPECT_EQ(got, flood);
    pc_set_thread_enabled(false);
}

TEST_F(DriverTest, FullReceiveQueueDropsAndCounts) {
    ScriptedLine* line = attach(0);
    ASSERT_EQ(port_open(0, 9600, 'N', 8, 1, 8, 8, Port), 0);
    line->feed("0123456789");
    ASSERT_TRUE(settle([&] { return line->input_waiting() == 0 && Port.rx.overflow == 2; }));
    EXPECT_EQ(drain_data(Port), "01234567");
    EXPECT_EQ(Port.rx.total.load(), 8u);
}

TEST_F(DriverTest, TransmitQueueTakes8191ThenRefuses) {
    open_com1();
    for (int i = 0; i < 8191; ++i) ASSERT_EQ(port_put(static_cast<uint8_t>(i), Port), 0) << i;
    EXPECT_EQ(port_put(0x42, Port), -1);
    EXPECT_EQ(Port.tx.count.load(), 8191);
    EXPECT_EQ(Port.tx.overflow.load(), 1);
}

TEST_F(DriverTest, TransmitsEverythingInOrder) {
    for (UartChip chip : {UartChip::u8250, UartChip::u16550a}) {
        driver_reset();
        ScriptedLine* line = open_com1(chip);
        std::string text;
        for (int i = 0; i < 300; ++i) text.push_back(static_cast<char>('a' + i % 26));
        for (char c : text) ASSERT_EQ(port_put(static_cast<uint8_t>(c), Port), 0);
        EXPECT_EQ(Port.tx.active.load(), 1);
        ASSERT_TRUE(settle([&] { return line->sent_count() == text.size(); }));
        EXPECT_EQ(line->sent_text(), text);
        EXPECT_EQ(Port.tx.count.load(), 0);
        EXPECT_EQ(Port.tx.active.load(), 0);
        EXPECT_EQ(Port.tx.total.load(), 300u);
        EXPECT_EQ(reg(0, 1) & 0x02, 0x00) << "transmit interrupt off when the queue is empty";
        port_close(Port);
    }
}

TEST_F(DriverTest, CtsLowHoldsTransmissionAndItsRiseRestartsIt) {
    ScriptedLine* line = open_com1();
    Port.flow_mode = 2;
    line->set_modem(modem::DSR | modem::DCD);
    pc_service();
    for (char c : std::string("held")) port_put(static_cast<uint8_t>(c), Port);
    pc_service();
    EXPECT_EQ(line->sent_count(), 0u);
    EXPECT_EQ(Port.tx.count.load(), 4);
    EXPECT_EQ(Port.cts_held.load(), 1);
    line->set_modem(modem::CTS | modem::DSR | modem::DCD);
    ASSERT_TRUE(settle([&] { return line->sent_count() == 4; }));
    EXPECT_EQ(line->sent_text(), "held");
}

// Bytes put into the transmit queue are taken back from its end only while none of
// them has left and nothing came after them; across the end of the ring too.
TEST_F(DriverTest, TakingBackQueuedBytesOnlyWhileNoneHasLeft) {
    ScriptedLine* line = open_com1();
    Port.flow_mode = 2;
    // Through most of the ring first, so that the bytes taken back straddle its end.
    for (int i = 0; i < 8000; ++i) port_put('x', Port);
    ASSERT_TRUE(settle([&] { return Port.tx.count.load() == 0 && line->sent_count() == 8000; }));
    line->set_modem(modem::DSR | modem::DCD); // CTS low: nothing leaves from now on
    pc_service();
    const uint32_t a = port_tx_mark(Port);
    for (char c : std::string("kept")) port_put(static_cast<uint8_t>(c), Port);
    const uint32_t b = port_tx_mark(Port);
    for (int i = 0; i < 300; ++i) port_put('t', Port);
    const uint32_t c = port_tx_mark(Port);
    EXPECT_EQ(c - a, 304u);
    EXPECT_FALSE(port_take_back(Port, a, b)) << "bytes were put after them";
    EXPECT_TRUE(port_take_back(Port, b, c));
    EXPECT_EQ(Port.tx.count.load(), 4);
    EXPECT_EQ(port_tx_mark(Port), b);
    port_put('!', Port);
    line->set_modem(modem::CTS | modem::DSR | modem::DCD);
    ASSERT_TRUE(settle([&] { return line->sent_count() == 8005; }));
    EXPECT_EQ(line->sent_text().substr(8000), "kept!");
    // Once a byte has left, nothing is taken back.
    const uint32_t d = port_tx_mark(Port);
    port_put('z', Port);
    ASSERT_TRUE(settle([&] { return line->sent_count() == 8006; }));
    EXPECT_FALSE(port_take_back(Port, d, port_tx_mark(Port)));
}

TEST_F(DriverTest, CtsRiseSeenOnlyByTheStatusByteStillRestarts) {
    ScriptedLine* line = open_com1();
    Port.flow_mode = 2;
    set_que_status(true, Port);
    line->set_modem(modem::DSR | modem::DCD);
    pc_service();
    for (char c : std::string("go")) port_put(static_cast<uint8_t>(c), Port);
    pc_service();
    ASSERT_EQ(Port.cts_held.load(), 1);
    // A character and the CTS rise together: the receive pass comes first and its
    // MSR read for the status byte takes the CTS change away from the modem pass.
    uint32_t interrupts = g_driver_stats.interrupts;
    line->set_modem(modem::CTS | modem::DSR | modem::DCD);
    line->feed("r");
    ASSERT_TRUE(settle([&] { return line->sent_count() == 2; }));
    EXPECT_EQ(line->sent_text(), "go");
    EXPECT_EQ(port_get(Port), 0xB0 << 8 | 'r');
    EXPECT_GT(g_driver_stats.interrupts, interrupts);
}

TEST_F(DriverTest, CtsRiseSeenByTheMainLoopsMsrReadRestarts) {
    ScriptedLine* line = open_com1();
    Port.flow_mode = 2;
    line->set_modem(modem::DSR | modem::DCD);
    pc_service();
    port_put('m', Port);
    pc_service();
    ASSERT_EQ(Port.cts_held.load(), 1);
    // The line changes and the main loop reads MSR before any interrupt ran.
    line->set_modem(modem::CTS | modem::DSR | modem::DCD);
    {
        const InterruptLock held;
        outportb(0x21, inportb(0x21) | 0x10); // keep IRQ 4 out for the moment
    }
    pc_service();
    EXPECT_EQ(port_read_msr(Port) & 0x11, 0x11);
    outportb(0x21, inportb(0x21) & 0xEF);
    ASSERT_TRUE(settle([&] { return line->sent_count() == 1; }));
    EXPECT_EQ(line->sent_text(), "m");
}

TEST_F(DriverTest, FlowMode1RaisesRtsToSend) {
    ScriptedLine* line = open_com1();
    Port.flow_mode = 1;
    port_set_mcr(Bits::clear, 0x02, Port);
    line->set_modem(modem::DSR);
    pc_service();
    EXPECT_FALSE(line->rts());
    port_put('a', Port);
    pc_service();
    EXPECT_EQ(Port.rts_raised.load(), 1);
    EXPECT_TRUE(line->rts());
    EXPECT_EQ(line->sent_count(), 0u) << "CTS still low";
    line->set_modem(modem::CTS | modem::DSR);
    ASSERT_TRUE(settle([&] { return line->sent_count() == 1; }));
}

TEST_F(DriverTest, XonXoffFromThePeer) {
    ScriptedLine* line = open_com1();
    Port.xonxoff = 1;
    line->feed("\x13");
    ASSERT_TRUE(settle([] { return Port.xoff_received.load() == 1; }));
    for (char c : std::string("abc")) port_put(static_cast<uint8_t>(c), Port);
    pc_service();
    EXPECT_EQ(line->sent_count(), 0u);
    line->feed("\x11");
    ASSERT_TRUE(settle([&] { return line->sent_count() == 3; }));
    EXPECT_EQ(line->sent_text(), "abc");
    EXPECT_EQ(drain_data(Port), "\x13") << "XOFF is stored, the XON that resumed is not";
}

TEST_F(DriverTest, XoffSentAtHighWaterAndXonAtLowWater) {
    ScriptedLine* line = nullptr;
    line = attach(0);
    ASSERT_EQ(port_open(0, 9600, 'N', 8, 1, 100, 100, Port), 0);
    Port.xonxoff = 1;
    line->feed(std::string(92, 'd'));
    ASSERT_TRUE(settle([] { return Port.rx.count.load() == 92; }));
    EXPECT_EQ(line->sent_text(), "\x13");
    EXPECT_EQ(Port.xoff_sent.load(), 1);
    while (Port.rx.count.load() > 10) port_get(Port);
    EXPECT_EQ(line->sent_text(), "\x13\x11");
    EXPECT_EQ(Port.xoff_sent.load(), 0);
}

TEST_F(DriverTest, MatchCharacterIsCounted) {
    ScriptedLine* line = open_com1();
    Port.match_char = '\r';
    line->feed("a\rb\r\r");
    ASSERT_TRUE(settle([] { return Port.rx.count.load() == 5; }));
    EXPECT_EQ(Port.match_count, 3);
}

TEST_F(DriverTest, DsrGatingDropsAndRestoresReceiveInterrupts) {
    ScriptedLine* line = open_com1();
    Port.dsr_gating = 1;
    line->set_modem(modem::CTS | modem::DCD);
    ASSERT_TRUE(settle([] { return (reg(0, 1) & 0x05) == 0; }));
    EXPECT_EQ(Port.dsr_up, 0);
    line->set_modem(modem::CTS | modem::DSR | modem::DCD);
    ASSERT_TRUE(settle([] { return (reg(0, 1) & 0x05) == 0x05; }));
    EXPECT_EQ(Port.dsr_up, 1);
}

TEST_F(DriverTest, OpeningCom3MovesTheIrq4Slot) {
    ScriptedLine* com1 = open_com1();
    ScriptedLine* com3 = attach(2);
    ASSERT_EQ(port_open(2, 9600, 'N', 8, 1, 256, 256, other), 0);
    EXPECT_EQ(g_driver_slots.irq4, &other);
    EXPECT_EQ(getvect(0x0C), port_entry_irq4);
    com3->feed("three");
    com1->feed("one");
    pc_service();
    EXPECT_EQ(drain_data(other), "three");
    EXPECT_EQ(Port.rx.count.load(), 0) << "the IRQ 4 entry point serves COM3 only";
}

TEST_F(DriverTest, ClosingCom3GivesTheIrq4SlotBackToCom1) {
    ScriptedLine* com1 = open_com1();
    attach(2);
    ASSERT_EQ(port_open(2, 9600, 'N', 8, 1, 256, 256, other), 0);
    ASSERT_EQ(port_close(other), 0);
    EXPECT_EQ(g_driver_slots.irq4, &Port);
    EXPECT_EQ(getvect(0x0C), port_entry_irq4);
    com1->feed("back");
    ASSERT_TRUE(settle([] { return Port.rx.count.load() == 4; }));
    EXPECT_EQ(drain_data(Port), "back");
}

TEST_F(DriverTest, AFailedOpeningOfCom3LeavesCom1Served) {
    ScriptedLine* com1 = open_com1();
    attach(2);
    EXPECT_EQ(port_open(2, 9600, 'Z', 8, 1, 256, 256, other), -4);
    EXPECT_EQ(g_driver_slots.irq4, &Port);
    com1->feed("still");
    ASSERT_TRUE(settle([] { return Port.rx.count.load() == 5; }));
    EXPECT_EQ(drain_data(Port), "still");
}

TEST_F(DriverTest, AnEntryPointWithNoRecordOnlyEndsTheInterrupt) {
    ScriptedLine* line = attach(0);
    setvect(0x0C, port_entry_irq4);
    outportb(0x21, inportb(0x21) & 0xEF);
    set_reg(0, 4, 0x0B);
    set_reg(0, 1, 0x01);
    line->feed("x");
    pc_service();
    pc_service();
    EXPECT_EQ(inportb(0x20), 0x00) << "nothing left in service";
}

TEST_F(DriverTest, Com2AndCom4UseIrq3) {
    ScriptedLine* line = attach(1);
    ASSERT_EQ(port_open(1, 9600, 'N', 8, 1, 256, 256, Port), 0);
    EXPECT_EQ(getvect(0x0B), port_entry_irq3);
    EXPECT_EQ(g_driver_slots.irq3, &Port);
    EXPECT_EQ(inportb(0x21) & 0x08, 0x00);
    line->feed("two");
    ASSERT_TRUE(settle([] { return Port.rx.count.load() == 3; }));
    attach(3);
    ASSERT_EQ(port_open(3, 9600, 'N', 8, 1, 256, 256, other), 0);
    EXPECT_EQ(g_driver_slots.irq3, &other);
}

TEST_F(DriverTest, CloseRestoresTheUartAndTheController) {
    ScriptedLine* line = attach(0);
    // What another program left in the UART.
    set_reg(0, 3, 0x80);
    set_reg(0, 0, 0x30);
    set_reg(0, 1, 0x00);
    set_reg(0, 3, 0x1A);
    set_reg(0, 7, 0x99);
    uint8_t mask = inportb(0x21);
    ASSERT_EQ(port_open(0, 9600, 'N', 8, 1, 64, 64, Port), 0);
    EXPECT_EQ(line->format().bps, 9600);
    EXPECT_EQ(port_close(Port), 0);
    EXPECT_EQ(reg(0, 3), 0x1A);
    set_reg(0, 3, 0x9A);
    EXPECT_EQ(reg(0, 0), 0x30);
    set_reg(0, 3, 0x1A);
    EXPECT_EQ(reg(0, 7), 0x99);
    EXPECT_EQ(reg(0, 1), 0x00);
    EXPECT_EQ(reg(0, 2) & 0xC0, 0x00) << "FIFO off";
    EXPECT_EQ(inportb(0x21), mask);
    EXPECT_EQ(getvect(0x0C), nullptr);
    EXPECT_EQ(Port.open, 0);
    EXPECT_EQ(Port.rx.buffer, nullptr);
    EXPECT_EQ(line->format().bps, 2400);
}

TEST_F(DriverTest, RegisterOperations) {
    open_com1();
    EXPECT_EQ(port_set_ier(Bits::clear, 0x08, Port), 0x05);
    EXPECT_EQ(port_set_ier(Bits::set, 0x08, Port), 0x0D);
    EXPECT_EQ(port_set_mcr(Bits::clear, 0x01, Port), 0x0A);
    EXPECT_EQ(port_set_mcr(Bits::set, 0x01, Port), 0x0B);
    struct {
        uint8_t bits;
        uint16_t level;
    } triggers[] = {{0x00, 1}, {0x40, 4}, {0xC0, 14}, {0x80, 8}};
    for (auto t : triggers) {
        uint8_t written = port_set_fifo_trigger(t.bits, Port);
        EXPECT_EQ(written & 0xC0, t.bits);
        EXPECT_EQ(Port.fifo_trigger, t.level);
    }
    EXPECT_EQ(port_set_fcr(Bits::clear, 0x01, Port) & 0x01, 0x00);
    EXPECT_EQ(reg(0, 2) & 0xC0, 0x00);
}

TEST_F(DriverTest, SendDirectWritesWhenTheTransmitterIsEmpty) {
    ScriptedLine* line = open_com1();
    EXPECT_EQ(port_send_direct('!', Port), 1);
    EXPECT_EQ(line->sent_text(), "!");
    EXPECT_EQ(Port.tx.total.load(), 1u);
}

TEST_F(DriverTest, SendDirectGivesUpAfterOneSecond) {
    ScriptedLine* line = open_com1();
    line->set_accept(1);
    EXPECT_EQ(port_send_direct('1', Port), 1);
    EXPECT_EQ(port_send_direct('2', Port), 1);   // into the shift register: not yet sent
    EXPECT_EQ(port_send_direct('3', Port), 0);   // the transmitter never empties
    EXPECT_EQ(line->sent_text(), "1");
}

TEST_F(DriverTest, UnexpectedIdentificationsAreCounted) {
    PortRecord fake;
    fake.com = &COM_TABLE[1]; // an empty slot: IIR reads 0xFF
    port_interrupt(fake);
    EXPECT_EQ(g_driver_stats.unexpected, 17u);
    EXPECT_EQ(g_driver_stats.interrupts, 1u);
}

TEST_F(DriverTest, IerRetriggerRewritesIer) {
    ScriptedLine* line = open_com1();
    Port.ier_retrigger = 1;
    line->feed("r");
    ASSERT_TRUE(settle([] { return Port.rx.count.load() == 1; }));
    EXPECT_EQ(reg(0, 1), 0x0D);
}

} // namespace
