#include "serial/driver.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "platform/dos/clock.h"
#include "platform/pc/io.h"

PortRecord Port;
DriverStats g_driver_stats;
DriverSlots g_driver_slots;

const ComAddresses COM_TABLE[4] = {
    {0x3F8, 0x3F8, 0x3F9, 0x3FA, 0x3FB, 0x3FC, 0x3FD, 0x3FE, 0x3F8, 0x3F9, 0x3FF, 0x0C, 0xEF},
    {0x2F8, 0x2F8, 0x2F9, 0x2FA, 0x2FB, 0x2FC, 0x2FD, 0x2FE, 0x2F8, 0x2F9, 0x2FF, 0x0B, 0xF7},
    {0x3E8, 0x3E8, 0x3E9, 0x3EA, 0x3EB, 0x3EC, 0x3ED, 0x3EE, 0x3E8, 0x3E9, 0x3EF, 0x0C, 0xEF},
    {0x2E8, 0x2E8, 0x2E9, 0x2EA, 0x2EB, 0x2EC, 0x2ED, 0x2EE, 0x2E8, 0x2E9, 0x2EF, 0x0B, 0xF7},
};

namespace {

constexpr uint16_t PIC_COMMAND = 0x20, PIC_MASK = 0x21;
constexpr uint8_t PIC_EOI = 0x20;

constexpr uint8_t IER_RDA = 0x01, IER_THRE = 0x02, IER_RLS = 0x04, IER_MS = 0x08;
constexpr uint8_t MCR_RTS = 0x02, MCR_DTR_RTS_OUT2 = 0x0B;
constexpr uint8_t LCR_DLAB = 0x80;
constexpr uint8_t LSR_DR = 0x01, LSR_OE = 0x02, LSR_PE = 0x04, LSR_FE = 0x08, LSR_BI = 0x10,
                  LSR_ERRORS = 0x1E, LSR_THRE = 0x20, LSR_TEMT = 0x40;
constexpr uint8_t MSR_DCTS = 0x01, MSR_DDSR = 0x02, MSR_DDCD = 0x08, MSR_CTS = 0x10,
                  MSR_DSR = 0x20, MSR_DCD = 0x80;
constexpr uint8_t IIR_MODEM = 0, IIR_NONE = 1, IIR_THRE = 2, IIR_RDA = 4, IIR_RLS = 6;

// The kit's timer runs this many times faster than the PC's 18.2 Hz tick.
constexpr int KIT_TIMER_FACTOR = 5;

struct ParityBits {
    char letter;
    uint8_t bits;
};
constexpr ParityBits PARITY_BITS[] = {
    {'N', 0x00}, {'O', 0x08}, {'E', 0x18}, {'M', 0x28}, {'S', 0x38},
};

struct StopBits {
    int count;
    uint8_t bits;
};
constexpr StopBits STOP_BITS[] = {{1, 0x00}, {2, 0x04}};

struct TriggerLevel {
    uint8_t bits;
    uint16_t level;
};
constexpr TriggerLevel TRIGGER_LEVELS[] = {{0x00, 1}, {0x40, 4}, {0x80, 8}, {0xC0, 14}};

// Back to the state of a record never opened.
void clear_record(PortRecord& p) {
    p.~PortRecord();
    new (&p) PortRecord();
}

void free_queues(PortRecord& p) {
    delete[] p.rx.buffer;
    delete[] p.tx.buffer;
    p.rx.buffer = nullptr;
    p.tx.buffer = nullptr;
}

// A zero-filled buffer of a capacity that fits the 16-bit fields, or nullptr.
uint8_t* take_buffer(unsigned capacity) {
    if (capacity > 0xFFFE) return nullptr;
    return new (std::nothrow) uint8_t[capacity == 0 ? 1 : capacity]();
}

// Store one byte in a queue: the byte, then the write index, then the count.
void queue_store(SerialQueue& q, uint8_t byte) {
    q.buffer[q.write_index] = byte;
    if (++q.write_index >= q.capacity) q.write_index = 0;
    q.count.fetch_add(1);
}

// A run of bytes into the ring from index at, in at most two pieces (up to the end of
// the ring and on from its start); the index after them. Counts are the caller's.
unsigned ring_put(SerialQueue& q, unsigned at, const uint8_t* bytes, unsigned n) {
    const unsigned first = std::min(n, q.capacity - at);
    std::memcpy(q.buffer + at, bytes, first);
    std::memcpy(q.buffer, bytes + first, n - first);
    at += n;
    return at >= q.capacity ? at - q.capacity : at;
}

// A run of bytes out of the ring from index at, as ring_put puts them; the index after.
unsigned ring_get(const SerialQueue& q, unsigned at, uint8_t* out, unsigned n) {
    const unsigned first = std::min(n, q.capacity - at);
    std::memcpy(out, q.buffer + at, first);
    std::memcpy(out + first, q.buffer, n - first);
    at += n;
    return at >= q.capacity ? at - q.capacity : at;
}

// Bytes into the ring from index at, each followed by the same status byte; the index
// after them. Counts are the caller's.
unsigned ring_put_paired(SerialQueue& q, unsigned at, const uint8_t* bytes, unsigned n, uint8_t status) {
    while (n > 0) {
        // The pairs that fit before the end of the ring go without a look at it.
        unsigned run = std::min(n, (q.capacity - at) / 2);
        uint8_t* to = q.buffer + at;
        for (unsigned i = 0; i < run; ++i) {
            to[2 * i] = bytes[i];
            to[2 * i + 1] = status;
        }
        at += 2 * run;
        bytes += run;
        n -= run;
        if (at >= q.capacity) at -= q.capacity;
        if (n > 0 && at + 1 == q.capacity) { // a pair across the end
            q.buffer[at] = *bytes++;
            q.buffer[0] = status;
            at = 1;
            --n;
        }
    }
    return at;
}

// The data bytes of n pairs out of the ring from index at, as ring_put_paired puts
// them; the index after.
unsigned ring_get_paired(const SerialQueue& q, unsigned at, uint8_t* out, unsigned n) {
    while (n > 0) {
        unsigned run = std::min(n, (q.capacity - at) / 2);
        const uint8_t* from = q.buffer + at;
        for (unsigned i = 0; i < run; ++i) out[i] = from[2 * i];
        at += 2 * run;
        out += run;
        n -= run;
        if (at >= q.capacity) at -= q.capacity;
        if (n > 0 && at + 1 == q.capacity) {
            *out++ = q.buffer[at];
            at = 1;
            --n;
        }
    }
    return at;
}

// Take one byte: the byte, then the read index, then the count.
uint8_t queue_take(SerialQueue& q) {
    uint8_t byte = q.buffer[q.read_index];
    if (++q.read_index >= q.capacity) q.read_index = 0;
    q.count.fetch_sub(1);
    return byte;
}

// A received byte into the receive queue, or counted as overflow when it is full.
void receive_store(PortRecord& p, uint8_t byte) {
    if (p.rx.count.load() >= p.rx.capacity) {
        ++p.rx.overflow;
        return;
    }
    queue_store(p.rx, byte);
    ++p.rx.total;
}

uint8_t read_msr(PortRecord& p) {
    uint8_t msr = inportb(p.com->msr);
    p.modem_status_acc |= msr;
    return msr;
}

// A transmitter that CTS stopped starts again as soon as an MSR read shows CTS high,
// whichever read that is (the modem-status pass, the status byte, the main loop's).
void restart_if_cts_back(PortRecord& p, uint8_t msr) {
    if (!p.cts_held.load() || !(msr & MSR_CTS) || p.flow_mode == 0) return;
    p.cts_held.store(0);
    p.tx.active.store(1);
    port_start_transmitter(p);
}

void set_rts(PortRecord& p, bool raised) {
    uint8_t mcr = inportb(p.com->mcr);
    outportb(p.com->mcr, raised ? (mcr | MCR_RTS) : (mcr & ~MCR_RTS));
}

// Characters taken from a 16550A in one block at most.
constexpr int RX_BLOCK_MAX = 1024;

// Store the characters of a block as the byte-wise path stores each one: the match
// count, the overflow check, in status-byte mode the status byte (one fresh MSR read
// for the block, no line-error bits: a block has none), and in flow mode 2 RTS dropped
// when a character arrives with the high water mark reached. The count grows once,
// after the bytes are in place.
void store_block(PortRecord& p, const uint8_t* bytes, int n) {
    SerialQueue& q = p.rx;
    uint8_t msr = 0;
    if (p.status_mode) msr = read_msr(p);
    const uint8_t status = static_cast<uint8_t>(msr & 0xF0);
    const unsigned count = q.count.load();
    const unsigned entry = p.status_mode ? 2 : 1;
    const unsigned last_before = count + (unsigned(n) - 1) * entry; // what the last one finds
    if (p.match_char < 0 && count + unsigned(n) * entry <= q.capacity &&
        (p.flow_mode != 2 || last_before < p.high_water)) {
        // Room for all, nothing to count and no water mark on the way: copied straight.
        uint16_t at = q.write_index;
        if (entry == 1)
            at = static_cast<uint16_t>(ring_put(q, at, bytes, unsigned(n)));
        else
            at = static_cast<uint16_t>(ring_put_paired(q, at, bytes, unsigned(n), status));
        q.write_index = at;
        q.total.fetch_add(unsigned(n) * entry);
        q.count.fetch_add(static_cast<uint16_t>(unsigned(n) * entry));
        if (p.status_mode) restart_if_cts_back(p, msr);
        return;
    }
    unsigned stored = 0, refused = 0;
    bool drop_rts = false;
    auto store = [&](uint8_t b) {
        if (count + stored >= q.capacity) {
            ++refused;
            return;
        }
        q.buffer[q.write_index] = b;
        if (++q.write_index >= q.capacity) q.write_index = 0;
        ++stored;
    };
    for (int i = 0; i < n; ++i) {
        const uint8_t b = bytes[i];
        if (p.flow_mode == 2 && count + stored >= p.high_water) drop_rts = true;
        if (p.match_char >= 0 && b == p.match_char) ++p.match_count;
        store(b);
        if (p.status_mode) store(status);
    }
    if (refused) q.overflow.fetch_add(static_cast<uint16_t>(refused));
    q.total.fetch_add(stored);
    q.count.fetch_add(static_cast<uint16_t>(stored));
    if (drop_rts) {
        p.rts_raised.store(0);
        set_rts(p, false);
    }
    if (p.status_mode) restart_if_cts_back(p, msr);
}

// A 16550A without XON/XOFF takes what the line holds as one block (characters without
// a line error; one with an error comes byte by byte). In flow mode 2 the block ends
// with the character that finds the high water mark reached, as the byte-wise path
// drops RTS there. False when nothing was taken this way.
bool receive_block(PortRecord& p) {
    if (p.uart_type != 3 || p.xonxoff) return false;
    int max = RX_BLOCK_MAX;
    if (p.flow_mode == 2) {
        const unsigned entry = p.status_mode ? 2 : 1;
        const unsigned count = p.rx.count.load();
        if (count >= p.high_water) return false;
        const unsigned upto = (p.high_water - count + entry - 1) / entry + 1;
        if (upto < static_cast<unsigned>(max)) max = static_cast<int>(upto);
    }
    uint8_t bytes[RX_BLOCK_MAX];
    const int n = inport_block(p.com->data, bytes, max);
    if (n <= 0) return false;
    store_block(p, bytes, n);
    return true;
}

void receive_pass(PortRecord& p) {
    int slots = p.uart_type == 3 ? 16 : 1;
    bool line_error = false;
    for (int i = 0; i < slots; ++i) {
        uint8_t lsr = inportb(p.com->lsr);
        if (!(lsr & LSR_DR)) break;
        p.line_status_acc |= lsr;
        if (!(lsr & LSR_ERRORS) && receive_block(p)) continue;
        if (lsr & LSR_ERRORS) {
            if (lsr & LSR_PE) ++p.parity_errors;
            if (lsr & LSR_FE) ++p.framing_errors;
            if (lsr & LSR_OE) ++p.overrun_errors;
            if (lsr & LSR_BI) ++p.breaks;
            line_error = true;
        }
        uint8_t byte = inportb(p.com->data);

        if (p.flow_mode == 2 && p.rx.count.load() >= p.high_water) {
            p.rts_raised.store(0);
            set_rts(p, false);
        }

        bool keep = true;
        if (p.xonxoff && !line_error) {
            if (p.rx.count.load() >= p.high_water && !p.xoff_sent.load()) {
                outportb(p.com->data, static_cast<uint8_t>(p.xoff_char));
                p.xoff_sent.store(1);
            }
            if (byte == p.xoff_char) {
                if (!p.xoff_received.load()) {
                    p.xoff_received.store(1);
                    p.tx.active.store(0);
                    port_set_ier(Bits::clear, IER_THRE, p);
                }
            } else if ((byte == p.xon_char || p.xon_char == 256) && p.xoff_received.load()) {
                p.xoff_received.store(0);
                p.tx.active.store(1);
                port_start_transmitter(p);
                if (p.xon_char != 256) keep = false; // the XON itself is not data
            }
        }
        if (!keep) continue;

        if (p.match_char >= 0 && byte == p.match_char) ++p.match_count;
        receive_store(p, byte);
        if (p.status_mode) {
            uint8_t msr = read_msr(p);
            receive_store(p, static_cast<uint8_t>((msr & 0xF0) | ((lsr & LSR_ERRORS) >> 1)));
            restart_if_cts_back(p, msr);
        }
    }
}

// The transmit queue ran dry: the transmitter goes idle. port_put runs beside the
// handler on another thread and only starts a transmitter it sees idle, so a byte it
// queued just now, while the flag was still set, restarts it from here.
void transmitter_idle(PortRecord& p) {
    p.tx.active.store(0);
    port_set_ier(Bits::clear, IER_THRE, p);
    if (p.tx.count.load() != 0 && !p.tx.active.exchange(1)) port_start_transmitter(p);
}

// False when the holding register was busy.
bool transmit_pass(PortRecord& p) {
    uint8_t lsr = inportb(p.com->lsr);
    if (!(lsr & LSR_THRE)) return false;
    int slots = p.uart_type == 3 ? 16 : 1;
    for (int i = 0; i < slots; ++i) {
        if (!p.tx.active.load()) {
            port_set_ier(Bits::clear, IER_THRE, p);
            continue;
        }
        if (p.tx.count.load() == 0) {
            if (p.flow_mode == 1) {
                p.rts_raised.store(0);
                set_rts(p, false);
            }
            transmitter_idle(p);
            continue;
        }
        if ((p.flow_mode == 1 || p.flow_mode == 2) && !(read_msr(p) & MSR_CTS)) {
            if (p.flow_mode == 1) {
                p.rts_raised.store(1);
                set_rts(p, true);
            }
            p.cts_held.store(1);
            break; // the transmit interrupt stays on; CTS coming back restarts it
        }
        if (p.xonxoff && p.xoff_received.load()) continue;
        outportb(p.com->data, queue_take(p.tx));
        ++p.tx.total;
        if (p.tx.count.load() == 0) transmitter_idle(p);
    }
    return true;
}

// Receive interrupts on again once the gating lines allow it, stale bytes dropped.
void gate_open(PortRecord& p) {
    int stale = p.uart_type == 3 ? 16 : 1;
    for (int i = 0; i < stale; ++i) inportb(p.com->data);
    port_set_ier(Bits::set, IER_RDA | IER_RLS, p);
}

void modem_pass(PortRecord& p) {
    uint8_t msr = read_msr(p);
    if ((msr & MSR_DDSR) && p.dsr_gating) {
        if (msr & MSR_DSR) {
            p.dsr_up = 1;
            if (!p.dcd_gating || p.dcd_up) gate_open(p);
        } else {
            p.dsr_up = 0;
            port_set_ier(Bits::clear, IER_RDA | IER_RLS, p);
        }
    }
    if ((msr & MSR_DDCD) && p.dcd_gating) {
        if (msr & MSR_DCD) {
            p.dcd_up = 1;
            if (!p.dsr_gating || p.dsr_up) gate_open(p);
        } else {
            p.dcd_up = 0;
            port_set_ier(Bits::clear, IER_RDA | IER_RLS, p);
        }
    }
    if ((msr & MSR_DCTS) && (msr & MSR_CTS) && p.flow_mode != 0) {
        p.cts_held.store(0);
        p.tx.active.store(1);
        port_start_transmitter(p);
    }
}

void sleep_briefly() { std::this_thread::sleep_for(std::chrono::microseconds(200)); }

} // namespace

namespace {
// An entry point: the handler for the record in its slot; with no open record
// there, only the end of interrupt, so that the IRQ line is not left in service.
void enter(PortRecord* p) {
    if (p && p->com) {
        port_interrupt(*p);
    } else {
        outportb(PIC_COMMAND, PIC_EOI);
    }
}
PortRecord*& slot_of(const PortRecord& p) {
    return (p.channel == 0 || p.channel == 2) ? g_driver_slots.irq4 : g_driver_slots.irq3;
}
} // namespace

void port_entry_irq4() { enter(g_driver_slots.irq4); }

void port_entry_irq3() { enter(g_driver_slots.irq3); }

void port_release_slot(PortRecord& p) {
    const InterruptLock held;
    PortRecord*& slot = slot_of(p);
    if (slot == &p) slot = p.slot_before;
    p.slot_before = nullptr;
}

void driver_reset() {
    const InterruptLock held;
    g_driver_slots = DriverSlots{};
    g_driver_stats = DriverStats{};
    free_queues(Port);
    clear_record(Port);
}

int port_open(int channel, int32_t speed, char parity, int data_bits, int stop_bits,
              unsigned rx_capacity, unsigned tx_capacity, PortRecord& p) {
    if (channel < 0 || channel > 3) return PORT_BAD_CHANNEL;
    if (rx_capacity & 1) ++rx_capacity;
    if (tx_capacity & 1) ++tx_capacity;

    {
        const InterruptLock held;
        free_queues(p); // a record opened again without closing keeps nothing
        clear_record(p);
    }
    p.com = &COM_TABLE[channel];
    p.vector = p.com->vector;
    p.and_mask = p.com->and_mask;
    p.channel = static_cast<uint16_t>(channel);

    port_save_uart(p.save, p);

    if ((inportb(p.com->iir) & 0x30) == 0) p.uart_type = 1;
    if (p.uart_type == 0) return PORT_NO_UART;
    outportb(p.com->scratch, 0x55);
    if (inportb(p.com->scratch) == 0x55) p.uart_type = 2;
    outportb(p.com->iir, 0x81); // FIFOs on, receive trigger at 8
    if ((inportb(p.com->iir) & 0xC0) == 0xC0) {
        p.uart_type = 3;
        p.fifo_enabled = 1;
        p.fifo_trigger = 8;
    }

    uint8_t* rx = take_buffer(rx_capacity);
    if (!rx) return PORT_NO_RXQ;
    uint8_t* tx = take_buffer(tx_capacity);
    if (!tx) {
        delete[] rx;
        clear_record(p);
        return PORT_NO_TXQ;
    }
    p.rx.buffer = rx;
    p.rx.capacity = static_cast<uint16_t>(rx_capacity);
    p.tx.buffer = tx;
    p.tx.capacity = static_cast<uint16_t>(tx_capacity);

    bool irq4 = channel == 0 || channel == 2;
    PortRecord* served = port_install_handler(irq4 ? port_entry_irq4 : port_entry_irq3, p);
    {
        const InterruptLock held;
        PortRecord*& slot = slot_of(p);
        p.slot_before = slot == &p ? nullptr : slot;
        slot = served;
    }

    int line = port_set_line(speed, parity, data_bits, stop_bits, p);
    if (line == LINE_BAD_PARITY || line == LINE_BAD_SPEED) {
        const InterruptLock held;
        setvect(p.vector, p.saved_vector);
        outportb(PIC_MASK, p.saved_mask);
        port_release_slot(p);
        free_queues(p);
        clear_record(p);
        return PORT_BAD_PARAM;
    }

    p.open = 1;
    p.match_char = -1;
    p.high_water = static_cast<uint16_t>(p.rx.capacity - p.rx.capacity / 10);
    p.low_water = static_cast<uint16_t>(p.rx.capacity / 10);
    p.ticks_per_second = static_cast<uint16_t>(KIT_TIMER_FACTOR * 1820 / 100);
    port_set_ier(Bits::set, IER_RDA | IER_RLS | IER_MS, p);
    return 0;
}

int port_set_line(int32_t speed, char parity, int data_bits, int stop_bits, PortRecord& p) {
    int letter = (parity >= 'a' && parity <= 'z') ? parity - 'a' + 'A' : parity;
    const ParityBits* pb = nullptr;
    for (const ParityBits& b : PARITY_BITS)
        if (b.letter == letter) pb = &b;
    if (!pb) return LINE_BAD_PARITY;
    if (data_bits < 5 || data_bits > 8) return LINE_BAD_DATA_BITS;
    const StopBits* sb = nullptr;
    for (const StopBits& b : STOP_BITS)
        if (b.count == stop_bits) sb = &b;
    if (!sb) return LINE_BAD_STOP_BITS;
    // No divisor exists for these speeds (115200 / speed would be 0 or undefined).
    if (speed < 1 || speed > 115200) return LINE_BAD_SPEED;

    p.speed = speed;
    p.parity = static_cast<char>(letter);
    p.data_bits = static_cast<uint16_t>(data_bits);
    p.stop_bits = static_cast<uint16_t>(stop_bits);
    uint32_t divisor = 115200u / static_cast<uint32_t>(speed);
    outportb(p.com->lcr, LCR_DLAB);
    outportb(p.com->dll, static_cast<uint8_t>(divisor & 0xFF));
    outportb(p.com->dlm, static_cast<uint8_t>((divisor >> 8) & 0xFF));
    outportb(p.com->lcr, static_cast<uint8_t>(pb->bits | (data_bits - 5) | sb->bits));
    port_set_mcr(Bits::clear, 0x0F, p);
    port_set_mcr(Bits::set, MCR_DTR_RTS_OUT2, p);
    return 0;
}

PortRecord* port_install_handler(void (*entry)(), PortRecord& p) {
    p.ier_at_install = inportb(p.com->ier);
    outportb(p.com->ier, 0);
    p.saved_vector = getvect(p.vector);
    const InterruptLock held;
    setvect(p.vector, entry);
    p.saved_mask = inportb(PIC_MASK);
    outportb(PIC_MASK, p.saved_mask & p.and_mask);
    return &p;
}

int port_close(PortRecord& p) {
    if (!p.com) return 0;
    port_restore_uart(p.save, p);
    if (p.uart_type == 3) {
        port_set_fifo_trigger(0x00, p);
        port_set_fcr(Bits::clear, 0x01, p);
        p.fifo_enabled = 0;
    }
    port_unhook(p);
    port_free_queues(p);
    return 0;
}

void port_hold_sender(bool hold, PortRecord& p) {
    if (!p.open || !p.com) return;
    if (!hold && p.flow_mode == 2 && p.rx.count.load() > p.low_water) return;
    port_set_mcr(hold ? Bits::clear : Bits::set, MCR_RTS, p);
}

void port_unhook(PortRecord& p) {
    const InterruptLock held;
    setvect(p.vector, p.saved_vector);
    outportb(PIC_MASK, p.saved_mask);
    port_release_slot(p);
}

void port_free_queues(PortRecord& p) {
    const InterruptLock held;
    free_queues(p);
    p.rx.capacity = p.tx.capacity = 0;
    p.rx.count.store(0);
    p.tx.count.store(0);
    p.rx.read_index = p.rx.write_index = 0;
    p.tx.read_index = p.tx.write_index = 0;
    p.tx.active.store(0);
    p.open = 0;
}

namespace {
// After entries were taken: RTS raised again (flow mode 2) and XON sent when the count
// is down to the low water mark.
void after_take(PortRecord& p) {
    if (p.flow_mode == 2 && p.rx.count.load() <= p.low_water && !p.rts_raised.load()) {
        p.rts_raised.store(1);
        port_set_mcr(Bits::set, MCR_RTS, p);
    }
    if (p.xonxoff && p.rx.count.load() <= p.low_water && p.xoff_sent.load()) {
        p.xoff_sent.store(0);
        p.tx.active.store(1);
        if (p.xon_char == 256) {
            port_start_transmitter(p);
        } else {
            port_send_direct(static_cast<uint8_t>(p.xon_char), p);
        }
    }
}
} // namespace

int port_get(PortRecord& p) {
    if (p.rx.count.load() == 0) return -1;
    int entry = queue_take(p.rx);
    if (p.status_mode) {
        // The handler runs beside this thread: a character whose status byte it is
        // storing right now shows as a count of 0. Waiting for the handler to finish
        // keeps every entry's two bytes together.
        if (p.rx.count.load() == 0) {
            const InterruptLock handler_done;
        }
        if (p.rx.count.load() >= 1) entry |= queue_take(p.rx) << 8;
    }
    after_take(p);
    return entry;
}

int port_get_data(PortRecord& p, uint8_t* data, int max) {
    SerialQueue& q = p.rx;
    const unsigned entry = p.status_mode ? 2 : 1;
    // Whole entries only: a status byte the handler is storing now waits for later.
    int n = static_cast<int>(q.count.load() / entry);
    if (n > max) n = max;
    if (n <= 0) return 0;
    unsigned at = q.read_index;
    if (entry == 1)
        at = ring_get(q, at, data, unsigned(n));
    else
        at = ring_get_paired(q, at, data, unsigned(n));
    q.read_index = static_cast<uint16_t>(at);
    q.count.fetch_sub(static_cast<uint16_t>(unsigned(n) * entry));
    after_take(p);
    return n;
}

int port_put(uint8_t byte, PortRecord& p) {
    if (static_cast<int>(p.tx.count.load()) >= static_cast<int>(p.tx.capacity) - 1) {
        ++p.tx.overflow;
        return -1;
    }
    queue_store(p.tx, byte);
    // The byte is counted before the flag is looked at; the handler looks at the
    // count after clearing the flag (transmitter_idle), so one of the two starts it.
    if (!p.tx.active.exchange(1)) port_start_transmitter(p);
    return 0;
}

int port_send_direct(uint8_t byte, PortRecord& p) {
    uint32_t start = ticks91();
    uint32_t left = p.ticks_per_second;
    while (!(inportb(p.com->lsr) & LSR_TEMT) && left > 0) {
        sleep_briefly();
        uint32_t gone = ticks91() - start;
        left = gone >= p.ticks_per_second ? 0 : p.ticks_per_second - gone;
    }
    if (left == 0) return 0;
    outportb(p.com->data, byte);
    ++p.tx.total;
    return 1;
}

// Bytes stored before the status-byte mode came on have no status byte: give each one
// (the modem lines as they are now, no line errors), so that port_get keeps data and
// status in step. Runs with interrupts disabled; the oldest bytes that no longer fit
// are counted as overflow.
void pair_stored_bytes(PortRecord& p) {
    SerialQueue& q = p.rx;
    uint16_t n = q.count.load();
    std::vector<uint8_t> bytes;
    bytes.reserve(n);
    while (q.count.load() > 0) bytes.push_back(queue_take(q));
    q.read_index = q.write_index = 0;
    uint8_t status = static_cast<uint8_t>(read_msr(p) & 0xF0);
    size_t room = q.capacity / 2;
    size_t skip = bytes.size() > room ? bytes.size() - room : 0;
    q.overflow.fetch_add(static_cast<uint16_t>(skip));
    for (size_t i = skip; i < bytes.size(); ++i) {
        queue_store(q, bytes[i]);
        queue_store(q, status);
    }
}

void set_que_status(bool on, PortRecord& p) {
    const InterruptLock held;
    if (on && !p.status_mode && p.rx.buffer && p.rx.count.load() > 0) pair_stored_bytes(p);
    p.status_mode = on ? 1 : 0;
}

uint8_t port_set_ier(Bits op, uint8_t bits, PortRecord& p) {
    const InterruptLock held;
    uint8_t v = inportb(p.com->ier);
    v = op == Bits::set ? (v | bits) : (v & ~bits);
    outportb(p.com->ier, v);
    outportb(p.com->ier, v);
    return v;
}

uint8_t port_set_mcr(Bits op, uint8_t bits, PortRecord& p) {
    const InterruptLock held;
    uint8_t v = inportb(p.com->mcr);
    v = op == Bits::set ? (v | bits) : (v & ~bits);
    outportb(p.com->mcr, v);
    return v;
}

uint8_t port_set_fcr(Bits op, uint8_t bits, PortRecord& p) {
    uint8_t v = inportb(p.com->iir);
    v = op == Bits::set ? (v | bits) : (v & ~bits);
    outportb(p.com->iir, v);
    return v;
}

uint8_t port_set_fifo_trigger(uint8_t trigger_bits, PortRecord& p) {
    uint8_t v = static_cast<uint8_t>((inportb(p.com->iir) & 0x3F) | (trigger_bits & 0xC0));
    outportb(p.com->iir, v);
    for (const TriggerLevel& t : TRIGGER_LEVELS)
        if (t.bits == (trigger_bits & 0xC0)) p.fifo_trigger = t.level;
    return v;
}

void port_save_uart(UartSave& save, PortRecord& p) {
    save.ier = inportb(p.com->ier);
    save.lcr = inportb(p.com->lcr);
    save.mcr = inportb(p.com->mcr);
    outportb(p.com->lcr, save.lcr | LCR_DLAB);
    save.dll = inportb(p.com->dll);
    save.dlm = inportb(p.com->dlm);
    outportb(p.com->lcr, save.lcr);
    if (p.uart_type != 1) save.scratch = inportb(p.com->scratch);
}

void port_restore_uart(const UartSave& save, PortRecord& p) {
    outportb(p.com->ier, save.ier);
    outportb(p.com->lcr, save.lcr);
    outportb(p.com->mcr, save.mcr);
    outportb(p.com->lcr, save.lcr | LCR_DLAB);
    outportb(p.com->dll, save.dll);
    outportb(p.com->dlm, save.dlm);
    outportb(p.com->lcr, save.lcr);
    if (p.uart_type != 1) outportb(p.com->scratch, save.scratch);
}

void port_start_transmitter(PortRecord& p) {
    port_set_ier(Bits::clear, IER_THRE, p);
    port_set_ier(Bits::set, IER_THRE, p);
}

void port_interrupt(PortRecord& p) {
    ++g_driver_stats.interrupts;
    bool holding_busy = false;
    int passes = 16;
    do {
        uint8_t id = inportb(p.com->iir) & 0x07;
        if (id == IIR_NONE) break;
        switch (id) {
        case IIR_MODEM: modem_pass(p); break;
        case IIR_THRE:
            if (!transmit_pass(p)) holding_busy = true;
            break;
        case IIR_RDA:
        case IIR_RLS: receive_pass(p); break;
        default: ++g_driver_stats.unexpected; break;
        }
    } while (passes-- != 0);
    if (p.ier_retrigger && !holding_busy) {
        uint8_t ier = inportb(p.com->ier);
        outportb(p.com->ier, 0);
        outportb(p.com->ier, ier);
        outportb(p.com->ier, ier);
    }
    outportb(PIC_COMMAND, PIC_EOI);
}

uint8_t port_read_msr(PortRecord& p) {
    if (!p.com) return 0;
    const InterruptLock held;
    uint8_t msr = read_msr(p);
    restart_if_cts_back(p, msr);
    return msr;
}

bool port_transmitter_empty(PortRecord& p) {
    if (!p.com) return true;
    return (inportb(p.com->lsr) & LSR_TEMT) != 0;
}

void port_discard_output(PortRecord& p) {
    const InterruptLock held;
    p.tx.read_index = p.tx.write_index;
    p.tx.count.store(0);
    p.cts_held.store(0);
    p.tx.active.store(0);
    if (p.com) port_set_ier(Bits::clear, IER_THRE, p);
}

uint32_t port_tx_mark(PortRecord& p) {
    const InterruptLock held;
    return p.tx.total.load() + p.tx.count.load();
}

bool port_take_back(PortRecord& p, uint32_t from, uint32_t to) {
    const InterruptLock held;
    const uint32_t sent = p.tx.total.load();
    const uint16_t waiting = p.tx.count.load();
    const uint32_t n = to - from;
    // Unsigned differences: the running counts may wrap.
    const bool untouched = static_cast<int32_t>(from - sent) >= 0 && sent + waiting == to && n <= waiting;
    if (untouched && n > 0 && p.tx.capacity > 0) {
        p.tx.write_index = static_cast<uint16_t>((p.tx.write_index + p.tx.capacity - n % p.tx.capacity) % p.tx.capacity);
        p.tx.count.store(static_cast<uint16_t>(waiting - n));
    }
    return untouched;
}
