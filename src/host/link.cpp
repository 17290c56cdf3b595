#include "host/link.h"

#include <cstdlib>

void send_line(std::string_view text) {}
void send_frame_header() {}
void send_frame_end() {}
void send_special(uint8_t code) {}
void send_stream_select() {}
void beginhostmode() {}
int endhostmode() { return {}; }
void host_write(uint8_t byte) {}
LinkState g_link;
