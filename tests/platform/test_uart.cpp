// The UART model and the I/O space, register by register.
#include "serial/serial_fixture.h"
#include "param_names.h"

#include <atomic>

#include "platform/pc/uart.h"

using namespace serialtest;
using uart_reg::DATA;
using uart_reg::IER;
using uart_reg::IIR;
using uart_reg::LCR;
using uart_reg::LSR;
using uart_reg::MCR;
using uart_reg::MSR;
using uart_reg::SCR;

namespace {

class UartTest : public SerialTest {};

// Divisor latch and format, as the driver writes them.
void program(int slot, unsigned divisor, uint8_t lcr) {
    set_reg(slot, LCR, 0x80);
    set_reg(slot, DATA, static_cast<uint8_t>(divisor & 0xFF));
    set_reg(slot, IER, static_cast<uint8_t>(divisor >> 8));
    set_reg(slot, LCR, lcr);
}

TEST_F(UartTest, EmptySlotAndUnknownPortsReadFF) {
    attach(1, UartChip::none);
    for (int slot = 0; slot < 4; ++slot)
        for (int off = 0; off < 8; ++off) EXPECT_EQ(reg(slot, off), 0xFF) << slot << "/" << off;
    for (uint16_t port : {0x000, 0x060, 0x3F7, 0x400, 0xFFFF}) EXPECT_EQ(inportb(port), 0xFF) << port;
}

struct ScratchCase {
    UartChip chip;
    uint8_t reads_back;
};
class ScratchTest : public UartTest, public ::testing::WithParamInterface<ScratchCase> {};

TEST_P(ScratchTest, ScratchRegisterOnlyFrom16450On) {
    attach(0, GetParam().chip);
    set_reg(0, SCR, 0x55);
    EXPECT_EQ(reg(0, SCR), GetParam().reads_back);
}
INSTANTIATE_TEST_SUITE_P(Chips, ScratchTest,
                         ::testing::Values(ScratchCase{UartChip::u8250, 0xFF},
                                           ScratchCase{UartChip::u16450, 0x55},
                                           ScratchCase{UartChip::u16550a, 0x55}),
                         testnames::by([](const ScratchCase& c) { return chip_name(c.chip); }));

TEST_F(UartTest, PowerOnRegisters) {
    attach(0);
    EXPECT_EQ(reg(0, IIR), 0x01);
    EXPECT_EQ(reg(0, LSR), 0x60);
    EXPECT_EQ(reg(0, IER), 0x00);
    EXPECT_EQ(reg(0, MCR), 0x00);
    EXPECT_EQ(reg(0, MSR), 0xB0); // CTS, DSR, DCD of the scripted line, no deltas
}

TEST_F(UartTest, FcrOnlyOn16550A) {
    attach(0, UartChip::u16450);
    attach(1, UartChip::u16550a);
    set_reg(0, IIR, 0x81);
    set_reg(1, IIR, 0x81);
    EXPECT_EQ(reg(0, IIR) & 0xC0, 0x00);
    EXPECT_EQ(reg(1, IIR) & 0xC0, 0xC0);
    set_reg(1, IIR, 0x00);
    EXPECT_EQ(reg(1, IIR) & 0xC0, 0x00);
}

struct TriggerCase {
    uint8_t fcr;
    int level;
};
class TriggerTest : public UartTest, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(TriggerTest, DataInterruptAtTriggerLevel) {
    pc_set_char_timeout_us(10000000); // no timeout indication during this test
    ScriptedLine* line = attach(0);
    set_reg(0, IIR, GetParam().fcr);
    set_reg(0, MCR, 0x0B);
    set_reg(0, IER, 0x01);
    int level = GetParam().level;
    line->feed(std::string(static_cast<size_t>(level - 1), 'x'));
    pc_service();
    EXPECT_EQ(reg(0, IIR), 0xC1) << "below the trigger level";
    line->feed("y");
    pc_service();
    EXPECT_EQ(reg(0, IIR), 0xC4);
    // Reading below the trigger clears the indication.
    reg(0, DATA);
    EXPECT_EQ(reg(0, IIR), 0xC1);
}
INSTANTIATE_TEST_SUITE_P(Levels, TriggerTest,
                         ::testing::Values(TriggerCase{0x01, 1}, TriggerCase{0x41, 4},
                                           TriggerCase{0x81, 8}, TriggerCase{0xC1, 14}),
                         testnames::by([](const TriggerCase& c) { return "level" + std::to_string(c.level); }));

TEST_F(UartTest, CharacterTimeoutBelowTrigger) {
    ScriptedLine* line = attach(0);
    set_reg(0, IIR, 0x81);
    set_reg(0, MCR, 0x0B);
    set_reg(0, IER, 0x01);
    line->feed("ab");
    pc_service();
    EXPECT_EQ(reg(0, IIR), 0xCC);
    EXPECT_EQ(reg(0, DATA), 'a');
    EXPECT_EQ(reg(0, DATA), 'b');
    EXPECT_EQ(reg(0, IIR), 0xC1);
}

TEST_F(UartTest, FifoHoldsSixteenAndTakesNoMore) {
    ScriptedLine* line = attach(0);
    set_reg(0, IIR, 0x01);
    set_reg(0, MCR, 0x02);
    line->feed(std::string(20, 'z'));
    pc_service();
    EXPECT_EQ(line->input_waiting(), 4u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(reg(0, LSR) & 0x01, 0x01);
    for (int i = 0; i < 16; ++i) reg(0, DATA);
    EXPECT_EQ(reg(0, LSR) & 0x1F, 0x00) << "no overrun: the line kept the rest";
}

TEST_F(UartTest, InterruptPriorities) {
    ScriptedLine* line = attach(0);
    set_reg(0, MCR, 0x0B);
    set_reg(0, IER, 0x0F);
    // Everything at once: a character with a framing error, THRE, a CTS change.
    line->set_modem(modem::DSR | modem::DCD);
    line->feed_char('q', lsr_err::FRAMING);
    pc_service();
    EXPECT_EQ(reg(0, IIR), 0x06);              // line status first
    EXPECT_EQ(reg(0, LSR) & 0x09, 0x09);       // DR and FE; reading clears the error
    EXPECT_EQ(reg(0, IIR), 0x04);              // then received data
    EXPECT_EQ(reg(0, DATA), 'q');
    EXPECT_EQ(reg(0, IIR), 0x02);              // then THRE; reading IIR clears it
    EXPECT_EQ(reg(0, IIR), 0x00);              // then modem status
    EXPECT_EQ(reg(0, MSR), 0xA1);              // DCTS with CTS now low
    EXPECT_EQ(reg(0, IIR), 0x01);
}

struct ErrorCase {
    uint8_t error;
    uint8_t lsr;
};
class LineErrorTest : public UartTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(LineErrorTest, ErrorOfACharacterShowsInLsrOnce) {
    ScriptedLine* line = attach(0, UartChip::u16450);
    set_reg(0, MCR, 0x02);
    line->feed_char('e', GetParam().error);
    pc_service();
    EXPECT_EQ(reg(0, LSR), 0x61 | GetParam().lsr);
    EXPECT_EQ(reg(0, LSR), 0x61);
}
INSTANTIATE_TEST_SUITE_P(Errors, LineErrorTest,
                         ::testing::Values(ErrorCase{lsr_err::OVERRUN, 0x02},
                                           ErrorCase{lsr_err::PARITY, 0x04},
                                           ErrorCase{lsr_err::FRAMING, 0x08},
                                           ErrorCase{lsr_err::BREAK, 0x10}),
                         testnames::by([](const ErrorCase& c) { return "lsr" + testnames::hex(c.lsr); }));

TEST_F(UartTest, ErrorsFollowTheirCharacterThroughTheFifo) {
    ScriptedLine* line = attach(0);
    set_reg(0, IIR, 0x01);
    set_reg(0, MCR, 0x02);
    line->feed("a");
    line->feed_char('b', lsr_err::PARITY);
    pc_service();
    EXPECT_EQ(reg(0, LSR), 0xE1); // FIFO error bit: an error waits in the FIFO
    EXPECT_EQ(reg(0, DATA), 'a');
    EXPECT_EQ(reg(0, LSR), 0xE5); // b's parity error now at the top
    EXPECT_EQ(reg(0, DATA), 'b');
    EXPECT_EQ(reg(0, LSR), 0x60);
}

struct ModemCase {
    uint8_t before, after, delta;
};
class ModemDeltaTest : public UartTest, public ::testing::WithParamInterface<ModemCase> {};

TEST_P(ModemDeltaTest, DeltaBitsSetAndClearedOnRead) {
    ScriptedLine* line = attach(0);
    line->set_modem(GetParam().before);
    pc_service();
    reg(0, MSR);
    line->set_modem(GetParam().after);
    pc_service();
    EXPECT_EQ(reg(0, MSR), GetParam().after | GetParam().delta);
    EXPECT_EQ(reg(0, MSR), GetParam().after);
}
INSTANTIATE_TEST_SUITE_P(
    Lines, ModemDeltaTest,
    ::testing::Values(ModemCase{0x00, modem::CTS, 0x01}, ModemCase{modem::CTS, 0x00, 0x01},
                      ModemCase{0x00, modem::DSR, 0x02}, ModemCase{modem::RI, 0x00, 0x04},
                      ModemCase{0x00, modem::RI, 0x00}, // RI rising: no trailing edge
                      ModemCase{modem::DCD, 0x00, 0x08},
                      ModemCase{0x00, modem::CTS | modem::DSR | modem::DCD, 0x0B}),
                         testnames::by([](const ModemCase& c) {
                             return "from" + testnames::hex(c.before) + "_to" + testnames::hex(c.after);
                         }));

struct FormatCase {
    unsigned divisor;
    uint8_t lcr;
    long bps;
    int bits;
    char parity;
    int stop;
};
class FormatTest : public UartTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatTest, DivisorAndLcrReachTheLine) {
    ScriptedLine* line = attach(0);
    const FormatCase& c = GetParam();
    program(0, c.divisor, c.lcr);
    ScriptedLine::Format f = line->format();
    EXPECT_EQ(f.bps, c.bps);
    EXPECT_EQ(f.data_bits, c.bits);
    EXPECT_EQ(f.parity, c.parity);
    EXPECT_EQ(f.stop_bits, c.stop);
    // The divisor latch reads back under DLAB.
    set_reg(0, LCR, c.lcr | 0x80);
    EXPECT_EQ(reg(0, DATA), c.divisor & 0xFF);
    EXPECT_EQ(reg(0, IER), c.divisor >> 8);
}
INSTANTIATE_TEST_SUITE_P(Formats, FormatTest,
                         ::testing::Values(FormatCase{12, 0x03, 9600, 8, 'N', 1},
                                           FormatCase{1, 0x1F, 115200, 8, 'E', 2},
                                           FormatCase{384, 0x0A, 300, 7, 'O', 1},
                                           FormatCase{3, 0x2B, 38400, 8, 'M', 1},
                                           FormatCase{16, 0x38, 7200, 5, 'S', 1},
                                           FormatCase{1047, 0x07, 110, 8, 'N', 2}),
                         testnames::by([](const FormatCase& c) {
                             return "bps" + std::to_string(c.bps) + "_" + std::to_string(c.bits) + c.parity +
                                    std::to_string(c.stop);
                         }));

TEST_F(UartTest, SavingTheDivisorTellsTheLineNothingNew) {
    ScriptedLine* line = attach(0);
    program(0, 12, 0x03);
    int changes = line->format_changes();
    set_reg(0, LCR, 0x83);
    reg(0, DATA);
    reg(0, IER);
    set_reg(0, LCR, 0x03);
    EXPECT_EQ(line->format_changes(), changes);
}

TEST_F(UartTest, McrDrivesDtrRtsAndBreak) {
    ScriptedLine* line = attach(0);
    set_reg(0, MCR, 0x01);
    EXPECT_TRUE(line->dtr());
    EXPECT_FALSE(line->rts());
    set_reg(0, MCR, 0x0B);
    EXPECT_TRUE(line->rts());
    EXPECT_EQ(reg(0, MCR), 0x0B);
    set_reg(0, LCR, 0x43);
    EXPECT_TRUE(line->break_on());
    set_reg(0, LCR, 0x03);
    EXPECT_FALSE(line->break_on());
}

TEST_F(UartTest, RtsLowTakesNothingIn) {
    ScriptedLine* line = attach(0);
    set_reg(0, IIR, 0x01);
    set_reg(0, MCR, 0x09);
    line->feed("held");
    pc_service();
    EXPECT_EQ(reg(0, LSR) & 0x01, 0x00);
    EXPECT_EQ(line->input_waiting(), 4u);
    set_reg(0, MCR, 0x0B);
    pc_service();
    std::string got;
    while (reg(0, LSR) & 0x01) got.push_back(static_cast<char>(reg(0, DATA)));
    EXPECT_EQ(got, "held");
}

TEST_F(UartTest, LineThatRefusesKeepsTheHoldingRegisterFull) {
    ScriptedLine* line = attach(0, UartChip::u16450);
    line->set_accept(0);
    set_reg(0, DATA, '1');      // into the shift register, the line refuses it
    EXPECT_EQ(reg(0, LSR) & 0x60, 0x20);
    set_reg(0, DATA, '2');      // the holding register stays full
    EXPECT_EQ(reg(0, LSR) & 0x60, 0x00);
    pc_service();
    EXPECT_EQ(line->sent_count(), 0u);
    line->set_accept(-1);
    pc_service();
    EXPECT_EQ(line->sent_text(), "12");
    EXPECT_EQ(reg(0, LSR) & 0x60, 0x60);
}

TEST_F(UartTest, LoopbackTurnsTransmitIntoReceive) {
    ScriptedLine* line = attach(0);
    set_reg(0, MCR, 0x10 | 0x01);   // loop, DTR
    EXPECT_EQ(reg(0, MSR) & 0xF0, modem::DSR);
    EXPECT_FALSE(line->dtr()) << "loopback keeps the outputs off the line";
    set_reg(0, DATA, 'L');
    EXPECT_EQ(reg(0, LSR) & 0x01, 0x01);
    EXPECT_EQ(reg(0, DATA), 'L');
    EXPECT_EQ(line->sent_count(), 0u);
}

// A handler for the tests: counts calls, clears the UART's condition, ends the IRQ.
int g_calls = 0;
void counting_handler() {
    ++g_calls;
    while (!(reg(0, IIR) & 0x01)) {
        reg(0, LSR);
        reg(0, DATA);
        reg(0, MSR);
    }
    outportb(0x20, 0x20);
}

TEST_F(UartTest, HandlerRunsOnlyWithOut2AndTheIrqUnmasked) {
    ScriptedLine* line = attach(0);
    g_calls = 0;
    setvect(0x0C, counting_handler);
    set_reg(0, IER, 0x01);
    set_reg(0, MCR, 0x03);           // no OUT2
    line->feed("a");
    pc_service();
    EXPECT_EQ(g_calls, 0);
    set_reg(0, MCR, 0x0B);           // OUT2, but IRQ 4 masked at the 8259
    pc_service();
    EXPECT_EQ(g_calls, 0);
    EXPECT_EQ(inportb(0x21) & 0x10, 0x10);
    outportb(0x21, inportb(0x21) & 0xEF);
    pc_service();
    EXPECT_EQ(g_calls, 1);
    pc_service();
    EXPECT_EQ(g_calls, 1) << "nothing pending any more";
}

TEST_F(UartTest, VectorTableKeepsHandlers) {
    EXPECT_EQ(getvect(0x0B), nullptr);
    setvect(0x0B, counting_handler);
    EXPECT_EQ(getvect(0x0B), counting_handler);
    setvect(0x0B, nullptr);
    EXPECT_EQ(getvect(0x0B), nullptr);
}

TEST_F(UartTest, InterruptFlagNestsOnOneThread) {
    take_interrupt_lock();
    take_interrupt_lock();
    give_interrupt_lock();
    std::atomic<bool> other_got_it{false};
    std::thread t([&] {
        take_interrupt_lock();
        other_got_it = true;
        give_interrupt_lock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(other_got_it) << "still held after one give of two";
    give_interrupt_lock();
    t.join();
    EXPECT_TRUE(other_got_it);
}

} // namespace
