// The simulated KAM's reach into the system: the line the kamsim program serves (a
// pseudo-terminal whose slave path it prints, a serial device, raw 8N1 at a speed, or
// a TCP port that takes one connection at a time, raw bytes both ways),
// its modem lines, waiting on it together with the stop signals (SIGTERM, SIGINT), a
// monotonic millisecond clock, and the wake-up timer descriptor that the in-process
// simulator hands to the interrupt thread. Nothing else of the simulator touches the
// operating system.
#pragma once
#include <cstdint>
#include <string>

struct KamPort {
    int fd = -1;       // the pty master, the device, or the connection (-1: none yet)
    int slave_fd = -1; // pty only: kept open so the master never sees a hang-up
    int listen_fd = -1; // TCP only: where connections come in
    bool pty = false;
    bool tcp = false;
    std::string path;  // the slave path, the device path, or "tcp:HOST:PORT" to connect to
};

// Open a pseudo-terminal (its slave set raw once) and keep its slave path in p.path.
bool kamport_open_pty(KamPort& p, std::string& error);
// Open a serial device raw 8N1 at bps with RTS/CTS flow control, DTR and RTS raised.
bool kamport_open_device(KamPort& p, const std::string& path, long bps, std::string& error);
// Listen for TCP connections on "PORT" (every address, IPv4 and IPv6), "HOST:PORT" or
// "[ADDRESS]:PORT"; port 0 takes a free one. p.path tells where to connect. Each new
// connection takes the place of the one before; while there is none, output waits.
bool kamport_listen(KamPort& p, const std::string& where, std::string& error);
// Close the line (and the pty's slave, or the listening socket).
void kamport_close(KamPort& p);
// Take waiting bytes: the count, 0 when there are none now, -1 when the line is gone.
int kamport_read(KamPort& p, uint8_t* buf, int max);
// Offer bytes: how many were taken (0 when the line is full now), -1 on a failure.
int kamport_write(KamPort& p, const uint8_t* buf, int n);
// The host's RTS as the simulator sees it (its CTS input); always high on a pty.
bool kamport_host_rts(KamPort& p);

// What kamport_wait found (bits).
constexpr int KAMPORT_READABLE = 1, KAMPORT_WRITABLE = 2, KAMPORT_STOP = 4;
// Wait until the line is readable (when asked) or writable (when asked), a stop signal
// came, or timeout_ms passed (-1: no timeout).
int kamport_wait(KamPort& p, bool want_write, int timeout_ms, bool want_read = true);
// The simulator's CTS toward the host: the RTS output of a serial device (wired to the
// host's CTS); nothing on a pseudo-terminal or TCP, where reading less holds the host.
void kamport_set_cts(KamPort& p, bool high);
// Catch SIGTERM and SIGINT (and ignore SIGPIPE) so the program can end in order.
void kamport_catch_stop_signals();

// Milliseconds of the monotonic clock.
int64_t kamport_now_ms();

// A descriptor that becomes readable at a monotonic time in milliseconds (-1 on failure).
int wake_timer_open();
// Readable from at_ms on (a time already past: at once); at_ms < 0 disarms it.
void wake_timer_arm(int fd, int64_t at_ms);
// Close a wake-up timer (a negative descriptor is ignored).
void wake_timer_close(int fd);
