#include "platform/pc/serial_line.h"

std::unique_ptr<SerialLine> make_sim_line() { return nullptr; }
