// Network serial lines: a UART slot wired to a serial port on the network. Two kinds:
// "tcp:HOST:PORT" carries the raw bytes both ways, as a serial server's raw mode does
// (the server's line settings are its own; TCP's flow control holds the far end back
// while the program does not take bytes in), and "rfc2217:HOST:PORT" is a Telnet
// session with the Com Port Control option of RFC 2217: the line's speed, data bits,
// parity, stop bits, break, DTR and RTS go to the server as the option's commands,
// the server tells CTS, DSR, RI, DCD and line errors back, and a 0xFF in the data
// travels doubled. HOST is a name, an IPv4 address or an IPv6 address in brackets
// ("tcp:[::1]:4001"). A connection that the far end closes, resets or lets time out
// makes the line lost, as an unplugged device. Connecting never waits longer than
// NET_CONNECT_TIMEOUT_MS, and a termination signal ends the wait.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/pc/serial_line.h"

// The longest wait for a connection (name lookup included).
constexpr int NET_CONNECT_TIMEOUT_MS = 10000;

// A network binding taken apart.
struct NetBinding {
    bool telnet = false; // rfc2217: rather than tcp:
    std::string host;    // without brackets
    std::string port;    // a number or a service name
};
// True when a device text names a network line ("tcp:" or "rfc2217:", any case).
bool is_net_binding(const std::string& device);
// Take a binding apart; false, with the reason, when it is malformed.
bool parse_net_binding(const std::string& device, NetBinding& out, std::string& reason);

// A connection being made, looked at without waiting (or with a bounded wait).
struct NetDial;
struct NetDialDeleter {
    void operator()(NetDial* d) const;
};
using NetDialPtr = std::unique_ptr<NetDial, NetDialDeleter>;
enum class DialState { pending, connected, failed };
// Begin connecting for a binding; nullptr, with the reason, when it is malformed.
NetDialPtr net_dial_start(const std::string& device, std::string& reason);
// Go on connecting for at most wait_ms; failed comes with the reason ("HOST port
// PORT: Connection refused"), and so does a dial older than NET_CONNECT_TIMEOUT_MS.
DialState net_dial_step(NetDial& d, int wait_ms, std::string& reason);
// The line of a connected dial (once).
std::unique_ptr<SerialLine> net_dial_line(NetDial& d);

// The line on a connected stream socket, which it then owns: Telnet with Com Port
// Control when telnet is set, else raw bytes (the dial's end; tests and the fuzz target
// give it one end of a socket pair).
std::unique_ptr<SerialLine> net_line_on_socket(int fd, const std::string& name, bool telnet);

// Connect for a binding, waiting at most NET_CONNECT_TIMEOUT_MS; nullptr, with the
// reason, when no connection can be made, a termination signal came meanwhile or the
// wait hook gave the connection up.
std::unique_ptr<SerialLine> open_net_line(const std::string& device, std::string& reason);
// Asked every 50 ms while open_net_line waits: true gives the connection up (the user
// pressed ESC, say). nullptr: nothing is asked.
using NetWaitHook = bool (*)();
void net_set_wait_hook(NetWaitHook hook);
// The text after "tcp:" or "rfc2217:" of a binding ("HOST:PORT").
std::string net_binding_address(const std::string& device);

// The Telnet and Com Port Control codes the line speaks (public for tests and for
// servers written against it).
namespace telnet {
constexpr uint8_t SE = 240, SB = 250, WILL = 251, WONT = 252, DO = 253, DONT = 254, IAC = 255;
constexpr uint8_t OPT_BINARY = 0, OPT_SGA = 3, OPT_COM_PORT = 44;
// Com Port Control commands from the client; the server answers with the code + 100.
constexpr uint8_t CPC_SET_BAUDRATE = 1, CPC_SET_DATASIZE = 2, CPC_SET_PARITY = 3,
                  CPC_SET_STOPSIZE = 4, CPC_SET_CONTROL = 5, CPC_NOTIFY_LINESTATE = 6,
                  CPC_NOTIFY_MODEMSTATE = 7, CPC_SET_LINESTATE_MASK = 10,
                  CPC_SET_MODEMSTATE_MASK = 11, CPC_SERVER = 100;
// SET-CONTROL values.
constexpr uint8_t CTL_FLOW_HARDWARE = 3, CTL_BREAK_ON = 5, CTL_BREAK_OFF = 6, CTL_DTR_ON = 8,
                  CTL_DTR_OFF = 9, CTL_RTS_ON = 11, CTL_RTS_OFF = 12;
} // namespace telnet
