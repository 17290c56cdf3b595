// The host-mode link: the link state (mode, command flag, current port and stream),
// the HostFrame format, everything written to the KAM apart from single raw bytes
// (lines, frames, special frames, the stream-select frame), and the switch of the KAM
// into and out of host mode.
#pragma once
#include <cstdint>
#include <string_view>

constexpr uint8_t FEND = 0xC0, FESC = 0xDB, TFEND = 0xDC, TFESC = 0xDD;
constexpr uint8_t CAN = 0x18;

struct LinkState {
    bool host_mode = false;
    bool command = true;      // outgoing frames are 'C' (true) or 'D'
    uint8_t port = '1';       // current port character
    uint8_t stream = 'A';     // current stream character
    uint8_t analyzer_win = 0; // 0: the protocol analyzer is closed
};
extern LinkState g_link;

// Send a line to the KAM: framed and cut at PACLEN in host mode, raw with CR otherwise.
void send_line(std::string_view text);
void send_frame_header();
void send_frame_end();
void send_special(uint8_t code);
void send_stream_select();
void beginhostmode();
// 1 when the user refused because connects are active, else 0.
int endhostmode();
// Write one byte to the KAM and show it to the analyzer (direction DTE).
void host_write(uint8_t byte);
// Where host_write puts its bytes: nullptr (the start) is send_byte; tests pass a
// function that captures every byte written.
using HostSink = void (*)(uint8_t);
void set_host_sink(HostSink sink);
// The PACLEN in force for window n: its PACLEN byte, 78 when that is 0.
int window_paclen(int n);
// Special-frame codes (FEND, code, FEND).
namespace special {
constexpr uint8_t XMIT = 'T', RCVE = 'E', RCVI = 'R', PACKET = 'X', CLRXMIT = CAN,
                  CWLOCK = 'L', CWUNLOCK = 'U', QUIT = 'Q';
}
