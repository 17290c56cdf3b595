#include "platform/pc/io.h"

#include <cstdlib>

uint8_t inportb(uint16_t port) { return {}; }
void outportb(uint16_t port, uint8_t value) {}
InterruptHandler getvect(int vector) { return {}; }
void setvect(int vector, InterruptHandler handler) {}
void disable() {}
void enable() {}
void pc_attach(int slot, std::unique_ptr<SerialLine> line, UartChip chip) {}
bool pc_bind(int slot, const std::string& device, std::string& reason) { return false; }
SerialLine* pc_line(int slot) { return nullptr; }
void pc_detach_all() {}
void pc_start() {}
void pc_stop() {}
#include "platform/pc/serial_line.h"
