// The UART model: a register-accurate 8250, 16450 or 16550A in one COM slot, wired
// to a SerialLine. It owns the chip's registers, its receive and transmit FIFOs (one
// byte deep unless the 16550A's FIFOs are on), the interrupt identification with the
// real chips' priorities, and the moving of bytes between the chip and its line.
// The I/O space (io.cpp) calls it with the interrupt lock held.
#pragma once
#include <cstdint>

#include "platform/pc/io.h"

class SerialLine;

// Register offsets from the slot's base address.
namespace uart_reg {
constexpr int DATA = 0, IER = 1, IIR = 2, FCR = 2, LCR = 3, MCR = 4, LSR = 5, MSR = 6, SCR = 7;
}

// A small ring of received characters with their line-error bits, or of bytes to send.
struct UartFifo {
    uint8_t byte[16]{};
    uint8_t errors[16]{};
    int head = 0;
    int count = 0;
    int flagged = 0; // characters in it with a parity, framing or break error
};

struct Uart {
    UartChip chip = UartChip::none;
    SerialLine* line = nullptr; // the slot owns it

    uint8_t ier = 0, lcr = 0, mcr = 0, scr = 0, dll = 0, dlm = 0;
    bool fifo_on = false;
    int trigger = 1;             // receive FIFO trigger level
    uint8_t last_rbr = 0;        // what RBR reads when empty

    UartFifo rx;
    uint8_t lsr_errors = 0;      // OE/PE/FE/BI latched until LSR is read
    bool timeout_pending = false;
    uint64_t rx_activity_ns = 0; // last character in or out of the receive FIFO
    bool rx_read_since_service = false;

    UartFifo tx;
    bool shift_full = false;     // a byte the line has not taken yet
    uint8_t shift = 0;
    bool thre_pending = false;

    uint8_t msr_lines = 0;       // CTS/DSR/RI/DCD in MSR positions
    uint8_t msr_delta = 0;       // DCTS/DDSR/TERI/DDCD
    uint64_t last_modem_poll_ns = 0;

    // What the line was last told.
    long line_bps = 0;
    int line_bits = 0;
    char line_parity = 0;
    int line_stop = 0;
    bool line_dtr = false, line_rts = false, line_break = false;
    uint64_t char_ns = 1041667;  // one character time at the line's format

    uint32_t rbr_reads = 0;      // characters the CPU took (for waking the main loop)
    uint32_t moved = 0;          // bytes moved to or from the line
    uint32_t changes = 0;        // register accesses that changed the chip's state
};

// Power-on state with a chip and its line (a none chip or no line: an empty slot).
void uart_reset(Uart& u, UartChip chip, SerialLine* line);
bool uart_present(const Uart& u);
// Wire a present chip to another line, its registers kept: the new line is told the
// chip's format, break and control lines; bytes still waiting for the old line are
// dropped; the new line's modem lines show in MSR as changes.
void uart_rewire(Uart& u, SerialLine* line);
uint8_t uart_read(Uart& u, int offset);
// Received characters without a line error taken as one block, up to max: those in
// the receive FIFO, then what the line holds. It stops before a character with a line
// error, which waits at the top of the FIFO with its errors in LSR as on the chip (the
// characters that came with it in the same read of the line wait behind it), and when
// nothing more is there. The number taken.
int uart_take_block(Uart& u, uint8_t* out, int max);
void uart_write(Uart& u, int offset, uint8_t value);
// The chip's interrupt output as the PC sees it: a condition pending that IER
// enables, gated by OUT2 (and not in loopback, where OUT2 does not reach the pin).
bool uart_irq(const Uart& u);
// Move bytes between the chip and its line and look at the modem lines; the result
// says whether anything changed. now_ns is the monotonic clock.
bool uart_service(Uart& u, uint64_t now_ns, int64_t char_timeout_override_ns);
// Let the line push out what it buffered (after a batch of services).
void uart_flush(Uart& u);
// Nanoseconds from now until the chip needs service by the clock (a character
// timeout or a modem poll), or -1.
int64_t uart_next_deadline_ns(const Uart& u, uint64_t now_ns, int64_t char_timeout_override_ns);
// True when the chip would take received characters now (RTS raised, room).
bool uart_wants_input(const Uart& u);
// True when bytes wait for the line to take them.
bool uart_output_waiting(const Uart& u);
// The monotonic clock in nanoseconds.
uint64_t uart_now_ns();
