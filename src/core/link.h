// The link state: host mode or normal mode, the command flag and the port and stream
// that outgoing frames are addressed to (copied from the current window on every
// selection), the protocol analyzer's window number; and the framing bytes of the
// host protocol. Written by the host-mode link's operations (host/link.h), the
// analyzer's window number by the display's analyzer and window operations; every
// other module reads it.
#pragma once
#include <cstdint>

#include "core/ascii.h"

constexpr uint8_t FEND = 0xC0, FESC = 0xDB, TFEND = 0xDC, TFESC = 0xDD;

struct LinkState {
    bool host_mode = false;
    bool command = true;      // outgoing frames are 'C' (true) or 'D'
    uint8_t port = '1';       // current port character
    uint8_t stream = 'A';     // current stream character
    uint8_t analyzer_win = 0; // 0: the protocol analyzer is closed
};
extern LinkState g_link;
