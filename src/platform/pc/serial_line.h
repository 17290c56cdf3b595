// The wire side of a UART: a real serial device (termios), a pseudo-terminal, a
// serial port on the network (TCP or RFC 2217), the built-in simulated KAM, or a
// scripted line for tests. The UART model moves bytes between its registers and a
// line; the interrupt thread polls the line.
//
// Every call comes from the interrupt thread or from a thread holding the interrupt
// lock (InterruptLock), so a line never sees two calls at once; a line that is also fed
// from elsewhere (a test, the simulator's own thread) guards its state itself.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

// Modem-status lines in their MSR bit positions.
namespace modem {
constexpr uint8_t CTS = 0x10, DSR = 0x20, RI = 0x40, DCD = 0x80;
}
// Line errors of a received character in their LSR bit positions.
namespace lsr_err {
constexpr uint8_t OVERRUN = 0x02, PARITY = 0x04, FRAMING = 0x08, BREAK = 0x10;
}

struct RxChar {
    uint8_t byte;
    uint8_t errors; // lsr_err bits
};

class SerialLine {
public:
    virtual ~SerialLine() = default;
    // A descriptor that becomes readable when input may be waiting, or -1 (then the
    // interrupt thread polls at poll_interval_ms).
    virtual int poll_fd() const { return -1; }
    virtual int poll_interval_ms() const { return 10; }
    // Take up to max received characters without waiting; returns how many. A line
    // may stop asking the system for input once a read has found everything taken,
    // until rearm_read says more may have come.
    virtual int read(RxChar* out, int max) = 0;
    // Take up to max received characters without a line error as plain bytes, without
    // waiting; it stops before one with an error, which read() then gives. -1 when the
    // line has no such reading (the UART then reads it through read()).
    virtual int read_clean(uint8_t* out, int max) { return -1; }
    // Input may be waiting again (poll said so, or the interrupt thread paused).
    virtual void rearm_read() {}
    // Offer one byte for sending; false when the line cannot take it now.
    virtual bool write(uint8_t byte) = 0;
    // Current modem-status lines (modem:: bits).
    virtual uint8_t modem_lines() = 0;
    // False while what modem_lines() gives is a stand-in: a serial server on the
    // network tells the lines of its device a moment after the connection is made.
    virtual bool modem_lines_known() const { return true; }
    // DTR and RTS as the UART's MCR drives them.
    virtual void set_control(bool dtr, bool rts) = 0;
    // Line format from the UART's divisor and LCR.
    virtual void set_format(long bps, int data_bits, char parity, int stop_bits) = 0;
    // Send a break (LCR bit 6) on or off.
    virtual void set_break(bool on) {}
    // A short description for messages ("/dev/ttyUSB0", "sim").
    virtual std::string name() const = 0;

    // Push out output the line buffered in write(); true when nothing is left over.
    // Called by the interrupt thread after every round of moving bytes.
    virtual bool flush() { return true; }
    // True while buffered output waits for poll_fd() to become writable (the
    // interrupt thread then also waits for that). A line without this that refuses a
    // byte is offered it again after poll_interval_ms.
    virtual bool wants_writable() const { return false; }
    // 0: modem_lines() is cheap and is read at every round; more: it costs a system
    // call and is read at most this often (the interrupt thread wakes for it).
    virtual int modem_poll_ms() const { return 0; }
    // Milliseconds until the line has something due by the clock (a timed event),
    // or -1 when nothing is.
    virtual int wake_in_ms() const { return -1; }
    // What poll reported for poll_fd() when it was not plain readiness (POLLHUP,
    // POLLERR, POLLNVAL bits), so that a hung-up device is not polled in a loop.
    virtual void poll_trouble(short revents) {}
    // True once the device has gone away (hung up, unplugged): for good, since its
    // descriptor is dead; it is not polled any more and what is written to it is lost.
    virtual bool lost() const { return false; }
};
