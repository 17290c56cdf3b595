#include "serial/tnc.h"

#include <chrono>
#include <thread>

#include "core/config.h"
#include "platform/dos/clock.h"
#include "platform/dos/signals.h"
#include "platform/pc/io.h"
#include "platform/pc/serial_line.h"
#include "serial/driver.h"

TncState g_tnc;

namespace {

struct ErrorText {
    int result;
    const char* text;
};
constexpr ErrorText ERROR_TEXTS[] = {
    {PORT_NO_UART, "Cannot access device"},
    {PORT_NO_RXQ, "Could not allocate receive queue"},
    {PORT_NO_TXQ, "Could not allocate transmit queue"},
    {PORT_BAD_PARAM, "Invalid comm parameter:  baud"},
    {PORT_BAD_CHANNEL, "Invalid channel (COM1-4)"},
};

constexpr uint16_t PIC_MASK = 0x21;

void tnc_trace(const std::string& text) {
    if (g_tnc.trace_on && g_tnc.trace) g_tnc.trace(text);
}

void error_result(int result, std::string& text) {
    text.clear();
    text = port_error_text(result);
}

// The device went away: what waits for it is dropped, its descriptor and lock let go;
// it is tried again from the main loop.
void let_go_of_device() {
    if (g_tnc.gone) return;
    g_tnc.gone = true;
    g_tnc.gone_told = false;
    g_tnc.retry_reason.clear();
    g_tnc.refused_told.clear();
    g_tnc.next_try_ms = monotonic_ms() + TNC_RETRY_MS;
    port_discard_output(Port);
    pc_let_go(g_tnc.slot);
}

// Back to a port with its device, gone or not.
void forget_gone() {
    g_tnc.cts_low_since_ms = 0;
    g_tnc.cts_held = false;
    g_tnc.gone = false;
    g_tnc.gone_told = false;
    g_tnc.next_try_ms = 0;
    g_tnc.retry_reason.clear();
    g_tnc.refused_told.clear();
}

} // namespace

void tnc_set_trace(bool on, void (*trace)(const std::string& text)) {
    g_tnc.trace_on = on;
    g_tnc.trace = trace;
}

void reset_tnc() {
    driver_reset();
    g_tnc = TncState{};
}

const char* port_error_text(int result) {
    for (const ErrorText& e : ERROR_TEXTS)
        if (e.result == result) return e.text;
    return "";
}

int open_comm_port(int port_number, int32_t speed, std::string& error_text) {
    g_tnc.open_reason.clear();
    g_tnc.slot = -1;
    forget_gone();
    bool bound_here = false;
    if (port_number >= 1 && port_number <= 4) {
        int slot = port_number - 1;
        if (!pc_line(slot)) {
            std::string reason;
            if (pc_bind(slot, g_config.com_device[slot], reason)) {
                bound_here = true;
            } else {
                g_tnc.open_reason = reason;
            }
        }
        pc_start();
    }

    int result = port_open(port_number - 1, speed, 'N', 8, 1, TNC_QUEUE_SIZE, TNC_QUEUE_SIZE, Port);
    if (result < 0) {
        if (bound_here) pc_detach(port_number - 1);
        error_result(result, error_text);
        tnc_trace(error_text);
        return result;
    }
    g_tnc.slot = port_number - 1;

    tnc_trace("Comm port opened ok....init_clock() next");
    // The kit's fast timer needs no starting here: its ticks come from the
    // monotonic clock.
    tnc_trace("init_clock() ok.  now raising DTR and RTS");
    port_set_mcr(Bits::set, 0x0B, Port);
    tnc_trace("now setting bi-directional hardware flow");
    Port.flow_mode = 2;
    tnc_trace("now calling set_que_status(ON,&Port)");
    set_que_status(true, Port);
    tnc_trace("now returning from open_comm_port()");
    return 0;
}

int reopen_comm_port(int32_t speed, std::string& error_text) {
    if (!Port.open) {
        error_result(PORT_NO_UART, error_text);
        return PORT_NO_UART;
    }
    int result = port_set_line(speed, 'N', 8, 1, Port);
    if (result >= 0) return 0;
    // The line table's codes share the opening's texts; a speed without a divisor
    // reads as the bad-parameter text.
    if (result == LINE_BAD_SPEED) result = PORT_BAD_PARAM;
    error_result(result, error_text);
    return result;
}

int close_comm_port() {
    if (!Port.open) return 0;
    // The kit's fast timer has nothing to stop (see open_comm_port).
    set_que_status(false, Port);
    port_set_fifo_trigger(0x00, Port);
    port_set_fcr(Bits::clear, 0x01, Port);
    port_unhook(Port);
    port_set_ier(Bits::clear, 0x0F, Port);
    port_set_mcr(Bits::clear, 0x0B, Port);
    // Changing ports later must not cost memory, and the device goes back to
    // whoever wants it next: the queues are freed and the slot's line closed.
    port_free_queues(Port);
    int slot = Port.channel;
    g_tnc.slot = -1;
    forget_gone();
    pc_detach(slot);
    return 0;
}

const std::string& port_open_reason() { return g_tnc.open_reason; }

bool tnc_room_for(unsigned bytes) {
    if (!Port.open || !Port.tx.buffer || g_tnc.gone) return true;
    if (static_cast<unsigned>(Port.tx.capacity) - Port.tx.count.load() >= bytes) return true;
    if (g_tnc.slot >= 0 && pc_line_lost(g_tnc.slot)) {
        let_go_of_device();
        return true;
    }
    return false;
}

uint32_t tnc_queued_mark() {
    if (!Port.open || !Port.tx.buffer) return 0;
    return port_tx_mark(Port);
}

bool tnc_take_back(uint32_t from, uint32_t to) {
    if (!Port.open || !Port.tx.buffer || g_tnc.gone) return false;
    return port_take_back(Port, from, to);
}

bool tnc_queue_busy() {
    return static_cast<unsigned>(Port.tx.capacity >> 1) < static_cast<unsigned>(Port.tx.count.load());
}

int send_byte(uint8_t byte) {
    // With no port open there is no queue to wait for, and with the device gone
    // nothing to send to.
    if (!Port.open || !Port.tx.buffer || g_tnc.gone) return 0;
    while (port_put(byte, Port) != 0) {
        // The full queue waits for the KAM; it does not wait for a device that went
        // away, nor hold up a program that was asked to end.
        if (g_tnc.slot >= 0 && pc_line_lost(g_tnc.slot)) {
            let_go_of_device();
            return 0;
        }
        if (signals_termination_requested()) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!Port.open) return 0;
    }
    return 0;
}

LinkNews tnc_watch_link() {
    if (!Port.open || g_tnc.slot < 0) return LinkNews::none;
    if (!g_tnc.gone) {
        if (!pc_line_lost(g_tnc.slot)) return LinkNews::none;
        let_go_of_device();
    }
    if (!g_tnc.gone_told) {
        g_tnc.gone_told = true;
        return LinkNews::gone;
    }
    uint64_t now = monotonic_ms();
    if (now < g_tnc.next_try_ms) return LinkNews::none;
    g_tnc.next_try_ms = now + TNC_RETRY_MS;
    bool in_use = false;
    if (!pc_reopen(g_tnc.slot, g_tnc.retry_reason, &in_use)) {
        // A device that is back under the name but another program's is told, once
        // for each reason; it stays gone and is tried again.
        if (!in_use || g_tnc.retry_reason == g_tnc.refused_told) return LinkNews::none;
        g_tnc.refused_told = g_tnc.retry_reason;
        return LinkNews::refused;
    }
    forget_gone();
    return LinkNews::back;
}

bool tnc_device_gone() { return g_tnc.gone; }

bool tnc_modem_lines_known() { return g_tnc.slot < 0 || pc_line_modem_lines_known(g_tnc.slot); }

bool tnc_watch_cts() {
    bool held_back = Port.open && !g_tnc.gone && Port.cts_held.load() != 0 && Port.tx.count.load() != 0;
    uint64_t now = monotonic_ms();
    if (!held_back) g_tnc.cts_low_since_ms = 0;
    else if (g_tnc.cts_low_since_ms == 0) g_tnc.cts_low_since_ms = now;
    bool held = held_back && now - g_tnc.cts_low_since_ms > TNC_CTS_HELD_MS;
    if (held == g_tnc.cts_held) return false;
    g_tnc.cts_held = held;
    return true;
}

bool tnc_cts_held() { return g_tnc.cts_held; }

std::string tnc_device_name() {
    if (g_tnc.slot < 0) return {};
    SerialLine* line = pc_line(g_tnc.slot);
    return line ? line->name() : std::string();
}

bool tnc_output_pending() {
    if (!Port.open || g_tnc.gone) return false;
    if (g_tnc.slot >= 0 && pc_line_lost(g_tnc.slot)) return false;
    return Port.tx.count.load() != 0 || !port_transmitter_empty(Port);
}

int tnc_take_due_ms() { return pc_take_due_ms(); }

bool tnc_take_received() { return pc_take_now(); }
