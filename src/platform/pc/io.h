// The PC's I/O space as the serial driver sees it: four UART slots at the COM
// addresses (0x3F8, 0x2F8, 0x3E8, 0x2E8), the 8259 mask register at 0x21 and its
// end-of-interrupt port at 0x20; the interrupt vector table; the CPU's interrupt flag
// (one lock, also held while a handler runs); and the interrupt thread that calls a
// vector's handler whenever a UART's interrupt line is up and its IRQ unmasked.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

class SerialLine;

uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t value);

using InterruptHandler = void (*)();
InterruptHandler getvect(int vector);
void setvect(int vector, InterruptHandler handler);

// The interrupt flag: disable() takes the one interrupt lock, enable() gives it back.
void disable();
void enable();

// UART chip models a slot can hold.
enum class UartChip : uint8_t { none, u8250, u16450, u16550a };

// Wire a COM slot (0-3) to a line with a UART of the given chip; an empty line leaves
// the slot with no UART (reads 0xFF).
void pc_attach(int slot, std::unique_ptr<SerialLine> line, UartChip chip = UartChip::u16550a);
// Wire a COM slot to a device named in the configuration: a device path or "sim".
// False when it cannot be opened; reason then holds the device and the system's reason.
bool pc_bind(int slot, const std::string& device, std::string& reason);
// The line attached to a slot, or nullptr.
SerialLine* pc_line(int slot);
// Detach every slot, closing its line (the device's settings and lock restored).
void pc_detach_all();
// Start and stop the interrupt thread.
void pc_start();
void pc_stop();
