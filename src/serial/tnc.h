// The port to the KAM: N, 8, 1 at the configured speed, 8192-byte queues,
// bidirectional RTS/CTS, status-byte mode, DTR and RTS raised. A device that goes
// away (unplugged, its other end closed) is let go and tried again every two seconds
// until it is back, with the same settings.
#pragma once
#include <cstdint>
#include <string>

constexpr unsigned TNC_QUEUE_SIZE = 8192;
// How often a device that went away is tried again.
constexpr unsigned TNC_RETRY_MS = 2000;
// How long CTS may hold back bytes for the KAM before the port label says so.
constexpr unsigned TNC_CTS_HELD_MS = 3000;

// The TNC port's own state: why the last opening found no device, and the COM slot
// of the open port (-1 while closed).
struct TncState {
    std::string open_reason;
    int slot = -1;
    // The start-up trace (-d): on or off, and where its texts go (the program's trace
    // pause, or a test's recorder).
    bool trace_on = false;
    void (*trace)(const std::string& text) = nullptr;
    // The port's device went away; whether the main loop has heard of it; when it is
    // tried next (monotonic ms); why the last try failed.
    bool gone = false;
    bool gone_told = false;
    uint64_t next_try_ms = 0;
    std::string retry_reason;
    // The last refusal told (a device back under the name but another program's).
    std::string refused_told;
    // Since when CTS holds back bytes (monotonic ms, 0: it does not), and whether that
    // has lasted past TNC_CTS_HELD_MS.
    uint64_t cts_low_since_ms = 0;
    bool cts_held = false;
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
// True when a number of bytes fit into the transmit queue now, or when queueing them
// would not wait (no port open, the device gone; a device found lost is let go of).
bool tnc_room_for(unsigned bytes);
// Queue one byte for the KAM, waiting while the transmit queue is full; dropped while
// the device is gone (or when the program is asked to end during the wait).
int send_byte(uint8_t byte);

// Where the transmit queue's input stands (a running count of the bytes queued for the
// KAM), to mark where something put into it begins and ends.
uint32_t tnc_queued_mark();
// Take back what was queued from one mark to the other, when none of it has begun to
// leave for the KAM and nothing was queued after it; false (nothing changes) otherwise.
bool tnc_take_back(uint32_t from, uint32_t to);
// True while more than half the transmit queue waits to be sent.
bool tnc_queue_busy();

// What happened to the port's device since the last look; refused: a try found a
// device under the name that is another program's (its reason in retry_reason), and
// the port stays without one.
enum class LinkNews { none, gone, back, refused };
// The main loop's look at the device: one that went away is let go (what waits to be
// sent is dropped, the lock released), and tried again every TNC_RETRY_MS.
LinkNews tnc_watch_link();
// True while the open port's device is gone.
bool tnc_device_gone();
// False while the open port's device has not told its modem lines yet (a serial
// server on the network reports them a moment after the connection).
bool tnc_modem_lines_known();
// The main loop's look at the flow of bytes to the KAM: true when it changed whether
// CTS has held them back for more than TNC_CTS_HELD_MS (see tnc_cts_held).
bool tnc_watch_cts();
// True while CTS has been low for more than TNC_CTS_HELD_MS with bytes waiting to go.
bool tnc_cts_held();
// The open port's device as configured ("/dev/ttyUSB0", "sim"); empty while closed.
std::string tnc_device_name();
// A flood from the KAM is handed to the main loop to take when it would sleep:
// milliseconds until it is due (0: now), or -1 when none is.
int tnc_take_due_ms();
// Take what the line holds into the receive queue now; false when nothing came (the
// flood is over).
bool tnc_take_received();
// Bytes queued for the KAM that have not left the UART yet (none while the device is
// gone, since they never will).
bool tnc_output_pending();
