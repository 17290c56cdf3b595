// The host-mode link: the link state (mode, command flag, current port and stream),
// the HostFrame format, everything written to the KAM apart from single raw bytes
// (lines, frames, special frames, the stream-select frame), and the switch of the KAM
// into and out of host mode.
#pragma once
#include <cstdint>
#include <string_view>

#include "core/link.h"

// Where a line goes: a command or data frame on a port and stream, cut at PACLEN.
struct LineTarget {
    bool command = true;
    uint8_t port = '1';
    uint8_t stream = 'A';
    int paclen = 78;
};
// The current window's target: the link's command flag, port and stream and the
// window's PACLEN.
LineTarget current_line_target();
// Send a line to the KAM: framed and cut at the target's PACLEN in host mode, raw
// with CR otherwise.
void send_line(std::string_view text, const LineTarget& to);
// send_line to the current window's target.
void send_line(std::string_view text);
// The header of a frame to a target (host mode only).
void send_frame_header(const LineTarget& to);
// The header of a frame to the current target.
void send_frame_header();
void send_frame_end();
void send_special(uint8_t code);
void send_stream_select();
// The link follows window n, now the current one: the link state takes the window's
// command flag, port and stream, and the stream-select frame goes out (the window
// table's selection hook).
void link_follow_window(int n);
// Into host mode; kam_in_host when the KAM is in host mode already (started with -h
// or STARTHOST), so that nothing is sent to switch it.
void beginhostmode(bool kam_in_host = false);
// Out of host mode: 0 when done; 1 when the user refused because connects are active,
// 2 when the user refused because QSO logs are open (host mode is kept either way).
int endhostmode();
// In host mode, take in what the KAM has sent so far (the receive queue and what the
// line holds): shown, logged and given to the analyzer as the main loop would, so that
// nothing received is lost when windows and logs close.
void take_in_host_received();
// Write one byte to the KAM and show it to the analyzer (direction DTE).
void host_write(uint8_t byte);
// Where host_write puts its bytes: nullptr (the start) is send_byte; tests pass a
// function that captures every byte written.
using HostSink = void (*)(uint8_t);
void set_host_sink(HostSink sink);
// Back to the start (tests): the link state, the receiver, the typed line, the status
// texts' state and the byte sink.
void reset_host();
// The PACLEN in force for window n: its PACLEN byte, 78 when that is 0.
int window_paclen(int n);
// Special-frame codes (FEND, code, FEND).
namespace special {
constexpr uint8_t XMIT = 'T', RCVE = 'E', RCVI = 'R', PACKET = 'X', CLRXMIT = CAN,
                  CWLOCK = 'L', CWUNLOCK = 'U', QUIT = 'Q';
}
