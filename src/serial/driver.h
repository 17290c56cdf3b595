// The interrupt-driven UART driver: the port record, its two ring buffers, the
// interrupt handler with hardware and software flow control, water marks and error
// counters, and the register operations. The program has one record, Port, bound to
// the KAM.
#pragma once
#include <atomic>
#include <cstdint>

// A ring buffer of bytes. The count is changed by single increments and decrements
// from both sides (main loop and interrupt handler); each index has one writer. The
// overflow and total counters are written by one side and read by the other.
struct SerialQueue {
    uint8_t* buffer = nullptr;
    uint16_t capacity = 0;
    uint16_t read_index = 0;
    uint16_t write_index = 0;
    std::atomic<uint16_t> count{0};
    std::atomic<uint16_t> overflow{0}; // bytes refused
    std::atomic<uint32_t> total{0};    // bytes stored or sent
    std::atomic<uint16_t> active{0}; // transmit queue: transmitter-active flag
};

// One entry of the COM table.
struct ComAddresses {
    uint16_t base, data, ier, iir, lcr, mcr, lsr, msr, dll, dlm, scratch;
    uint8_t vector;
    uint8_t and_mask;
};
extern const ComAddresses COM_TABLE[4];

struct UartSave {
    uint8_t ier, lcr, mcr, dll, dlm, scratch;
};

struct PortRecord {
    UartSave save{};
    SerialQueue rx;
    uint16_t parity_errors = 0, framing_errors = 0, overrun_errors = 0, breaks = 0;
    uint16_t status_mode = 0;
    uint16_t match_count = 0;
    int16_t match_char = -1;
    SerialQueue tx;
    uint16_t uart_type = 0;     // 0 none, 1 8250, 2 16450, 3 16550A
    uint16_t fifo_enabled = 0;
    uint16_t fifo_trigger = 0;  // 1, 4, 8 or 14
    uint16_t channel = 0;
    const ComAddresses* com = nullptr;
    int32_t speed = 0;
    uint16_t data_bits = 0, stop_bits = 0;
    char parity = 'N';
    uint16_t open = 0;
    void (*saved_vector)() = nullptr;
    uint8_t saved_mask = 0;
    uint8_t ier_at_install = 0;
    uint8_t vector = 0;
    uint8_t and_mask = 0;
    uint16_t xonxoff = 0;
    std::atomic<uint16_t> xoff_sent{0};
    std::atomic<uint16_t> xoff_received{0};
    uint16_t xon_char = 0x11;   // 256: any received character resumes
    uint16_t xoff_char = 0x13;
    uint16_t high_water = 0, low_water = 0;
    uint16_t flow_mode = 0;     // 0 none, 1 RTS while sending, 2 bidirectional RTS/CTS
    std::atomic<uint16_t> rts_raised{0};
    uint16_t dcd_gating = 0, dcd_up = 0, dsr_gating = 0, dsr_up = 0;
    uint8_t line_status_acc = 0, modem_status_acc = 0;
    uint16_t ier_retrigger = 0;
    uint16_t ticks_per_second = 0; // for port_send_direct
    // The transmit path found CTS low and stopped (flow modes 1 and 2); whichever MSR
    // read first sees CTS high again restarts the transmitter.
    std::atomic<uint16_t> cts_held{0};
    // The record the entry point's slot served before this one was opened, given
    // the slot back when this one closes.
    struct PortRecord* slot_before = nullptr;
};

// The program's one port record, bound to the KAM.
extern PortRecord Port;

struct DriverStats {
    uint32_t interrupts = 0;
    uint32_t unexpected = 0;
};
extern DriverStats g_driver_stats;

// The two interrupt entry points' slots: the record each one serves (the one most
// recently opened on its IRQ line).
struct DriverSlots {
    PortRecord* irq4 = nullptr; // COM1 and COM3
    PortRecord* irq3 = nullptr; // COM2 and COM4
};
extern DriverSlots g_driver_slots;
// The entry points installed in the vector table.
void port_entry_irq4();
void port_entry_irq3();
// Give the record's entry-point slot back to the record it served before (when the
// slot still serves this one); done when a record closes or fails to open.
void port_release_slot(PortRecord& p);
// Back to the state at program start (tests): slots empty, statistics zero, Port
// cleared and its queues given back.
void driver_reset();

// Driver results of port_open.
constexpr int PORT_NO_UART = -1, PORT_NO_RXQ = -2, PORT_NO_TXQ = -3, PORT_BAD_PARAM = -4,
              PORT_BAD_CHANNEL = -5;

// Open a channel (0-3): detect the UART, take the queues, install the handler, set
// the line; 0 or one of the results above.
int port_open(int channel, int32_t speed, char parity, int data_bits, int stop_bits,
              unsigned rx_capacity, unsigned tx_capacity, PortRecord& p);
// port_set_line also refuses a speed outside 1 to 115200 (no divisor), nothing written.
constexpr int LINE_BAD_PARITY = -1, LINE_BAD_DATA_BITS = -2, LINE_BAD_STOP_BITS = -3,
              LINE_BAD_SPEED = -4;
// Set speed, parity letter, data and stop bits; raises DTR, RTS and OUT2 afresh.
int port_set_line(int32_t speed, char parity, int data_bits, int stop_bits, PortRecord& p);
// Put an entry point in the record's vector and unmask its IRQ; the record back.
PortRecord* port_install_handler(void (*entry)(), PortRecord& p);
// Restore the UART and the controller and give the queues back.
int port_close(PortRecord& p);
// Hold the far end back (RTS low) or let it send again. While the driver's own flow
// control holds it (a receive queue above its low-water mark in mode 2), RTS stays low
// until the queue is read down and the driver raises it.
void port_hold_sender(bool hold, PortRecord& p);
// The parts of a closing that every close shares: with interrupts disabled, the saved
// vector and 8259 mask back and the entry-point slot given back...
void port_unhook(PortRecord& p);
// ...and the queues given back, empty, the record no longer open.
void port_free_queues(PortRecord& p);
// The next receive entry (status byte high, data low, 0 to 0xFFFF), or -1 when empty.
int port_get(PortRecord& p);
// Take up to max receive entries at once: their data bytes into data, the status
// bytes dropped, then the low-water work of port_get once. The number taken.
int port_get_data(PortRecord& p, uint8_t* data, int max);
// Queue a byte for sending; -1 (counted) when the transmit queue is full.
int port_put(uint8_t byte, PortRecord& p);
// Write a byte straight to the UART once it is empty: 1, or 0 after one second.
int port_send_direct(uint8_t byte, PortRecord& p);
// Status-byte mode on or off: each received byte followed by its status byte.
void set_que_status(bool on, PortRecord& p);
enum class Bits { clear, set };
// Set or clear bits of IER, MCR or FCR (read at the IIR address); the value written.
uint8_t port_set_ier(Bits op, uint8_t bits, PortRecord& p);
uint8_t port_set_mcr(Bits op, uint8_t bits, PortRecord& p);
uint8_t port_set_fcr(Bits op, uint8_t bits, PortRecord& p);
// Replace the FIFO trigger bits (0x00, 0x40, 0x80, 0xC0); the value written.
uint8_t port_set_fifo_trigger(uint8_t trigger_bits, PortRecord& p);
// Save or restore IER, LCR, MCR, the divisor and the scratch register.
void port_save_uart(UartSave& save, PortRecord& p);
void port_restore_uart(const UartSave& save, PortRecord& p);
// Make the UART raise its transmit interrupt (IER bit 1 off and on).
void port_start_transmitter(PortRecord& p);
// The interrupt handler common to both entry points.
void port_interrupt(PortRecord& p);
// Read the modem-status register of the record's UART (a transmitter that CTS held
// starts again when this read shows CTS high).
uint8_t port_read_msr(PortRecord& p);
// True when the UART has sent everything it was given (LSR: transmitter empty).
bool port_transmitter_empty(PortRecord& p);
// Drop every byte waiting in the transmit queue; the transmitter goes idle.
void port_discard_output(PortRecord& p);
// Where the transmit queue's input stands: the running count of bytes put into it
// (those that have left it and those that wait), read as one.
uint32_t port_tx_mark(PortRecord& p);
// Take back the bytes put into the transmit queue from one mark to another, when
// none of them has left the queue yet and nothing was put after them: they are
// removed from its end and true is returned; otherwise nothing changes.
bool port_take_back(PortRecord& p, uint32_t from, uint32_t to);
