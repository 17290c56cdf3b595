// The PC's I/O space as the serial driver sees it: four UART slots at the COM
// addresses (0x3F8, 0x2F8, 0x3E8, 0x2E8), the 8259 mask register at 0x21 and its
// end-of-interrupt port at 0x20; the interrupt vector table; the CPU's interrupt flag
// (one lock, also held while a handler runs); and the interrupt thread that calls a
// vector's handler whenever a UART's interrupt line is up and its IRQ unmasked.
// All of it lives in one record in io.cpp; pc_reset puts it back to power-on.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

class SerialLine;

uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t value);
// Block input from a UART's data register: the received characters without a line
// error that are ready, up to max, as one block (what a read of the line returned
// reaches the caller in one piece instead of a byte per RBR read). It stops before a
// character with a line error, which is then read byte by byte with its LSR as on the
// chip. The number taken; 0 for an address that is not a UART's data register.
int inport_block(uint16_t port, uint8_t* out, int max);

using InterruptHandler = void (*)();
InterruptHandler getvect(int vector);
void setvect(int vector, InterruptHandler handler);

// The interrupt lock, which stands for the PC's interrupt flag: held, no handler runs.
// A recursive lock: takes nest on one thread, and the lock is free again when each take
// was given back. The interrupt thread holds it while a handler runs.
void take_interrupt_lock();
void give_interrupt_lock();
// The interrupt lock held for a scope.
class InterruptLock {
public:
    InterruptLock() { take_interrupt_lock(); }
    ~InterruptLock() { give_interrupt_lock(); }
    InterruptLock(const InterruptLock&) = delete;
    InterruptLock& operator=(const InterruptLock&) = delete;
};

// UART chip models a slot can hold.
enum class UartChip : uint8_t { none, u8250, u16450, u16550a };

// Wire a COM slot (0-3) to a line with a UART of the given chip; an empty line leaves
// the slot with no UART (reads 0xFF).
void pc_attach(int slot, std::unique_ptr<SerialLine> line, UartChip chip = UartChip::u16550a);
// What makes the line of the simulated KAM for a slot bound to "sim": the simulator,
// a floor above the platform, is registered by the program at start-up (and by the
// tests that use it). Without one, "sim" cannot be bound.
using SimLineFactory = std::unique_ptr<SerialLine> (*)();
void pc_set_sim_factory(SimLineFactory factory);
// Wire a COM slot to a device named in the configuration: a device path, "sim", or a
// serial port on the network ("tcp:HOST:PORT", "rfc2217:HOST:PORT"; net_line.h).
// False when it cannot be opened; reason then holds the device and the system's reason.
bool pc_bind(int slot, const std::string& device, std::string& reason);
// Open a slot's device again by its binding without holding the caller up: a device
// path or "sim" at once; a network connection is begun at the first call (which waits
// for it at most 50 ms) and looked at by the later ones, which give nullptr with the
// reason "connecting" meanwhile. A connection that fails or times out gives its
// reason, and the next call begins anew. in_use, when given, is set when a device is
// refused because it is another program's (see open_serial_device).
std::unique_ptr<SerialLine> pc_open_again(int slot, const std::string& device, std::string& reason,
                                          bool* in_use = nullptr);
// The line attached to a slot, or nullptr.
SerialLine* pc_line(int slot);
// Take a slot's line off and close it (a device's settings and lock restored).
void pc_detach(int slot);
// True when the slot's line has lost its device (hung up, unplugged).
bool pc_line_lost(int slot);
// False while the slot's line has not learnt its device's modem lines yet (a serial
// server on the network that has not reported them); true for a slot without a line.
bool pc_line_modem_lines_known(int slot);
// Close the device of a lost line (its lock file removed) and leave in its place a
// stand-in of the same name that passes nothing either way; the UART keeps its
// registers.
void pc_let_go(int slot);
// Open the device of a lost line again by the same name (as pc_open_again does: a
// network connection without waiting for it) and wire it to the slot's UART, which
// tells it the chip's settings; false, with the reason, when it cannot be had (yet),
// and the slot stays as it was; in_use as for pc_open_again.
bool pc_reopen(int slot, std::string& reason, bool* in_use = nullptr);
// Detach every slot, closing its line (the device's settings and lock restored).
void pc_detach_all();
// Start and stop the interrupt thread.
void pc_start();
void pc_stop();
bool pc_running();
// Tests: with the thread switched off, pc_start does nothing and the test moves
// bytes itself with pc_service.
void pc_set_thread_enabled(bool on);
// One round of the interrupt thread's work in the calling thread: move bytes
// between the UARTs and their lines and run the handlers of raised interrupt lines,
// until nothing more happens. Returns the number of handler calls.
int pc_service();
// A flood the interrupt thread has handed over to the main loop: milliseconds until the
// main loop is to take the lines' characters itself (0: now), or -1 when none is.
int pc_take_due_ms();
// Take what the lines hold now in the calling thread, as the interrupt thread would (a
// handed-over flood); false when nothing came, which ends the hand-over.
bool pc_take_now();
// Wake the interrupt thread (a line has news for it); harmless when not running.
void pc_wake();
// Tests: the 16550A's character timeout in microseconds instead of four character
// times (-1 goes back to four character times).
void pc_set_char_timeout_us(int us);
// Power-on state: the thread stopped, every slot detached, the vector table empty,
// the 8259 mask as the BIOS leaves it.
void pc_reset();
// CPU seconds the interrupt thread has used so far (0 when it is not running).
double pc_thread_cpu_seconds();

struct PcStats {
    uint64_t rounds = 0;   // rounds of moving bytes and running handlers
    uint64_t handler_calls = 0;
    uint64_t waits = 0;    // times the thread went to sleep in poll
};
PcStats pc_stats();

// Remove the device lock files this process holds; only unlink(), so a crash or
// fatal-signal path may call it. Normal closing removes them by itself.
void pc_remove_locks();
