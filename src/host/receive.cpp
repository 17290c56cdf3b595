#include "host/receive.h"

#include <cstdlib>

void host_receive(uint8_t byte) {}
int find_stream_window(uint8_t port, uint8_t stream) { return {}; }
int open_stream_window(uint8_t port, uint8_t stream) { return {}; }
ReceiveState g_rx;
