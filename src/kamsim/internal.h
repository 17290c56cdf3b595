// The simulated KAM's inner helpers, shared by its model and its command interpreter:
// timed work, output in the present mode, links of the simulated stations, AMTOR.
#pragma once
#include "kamsim/kamsim.h"

namespace kamsim {

// Queue an action at a time.
void schedule(Kam& k, int64_t at_ms, Action a);
// Queue raw bytes on the output line at the present time.
void emit_bytes(Kam& k, std::string_view bytes);
// Something the KAM reports for (port, stream): a frame in host mode, text in normal mode.
void emit(Kam& k, uint8_t kind, char port, char stream, std::string_view payload);
// The "cmd:" prompt on a line of its own (normal mode).
void show_prompt(Kam& k);
// Switch into host mode (RESET with INTFACE HOST, power-on in host mode, a restart):
// the reset frame FEND FEND 'S' '0' '0' FEND tells the host. Coming from normal mode
// it starts the scenario's steps timed from host mode afresh.
void enter_host(Kam& k);
// The KAM restarts: every link dropped; in host mode when INTFACE is HOST (with the
// reset frame), else the sign-on lines and the prompt.
void restart(Kam& k);
// Drop every link and the HF mode without a word (RESET).
void drop_all_links(Kam& k);
// Start an outgoing connect on a stream.
void start_connect(Kam& k, char port, char stream, const std::string& call);
// Ask for a disconnect of a stream.
void start_disconnect(Kam& k, char port, char stream);
// The HF port back to packet: "<AMTOR STANDBY>" when it was in an AMTOR mode.
void hf_to_packet(Kam& k);
// The HF port into AMTOR standby, calling a station when call is not empty.
void amtor_start(Kam& k, const std::string& call);
// The HF port into FEC or listen mode.
void hf_set_mode(Kam& k, HfMode mode);
// True when the station never answers a connect.
bool station_absent(const Kam& k, const std::string& call);
// A valid callsign: 1-6 letters and digits, an optional -SSID of 0-15.
bool valid_callsign(std::string_view call);
// The sign-on lines of RESET and power-on.
std::vector<std::string> banner_lines(const Kam& k);
// A frame to the host over a rough line: now and then a disturbance first (a frame cut
// after its kind or port byte, a run of FENDs, a busy station on a free stream, FRMR on
// a connected one, a reset in the middle of a frame while nothing is linked), and the
// texts as a real line brings them (CR LF line ends, a VIA path of eight digipeaters,
// "<LINKED TO CALL>" in capitals).
void rough_emit(Kam& k, uint8_t kind, char port, char stream, std::string_view payload);
// Index of a port character (0 VHF, 1 HF) or -1; of a stream character or -1.
int port_index(char port);
int stream_index(char stream);

} // namespace kamsim
