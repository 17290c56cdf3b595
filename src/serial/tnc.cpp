#include "serial/tnc.h"

#include <cstdlib>

const char* port_error_text(int result) { return nullptr; }
int open_comm_port(int port_number, int32_t speed, std::string& error_text) { return {}; }
int reopen_comm_port(int32_t speed, std::string& error_text) { return {}; }
int close_comm_port() { return {}; }
int send_byte(uint8_t byte) { return {}; }
const std::string& port_open_reason() { static std::string none; return none; }
