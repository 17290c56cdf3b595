#include "serial/driver.h"

#include <cstdlib>

int port_open(int channel, int32_t speed, char parity, int data_bits, int stop_bits, unsigned rx_capacity, unsigned tx_capacity, PortRecord& p) { return {}; }
int port_set_line(int32_t speed, char parity, int data_bits, int stop_bits, PortRecord& p) { return {}; }
PortRecord* port_install_handler(void (*entry)(), PortRecord& p) { return nullptr; }
int port_close(PortRecord& p) { return {}; }
int port_get(PortRecord& p) { return {}; }
int port_put(uint8_t byte, PortRecord& p) { return {}; }
int port_send_direct(uint8_t byte, PortRecord& p) { return {}; }
void set_que_status(bool on, PortRecord& p) {}
uint8_t port_set_ier(Bits op, uint8_t bits, PortRecord& p) { return {}; }
uint8_t port_set_mcr(Bits op, uint8_t bits, PortRecord& p) { return {}; }
uint8_t port_set_fcr(Bits op, uint8_t bits, PortRecord& p) { return {}; }
uint8_t port_set_fifo_trigger(uint8_t trigger_bits, PortRecord& p) { return {}; }
void port_save_uart(UartSave& save, PortRecord& p) {}
void port_restore_uart(const UartSave& save, PortRecord& p) {}
void port_start_transmitter(PortRecord& p) {}
void port_interrupt(PortRecord& p) {}
uint8_t port_read_msr(PortRecord& p) { return {}; }
PortRecord Port;
DriverStats g_driver_stats;
const ComAddresses COM_TABLE[4] = {};
