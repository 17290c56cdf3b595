#include "platform/pc/uart.h"

#include <chrono>

#include "platform/pc/serial_line.h"

namespace {

constexpr uint8_t IER_RDA = 0x01, IER_THRE = 0x02, IER_RLS = 0x04, IER_MS = 0x08;
constexpr uint8_t MCR_DTR = 0x01, MCR_RTS = 0x02, MCR_OUT1 = 0x04, MCR_OUT2 = 0x08,
                  MCR_LOOP = 0x10;
constexpr uint8_t LCR_DLAB = 0x80, LCR_BREAK = 0x40;
constexpr uint8_t LSR_DR = 0x01, LSR_THRE = 0x20, LSR_TEMT = 0x40, LSR_FIFO_ERR = 0x80;
constexpr uint8_t ERR_BITS = 0x1E; // OE, PE, FE, BI
constexpr uint8_t IIR_NONE = 0x01, IIR_MODEM = 0x00, IIR_THRE = 0x02, IIR_RDA = 0x04,
                  IIR_RLS = 0x06, IIR_TIMEOUT = 0x0C, IIR_FIFO_BITS = 0xC0;

// Receive trigger levels by FCR bits 7-6.
constexpr int TRIGGER_LEVELS[4] = {1, 4, 8, 14};

// Parity letters by LCR bits 5-4 when parity is on (bit 3).
constexpr char PARITY_LETTERS[4] = {'O', 'E', 'M', 'S'};

// Receive and transmit depth: the FIFOs, or the single holding registers.
int depth(const Uart& u) { return u.fifo_on ? 16 : 1; }

// MCR bit 4: the chip talks to itself.
bool loopback(const Uart& u) { return (u.mcr & MCR_LOOP) != 0; }

// Ring operations of a FIFO.
// Errors that LSR bit 7 reports for any character in the receive FIFO.
constexpr uint8_t FIFO_ERROR_BITS = lsr_err::PARITY | lsr_err::FRAMING | lsr_err::BREAK;

void fifo_push(UartFifo& f, uint8_t byte, uint8_t errors) {
    int at = (f.head + f.count) % 16;
    f.byte[at] = byte;
    f.errors[at] = errors;
    if (errors & FIFO_ERROR_BITS) ++f.flagged;
    ++f.count;
}

uint8_t fifo_pop(UartFifo& f) {
    uint8_t b = f.byte[f.head];
    if (f.errors[f.head] & FIFO_ERROR_BITS) --f.flagged;
    f.head = (f.head + 1) % 16;
    --f.count;
    return b;
}

void fifo_clear(UartFifo& f) {
    f.head = 0;
    f.count = 0;
    f.flagged = 0;
}

// A character reaching the top of the receive FIFO shows its errors in LSR.
void latch_top_errors(Uart& u) {
    if (u.rx.count > 0) u.lsr_errors |= u.rx.errors[u.rx.head] & ERR_BITS;
}

// A character arriving at the receiver.
void rx_push(Uart& u, uint8_t byte, uint8_t errors, uint64_t now) {
    if (u.rx.count >= depth(u)) {
        // No room: the character is lost and the loss is reported as an overrun.
        u.lsr_errors |= lsr_err::OVERRUN;
        return;
    }
    fifo_push(u.rx, byte, errors & ERR_BITS);
    if (u.rx.count == 1) latch_top_errors(u);
    u.rx_activity_ns = now;
    u.timeout_pending = false;
}

// THR (or the transmit FIFO) empty: LSR bit 5.
bool tx_empty(const Uart& u) { return u.tx.count == 0; }

// The modem lines the chip sees: the line's, or its own outputs in loopback.
uint8_t loop_lines(const Uart& u) {
    uint8_t v = 0;
    if (u.mcr & MCR_RTS) v |= modem::CTS;
    if (u.mcr & MCR_DTR) v |= modem::DSR;
    if (u.mcr & MCR_OUT1) v |= modem::RI;
    if (u.mcr & MCR_OUT2) v |= modem::DCD;
    return v;
}

// New modem lines, their changes kept as MSR delta bits until MSR is read.
void update_modem(Uart& u, uint8_t lines) {
    lines &= 0xF0;
    uint8_t old = u.msr_lines;
    uint8_t changed = old ^ lines;
    if (changed & modem::CTS) u.msr_delta |= 0x01;
    if (changed & modem::DSR) u.msr_delta |= 0x02;
    if ((old & modem::RI) && !(lines & modem::RI)) u.msr_delta |= 0x04; // trailing edge
    if (changed & modem::DCD) u.msr_delta |= 0x08;
    u.msr_lines = lines;
}

// One character's time on the wire at the line's format.
void update_char_time(Uart& u) {
    long bps = u.line_bps > 0 ? u.line_bps : 9600;
    int bits = 1 + (u.line_bits ? u.line_bits : 8) + (u.line_parity && u.line_parity != 'N' ? 1 : 0) +
               (u.line_stop ? u.line_stop : 1);
    u.char_ns = static_cast<uint64_t>(bits) * 1000000000ull / static_cast<uint64_t>(bps);
}

// Tell the line a new format when the divisor latch is closed and something changed.
void apply_format(Uart& u) {
    if (u.lcr & LCR_DLAB) return;
    unsigned divisor = (unsigned(u.dlm) << 8) | u.dll;
    if (divisor == 0) return;
    long bps = 115200L / static_cast<long>(divisor);
    int bits = 5 + (u.lcr & 0x03);
    int stop = (u.lcr & 0x04) ? 2 : 1;
    char parity = (u.lcr & 0x08) ? PARITY_LETTERS[(u.lcr >> 4) & 0x03] : 'N';
    if (bps == u.line_bps && bits == u.line_bits && stop == u.line_stop && parity == u.line_parity)
        return;
    u.line_bps = bps;
    u.line_bits = bits;
    u.line_stop = stop;
    u.line_parity = parity;
    update_char_time(u);
    if (u.line) u.line->set_format(bps, bits, parity, stop);
}

// LCR bit 6 to the line.
void apply_break(Uart& u) {
    bool on = (u.lcr & LCR_BREAK) != 0;
    if (on == u.line_break) return;
    u.line_break = on;
    if (u.line) u.line->set_break(on);
}

// DTR and RTS to the line (both off in loopback, as on the chip's pins).
void apply_control(Uart& u) {
    bool dtr = !loopback(u) && (u.mcr & MCR_DTR);
    bool rts = !loopback(u) && (u.mcr & MCR_RTS);
    if (dtr == u.line_dtr && rts == u.line_rts) return;
    u.line_dtr = dtr;
    u.line_rts = rts;
    if (u.line) u.line->set_control(dtr, rts);
}

// Hand bytes to the line as long as it takes them; the holding register (or FIFO)
// becoming empty raises the THRE indication.
bool tx_pump(Uart& u) {
    bool moved = false;
    for (;;) {
        if (!u.shift_full) {
            if (u.tx.count == 0) break;
            u.shift = fifo_pop(u.tx);
            u.shift_full = true;
            if (u.tx.count == 0) u.thre_pending = true;
        }
        if (!u.line || !u.line->write(u.shift)) break;
        u.shift_full = false;
        ++u.moved;
        moved = true;
    }
    return moved;
}

// The received-data condition: the trigger level reached, or RBR full.
bool rx_data_ready(const Uart& u) {
    return u.fifo_on ? u.rx.count >= u.trigger : u.rx.count > 0;
}

// The pending interrupt of highest priority, as IIR's low four bits.
uint8_t interrupt_id(const Uart& u) {
    if ((u.ier & IER_RLS) && u.lsr_errors) return IIR_RLS;
    if ((u.ier & IER_RDA) && rx_data_ready(u)) return IIR_RDA;
    if ((u.ier & IER_RDA) && u.fifo_on && u.timeout_pending && u.rx.count > 0) return IIR_TIMEOUT;
    if ((u.ier & IER_THRE) && u.thre_pending && tx_empty(u)) return IIR_THRE;
    if ((u.ier & IER_MS) && u.msr_delta) return IIR_MODEM;
    return IIR_NONE;
}

// Register reads and writes with their side effects, as on the chips.
uint8_t read_rbr(Uart& u) {
    if (u.rx.count == 0) return u.last_rbr;
    ++u.changes;
    u.last_rbr = fifo_pop(u.rx);
    ++u.rbr_reads;
    latch_top_errors(u);
    u.rx_read_since_service = true; // the timeout counts from the next service
    u.timeout_pending = false;
    return u.last_rbr;
}

uint8_t read_iir(Uart& u) {
    uint8_t id = interrupt_id(u);
    if (id == IIR_THRE) {
        u.thre_pending = false; // reading the THRE indication clears it
        ++u.changes;
    }
    return static_cast<uint8_t>(id | (u.fifo_on ? IIR_FIFO_BITS : 0));
}

uint8_t read_lsr(Uart& u) {
    uint8_t v = u.lsr_errors;
    if (u.rx.count > 0) v |= LSR_DR;
    if (tx_empty(u)) v |= LSR_THRE;
    if (tx_empty(u) && !u.shift_full) v |= LSR_TEMT;
    if (u.fifo_on && u.rx.flagged > 0) v |= LSR_FIFO_ERR;
    if (u.lsr_errors) ++u.changes;
    u.lsr_errors = 0;
    return v;
}

uint8_t read_msr(Uart& u) {
    uint8_t v = static_cast<uint8_t>(u.msr_lines | u.msr_delta);
    if (u.msr_delta) ++u.changes;
    u.msr_delta = 0;
    return v;
}

void write_thr(Uart& u, uint8_t value) {
    if (loopback(u)) {
        rx_push(u, value, 0, uart_now_ns());
        u.thre_pending = true; // the byte went straight through
        return;
    }
    if (u.tx.count < depth(u)) fifo_push(u.tx, value, 0);
    u.thre_pending = false;
    tx_pump(u);
}

void write_ier(Uart& u, uint8_t value) {
    u.ier = value & 0x0F;
    // Enabling the THRE interrupt while the holding register is empty raises it.
    if ((u.ier & IER_THRE) && tx_empty(u)) u.thre_pending = true;
}

void write_fcr(Uart& u, uint8_t value) {
    if (u.chip != UartChip::u16550a) return;
    bool on = (value & 0x01) != 0;
    if (on != u.fifo_on) {
        // Switching the FIFOs on or off empties them.
        fifo_clear(u.rx);
        if (!tx_empty(u)) u.thre_pending = true;
        fifo_clear(u.tx);
        u.lsr_errors = 0;
        u.timeout_pending = false;
        u.fifo_on = on;
    }
    if (!on) return; // the other bits take effect only with the FIFOs on
    if (value & 0x02) {
        fifo_clear(u.rx);
        u.timeout_pending = false;
    }
    if (value & 0x04) {
        if (!tx_empty(u)) u.thre_pending = true;
        fifo_clear(u.tx);
    }
    u.trigger = TRIGGER_LEVELS[(value >> 6) & 0x03];
}

void write_mcr(Uart& u, uint8_t value) {
    bool was_loop = loopback(u);
    u.mcr = value & 0x1F;
    if (loopback(u)) {
        update_modem(u, loop_lines(u));
    } else if (was_loop && u.line) {
        update_modem(u, u.line->modem_lines());
    }
    apply_control(u);
}

} // namespace

// The monotonic clock.
uint64_t uart_now_ns() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void uart_reset(Uart& u, UartChip chip, SerialLine* line) {
    u = Uart{};
    u.chip = line ? chip : UartChip::none;
    u.line = line;
    if (!uart_present(u)) return;
    u.msr_lines = static_cast<uint8_t>(line->modem_lines() & 0xF0);
    u.rx_activity_ns = uart_now_ns();
    update_char_time(u);
}

bool uart_present(const Uart& u) { return u.chip != UartChip::none && u.line != nullptr; }

void uart_rewire(Uart& u, SerialLine* line) {
    if (!uart_present(u) || !line) return;
    u.line = line;
    ++u.changes;
    if (!tx_empty(u) || u.shift_full) u.thre_pending = true;
    fifo_clear(u.tx);
    u.shift_full = false;
    // Forget what the old line was told, so that the new one hears all of it.
    u.line_bps = 0;
    u.line_bits = 0;
    u.line_parity = 0;
    u.line_stop = 0;
    apply_format(u);
    if (u.line_break) line->set_break(true);
    u.line_dtr = !loopback(u) && (u.mcr & MCR_DTR);
    u.line_rts = !loopback(u) && (u.mcr & MCR_RTS);
    line->set_control(u.line_dtr, u.line_rts);
    if (!loopback(u)) update_modem(u, line->modem_lines());
    u.last_modem_poll_ns = 0;
    u.rx_activity_ns = uart_now_ns();
}

uint8_t uart_read(Uart& u, int offset) {
    if (!uart_present(u)) return 0xFF;
    bool dlab = (u.lcr & LCR_DLAB) != 0;
    switch (offset & 7) {
    case uart_reg::DATA: return dlab ? u.dll : read_rbr(u);
    case uart_reg::IER: return dlab ? u.dlm : u.ier;
    case uart_reg::IIR: return read_iir(u);
    case uart_reg::LCR: return u.lcr;
    case uart_reg::MCR: return u.mcr;
    case uart_reg::LSR: return read_lsr(u);
    case uart_reg::MSR: return read_msr(u);
    default: return u.chip == UartChip::u8250 ? 0xFF : u.scr; // the 8250 has no scratch register
    }
}

int uart_take_block(Uart& u, uint8_t* out, int max) {
    if (!uart_present(u) || (u.lcr & LCR_DLAB)) return 0;
    int n = 0;
    while (n < max && u.rx.count > 0 && !(u.rx.errors[u.rx.head] & ERR_BITS)) {
        out[n++] = fifo_pop(u.rx);
        latch_top_errors(u);
    }
    // The line's characters pass the FIFO by: plain bytes where the line can give them,
    // else in pieces no larger than the FIFO, so that the rest of a piece after a
    // character with an error fits in it.
    while (n < max && u.rx.count == 0 && uart_wants_input(u)) {
        const int clean = u.line->read_clean(out + n, max - n);
        if (clean > 0) {
            n += clean;
            u.moved += static_cast<uint32_t>(clean);
            continue;
        }
        RxChar in[16];
        const int want = max - n < depth(u) ? max - n : depth(u);
        const int got = u.line->read(in, want);
        if (got <= 0) break;
        u.moved += static_cast<uint32_t>(got);
        int i = 0;
        while (i < got && !(in[i].errors & ERR_BITS)) out[n++] = in[i++].byte;
        if (i < got) {
            const uint64_t now = uart_now_ns();
            for (; i < got; ++i) rx_push(u, in[i].byte, in[i].errors, now);
        }
        if (got < want) break;
    }
    if (n > 0) {
        ++u.changes;
        u.last_rbr = out[n - 1];
        u.rbr_reads += static_cast<uint32_t>(n);
        u.rx_read_since_service = true;
        u.timeout_pending = false;
    }
    return n;
}

void uart_write(Uart& u, int offset, uint8_t value) {
    if (!uart_present(u)) return;
    ++u.changes;
    bool dlab = (u.lcr & LCR_DLAB) != 0;
    switch (offset & 7) {
    case uart_reg::DATA:
        if (dlab) {
            u.dll = value;
        } else {
            write_thr(u, value);
        }
        break;
    case uart_reg::IER:
        if (dlab) {
            u.dlm = value;
        } else {
            write_ier(u, value);
        }
        break;
    case uart_reg::FCR: write_fcr(u, value); break;
    case uart_reg::LCR:
        u.lcr = value;
        apply_format(u);
        apply_break(u);
        break;
    case uart_reg::MCR: write_mcr(u, value); break;
    case uart_reg::LSR:
    case uart_reg::MSR: break; // factory-test writes: not modelled
    default:
        if (u.chip != UartChip::u8250) u.scr = value;
        break;
    }
}

bool uart_irq(const Uart& u) {
    if (!uart_present(u)) return false;
    if (!(u.mcr & MCR_OUT2) || loopback(u)) return false;
    return interrupt_id(u) != IIR_NONE;
}

void uart_flush(Uart& u) {
    if (uart_present(u)) u.line->flush();
}

bool uart_wants_input(const Uart& u) {
    return uart_present(u) && !loopback(u) && (u.mcr & MCR_RTS) && u.rx.count < depth(u);
}

bool uart_output_waiting(const Uart& u) {
    return uart_present(u) && (u.shift_full || u.tx.count > 0);
}

// How often modem lines that cost a system call are read: at the line's interval
// while the port is busy (the transmit interrupt enabled, bytes waiting for the line,
// characters received in the last second), five times less often while it is idle,
// so that an idle device costs next to nothing. 0: read them at every service.
static uint64_t modem_interval_ns(const Uart& u, uint64_t now) {
    int every = u.line->modem_poll_ms();
    if (every <= 0) return 0;
    bool busy = (u.ier & IER_THRE) || uart_output_waiting(u) || now < u.rx_activity_ns + 1000000000ull;
    return static_cast<uint64_t>(every) * 1000000ull * (busy ? 1 : 5);
}

bool uart_service(Uart& u, uint64_t now, int64_t timeout_override_ns) {
    if (!uart_present(u)) return false;
    bool changed = false;
    if (u.rx_read_since_service) {
        u.rx_activity_ns = now;
        u.rx_read_since_service = false;
    }

    if (!loopback(u)) {
        uint64_t every = modem_interval_ns(u, now);
        if (every == 0 || now >= u.last_modem_poll_ns + every) {
            uint8_t before = u.msr_delta;
            uint8_t lines_before = u.msr_lines;
            update_modem(u, u.line->modem_lines());
            if (u.msr_delta != before || u.msr_lines != lines_before) changed = true;
            u.last_modem_poll_ns = now;
        }
    }

    if (tx_pump(u)) changed = true;

    if (uart_wants_input(u)) {
        RxChar in[16];
        int room = depth(u) - u.rx.count;
        int n = u.line->read(in, room);
        for (int i = 0; i < n; ++i) rx_push(u, in[i].byte, in[i].errors, now);
        if (n > 0) {
            u.moved += static_cast<uint32_t>(n);
            changed = true;
        }
    }

    if (u.fifo_on && u.rx.count > 0 && !u.timeout_pending) {
        uint64_t wait = timeout_override_ns >= 0 ? static_cast<uint64_t>(timeout_override_ns)
                                                 : 4 * u.char_ns;
        if (now >= u.rx_activity_ns + wait) {
            u.timeout_pending = true;
            changed = true;
        }
    }
    return changed;
}

int64_t uart_next_deadline_ns(const Uart& u, uint64_t now, int64_t timeout_override_ns) {
    if (!uart_present(u)) return -1;
    int64_t best = -1;
    auto consider = [&](uint64_t at) {
        int64_t d = at > now ? static_cast<int64_t>(at - now) : 0;
        if (best < 0 || d < best) best = d;
    };
    if (u.fifo_on && u.rx.count > 0 && !u.timeout_pending) {
        uint64_t wait = timeout_override_ns >= 0 ? static_cast<uint64_t>(timeout_override_ns)
                                                 : 4 * u.char_ns;
        consider(u.rx_activity_ns + wait);
    }
    uint64_t every = loopback(u) ? 0 : modem_interval_ns(u, now);
    if (every > 0) consider(u.last_modem_poll_ns + every);
    return best;
}
