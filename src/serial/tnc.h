// The port to the KAM: N, 8, 1 at the configured speed, 8192-byte queues,
// bidirectional RTS/CTS, status-byte mode, DTR and RTS raised.
#pragma once
#include <cstdint>
#include <string>

constexpr unsigned TNC_QUEUE_SIZE = 8192;

// The TNC port's own state: why the last opening found no device, and the COM slot
// of the open port (-1 while closed).
struct TncState {
    std::string open_reason;
    int slot = -1;
    // The start-up trace (-d): on or off, and where its texts go (the program's trace
    // pause, or a test's recorder).
    bool trace_on = false;
    void (*trace)(const std::string& text) = nullptr;
};
extern TncState g_tnc;

// Switch the trace of the opening's steps on or off and say where its texts go.
void tnc_set_trace(bool on, void (*trace)(const std::string& text));
// Back to the start (tests): the driver, the port record and the TNC port's state.
void reset_tnc();

// The error text of a negative driver result ("Cannot access device", ...).
const char* port_error_text(int result);
// Open COM1-COM4 for the KAM (binding its slot to the configured device first when
// nothing is wired there); 0, or the driver's result with its text.
int open_comm_port(int port_number, int32_t speed, std::string& error_text);
// Change the open port's speed; everything else stays as it is.
int reopen_comm_port(int32_t speed, std::string& error_text);
// Shut the port down; the queues are freed and the slot's device let go.
int close_comm_port();
// Why the last opening found no device on the slot (the device and the system's
// reason), empty when it did or when the slot was not bound to a device.
const std::string& port_open_reason();
// Queue one byte for the KAM, waiting while the transmit queue is full.
int send_byte(uint8_t byte);
