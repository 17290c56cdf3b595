#include "platform/pc/io.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include "core/pace.h"
#include "core/text.h"
#include "platform/dos/events.h"
#include "platform/pc/net_line.h"
#include "platform/pc/serial_line.h"
#include "platform/pc/termios_line.h"
#include "platform/pc/uart.h"

namespace {

// The COM slots: base address and IRQ line.
struct SlotWiring {
    uint16_t base;
    int irq;
};
constexpr SlotWiring SLOT_WIRING[4] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};
constexpr int SLOT_COUNT = 4;
// IRQ lines with UARTs on them, highest priority first.
constexpr int SERIAL_IRQS[2] = {3, 4};
constexpr int IRQ_BASE_VECTOR = 8;

constexpr uint16_t PIC_COMMAND = 0x20, PIC_MASK = 0x21;
constexpr uint8_t PIC_EOI = 0x20, PIC_SPECIFIC_EOI = 0x60;
constexpr uint8_t PIC_MASK_AT_BOOT = 0xB8; // IRQ 3, 4, 5 and 7 masked

// How long a connection begun again may take before the caller goes on (a server
// nearby answers within it; one further away is looked at by the next call).
constexpr int NEW_DIAL_WAIT_MS = 50;

// Rounds without a sleep before the thread looks at its descriptors again.
constexpr int ROUNDS_PER_BATCH = 64;
struct Slot {
    std::unique_ptr<SerialLine> line;
    Uart uart;
    NetDialPtr dial; // a connection being made again for the slot
};

// What stays in a slot whose device went away: the device's name, no modem lines,
// nothing received, and what is sent is dropped.
class AbsentLine final : public SerialLine {
public:
    explicit AbsentLine(std::string name) : name_(std::move(name)) {}
    int poll_interval_ms() const override { return 1000; }
    int read(RxChar*, int) override { return 0; }
    bool write(uint8_t) override { return true; }
    uint8_t modem_lines() override { return 0; }
    void set_control(bool, bool) override {}
    void set_format(long, int, char, int) override {}
    std::string name() const override { return name_; }
    bool lost() const override { return true; }

private:
    std::string name_;
};

// The flood hand-over between the two threads (besides it they share only the serial
// driver's queues, under the interrupt lock, and the two wake-ups). A flood at line
// speed that the interrupt thread would otherwise wake for every RX_FLOOD_MS is given to
// the main loop: while it idles, it takes the lines' characters itself when they are
// due (pc_take_now runs the interrupt thread's batches, and with them the serial
// driver's handler, on the main thread), so that only one thread wakes for them. The
// interrupt thread then only watches the clock. A wait of the main thread that is not
// its idle wait (a dialog waits for a key) gives the flood back at once; a take that
// brings nothing ends it; a main loop that has not taken it RX_HANDOVER_GRACE_NS after
// it was due (busy without waiting at all) has the interrupt thread take it again.
// Written only by the handover_ functions below.
struct FloodHandover {
    std::atomic<bool> given{false};      // the main loop takes the flood
    std::atomic<uint64_t> take_at_ns{0}; // when it is to take the lines next
    std::atomic<bool> main_idle{false};  // the main thread's latest wait was its idle wait
};

struct PcState {
    Slot slots[SLOT_COUNT];
    InterruptHandler vectors[256] = {};
    uint8_t pic_mask = PIC_MASK_AT_BOOT;
    uint8_t pic_in_service = 0;
    int64_t char_timeout_override_ns = -1;

    // The interrupt flag: a lock that nests on its owner thread (t_flag_depth).
    std::mutex flag;
    std::atomic<int> waiters{0};

    // The interrupt thread.
    std::mutex control;
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<bool> stopping{false};
    bool thread_enabled = true;
    pid_t started_by = 0;
    int wake_fd = -1;
    std::atomic<bool> wake_pending{false};
    FloodHandover handover;
    clockid_t cpu_clock{};
    bool cpu_clock_valid = false;

    // The counters of pc_stats: the interrupt thread counts, any thread reads.
    struct {
        std::atomic<uint64_t> rounds{0}, handler_calls{0}, waits{0};
    } stats;
};

// Never destroyed: the interrupt thread may still run while the process exits.
PcState& pc() {
    static PcState* state = new PcState;
    return *state;
}

thread_local bool t_interrupt_context = false;

// The hand-over's operations, on either thread.

// The interrupt thread gives a flood at now_ns to the idle main loop.
void handover_give(FloodHandover& h, uint64_t now_ns) {
    h.take_at_ns.store(rx_next_take_at(now_ns));
    h.given.store(true);
}

// The flood goes back to the interrupt thread; true when it had been given.
bool handover_end(FloodHandover& h) { return h.given.exchange(false); }

bool handover_given(const FloodHandover& h) { return h.given.load(); }

// When the main loop is to take the flood next, and until when the interrupt thread
// leaves it to the main loop.
uint64_t handover_due_ns(const FloodHandover& h) { return h.take_at_ns.load(); }
uint64_t handover_backstop_ns(const FloodHandover& h) { return h.take_at_ns.load() + RX_HANDOVER_GRACE_NS; }

// The interrupt thread woke at the end of its wait (timed out) while the flood is given:
// true while the main loop is still in time to take it.
bool handover_main_in_time(const FloodHandover& h, bool timed_out) {
    return handover_given(h) && timed_out && uart_now_ns() < handover_backstop_ns(h);
}

// The main loop took characters of the flood at now_ns: the next take is due later.
void handover_taken(FloodHandover& h, uint64_t now_ns) { h.take_at_ns.store(rx_next_take_at(now_ns)); }

// The main thread is about to wait; whether it is its idle wait (which takes a flood).
void handover_main_waits(FloodHandover& h, bool idle_wait) { h.main_idle.store(idle_wait); }
bool handover_main_idle(const FloodHandover& h) { return h.main_idle.load(); }

// The COM slot an I/O address belongs to and the register offset in it, or -1.
int slot_of(uint16_t port, int& offset) {
    for (int i = 0; i < SLOT_COUNT; ++i) {
        if (port >= SLOT_WIRING[i].base && port < SLOT_WIRING[i].base + 8) {
            offset = port - SLOT_WIRING[i].base;
            return i;
        }
    }
    return -1;
}

// An end-of-interrupt command written to the 8259.
void pic_eoi(PcState& s, uint8_t value) {
    if (value == PIC_EOI) {
        // Non-specific: the highest-priority IRQ in service.
        for (int irq = 0; irq < 8; ++irq) {
            if (s.pic_in_service & (1u << irq)) {
                s.pic_in_service = static_cast<uint8_t>(s.pic_in_service & ~(1u << irq));
                return;
            }
        }
    } else if ((value & 0xF8) == PIC_SPECIFIC_EOI) {
        s.pic_in_service = static_cast<uint8_t>(s.pic_in_service & ~(1u << (value & 7)));
    }
}

// All the UARTs' state changes so far, to tell whether a handler did anything.
uint32_t uart_changes(const PcState& s) {
    uint32_t sum = 0;
    for (const Slot& slot : s.slots) sum += slot.uart.changes;
    return sum;
}

// Run the handler of every raised, unmasked IRQ line that is not blocked by one in
// service; returns how many ran, and whether any of them changed a UART (a handler
// that leaves a raised line as it was, say one serving another port on the same
// IRQ, is not run again and again). Called with the interrupt flag held.
int dispatch(PcState& s, bool& effective) {
    int calls = 0;
    for (int irq : SERIAL_IRQS) {
        uint8_t bit = static_cast<uint8_t>(1u << irq);
        if (s.pic_mask & bit) continue;
        if (s.pic_in_service & ((bit << 1) - 1)) continue; // this or a higher priority in service
        bool raised = false;
        for (int i = 0; i < SLOT_COUNT; ++i)
            if (SLOT_WIRING[i].irq == irq && uart_irq(s.slots[i].uart)) raised = true;
        if (!raised) continue;
        InterruptHandler handler = s.vectors[IRQ_BASE_VECTOR + irq];
        if (!handler) continue;
        s.pic_in_service |= bit;
        uint32_t before = uart_changes(s);
        handler();
        if (uart_changes(s) != before) effective = true;
        ++calls;
    }
    return calls;
}

// One round: move bytes, then run handlers. Called with the interrupt flag held.
bool service_round(PcState& s, uint32_t& characters_taken, int& calls) {
    uint64_t now = uart_now_ns();
    bool changed = false;
    for (Slot& slot : s.slots) changed |= uart_service(slot.uart, now, s.char_timeout_override_ns);
    bool effective = false;
    int n = dispatch(s, effective);
    calls += n;
    s.stats.handler_calls.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
    s.stats.rounds.fetch_add(1, std::memory_order_relaxed);
    for (Slot& slot : s.slots) {
        characters_taken += slot.uart.rbr_reads;
        slot.uart.rbr_reads = 0;
    }
    return changed || effective;
}

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Let a thread waiting for the interrupt flag have it before the next round: the
// lock is not fair, and the next round would otherwise take it straight back. The
// wait is short and bounded.
void yield_to_waiters(PcState& s) {
    if (s.waiters.load(std::memory_order_relaxed) == 0) return;
    for (int spins = 0; spins < 20000 && s.waiters.load(std::memory_order_relaxed) > 0; ++spins)
        cpu_relax();
}

// Rounds until nothing changes (or the batch limit); wakes the main loop once when
// the handlers took received characters. True when the limit stopped it.
bool run_batch(PcState& s, int& calls, uint32_t& taken) {
    taken = 0;
    bool busy = false;
    for (int i = 0; i < ROUNDS_PER_BATCH; ++i) {
        take_interrupt_lock();
        bool progress = service_round(s, taken, calls);
        give_interrupt_lock();
        yield_to_waiters(s);
        busy = progress;
        if (!progress) break;
    }
    // Output goes to the lines once per batch, in as few writes as it takes.
    take_interrupt_lock();
    for (Slot& slot : s.slots) uart_flush(slot.uart);
    give_interrupt_lock();
    return busy;
}

// Empty the wake-up descriptor, then allow the next wake-up to write it: a wake-up
// that found the flag still set came before the flag was cleared, and the round that
// follows this sees what it announced.
void drain_wake(PcState& s) {
    uint64_t value; // one read takes an eventfd's whole count
    ssize_t r = ::read(s.wake_fd, &value, sizeof value);
    (void)r;
    s.wake_pending.store(false);
}

// Input may be waiting on every line again.
void rearm_lines(PcState& s) {
    for (Slot& slot : s.slots)
        if (slot.line) slot.line->rearm_read();
}

// A pause of the interrupt thread between receive batches, cut short by a wake-up;
// afterwards the lines are read again without asking poll first.
void pace_receive(PcState& s, long ms) {
    pollfd w{s.wake_fd, POLLIN, 0};
    timespec ts{0, ms * 1000000L};
    if (ppoll(&w, 1, &ts, nullptr) > 0 && (w.revents & POLLIN)) drain_wake(s);
    take_interrupt_lock();
    rearm_lines(s);
    give_interrupt_lock();
}

// The interrupt thread's first step: a batch of rounds, unless the main loop takes a
// handed-over flood and is still in time (then a look at the clock is all). A given
// flood that nobody took and that brought nothing more when the thread took it again
// is over. True when the batch stopped at its limit (more to do at once).
bool take_lines(PcState& s, bool timed_out, uint32_t& taken) {
    taken = 0;
    if (handover_main_in_time(s.handover, timed_out)) return false;
    int calls = 0;
    const bool busy = run_batch(s, calls, taken);
    if (handover_given(s.handover) && timed_out && taken == 0) handover_end(s.handover);
    return busy;
}

// Wake the main loop for what the handlers took since it was last woken.
void wake_main(RxFlow& flow, uint64_t now_ns) {
    event_notify();
    rx_woken(flow, now_ns);
}

// The descriptors the interrupt thread sleeps on: the wake-up descriptor first, then
// each line's (fd_slot: the slot of each); and how long it may sleep in nanoseconds
// (-1: until one of them wakes it; 0 when busy): the lines' own intervals and
// deadlines, and a handed-over flood's backstop.
struct PollSet {
    std::vector<pollfd> fds;
    std::vector<int> fd_slot;
    int64_t timeout_ns = -1;
};

// Fill the poll set for the next sleep.
void collect_poll_set(PcState& s, PollSet& ps, bool busy) {
    ps.fds.clear();
    ps.fd_slot.clear();
    ps.fds.push_back({s.wake_fd, POLLIN, 0});
    ps.fd_slot.push_back(-1);
    ps.timeout_ns = busy ? 0 : -1;
    auto consider = [&](int64_t ns) {
        if (ns < 0) return;
        if (ps.timeout_ns < 0 || ns < ps.timeout_ns) ps.timeout_ns = ns;
    };
    take_interrupt_lock();
    const uint64_t now = uart_now_ns();
    for (int i = 0; i < SLOT_COUNT; ++i) {
        Uart& u = s.slots[i].uart;
        if (!uart_present(u)) continue;
        SerialLine* line = u.line;
        int fd = line->poll_fd();
        int interval_ms = line->poll_interval_ms();
        if (fd >= 0) {
            short events = 0;
            if (uart_wants_input(u) && !handover_given(s.handover)) events |= POLLIN;
            if (line->wants_writable()) events |= POLLOUT;
            // Watched even with nothing asked of it: a hang-up shows all the same.
            ps.fds.push_back({fd, events, 0});
            ps.fd_slot.push_back(i);
            if (uart_output_waiting(u) && !line->wants_writable())
                consider(int64_t(interval_ms) * 1000000);
        } else {
            consider(int64_t(interval_ms) * 1000000);
        }
        int due = line->wake_in_ms();
        if (due >= 0) consider(int64_t(due) * 1000000);
        consider(uart_next_deadline_ns(u, now, s.char_timeout_override_ns));
    }
    if (handover_given(s.handover)) {
        const uint64_t until = handover_backstop_ns(s.handover);
        consider(until > now ? int64_t(until - now) : 0);
    }
    give_interrupt_lock();
}

// What the sleep saw on the lines: input to be read again without asking poll first, a
// hang-up or error told to the line (and a line that lost its device to the main loop).
void serve_poll_results(PcState& s, const PollSet& ps) {
    if (ps.fds[0].revents) drain_wake(s);
    for (size_t k = 1; k < ps.fds.size(); ++k) {
        if (!ps.fds[k].revents) continue;
        take_interrupt_lock();
        Uart& u = s.slots[ps.fd_slot[k]].uart;
        bool lost = false;
        if (uart_present(u) && u.line->poll_fd() == ps.fds[k].fd) {
            if (ps.fds[k].revents & POLLIN) u.line->rearm_read();
            short bad = ps.fds[k].revents & (POLLHUP | POLLERR | POLLNVAL);
            if (bad) u.line->poll_trouble(bad);
            lost = u.line->lost();
        }
        give_interrupt_lock();
        if (lost) event_notify(); // the main loop has news to tell
    }
}

// Sleep in ppoll on the wake-up descriptor, the lines' descriptors and the nearest
// deadline, then serve what it saw; true when it timed out.
bool wait_for_lines(PcState& s, PollSet& ps, bool busy) {
    collect_poll_set(s, ps, busy);
    timespec ts{};
    timespec* tp = nullptr;
    if (ps.timeout_ns >= 0) {
        ts.tv_sec = static_cast<time_t>(ps.timeout_ns / 1000000000);
        ts.tv_nsec = static_cast<long>(ps.timeout_ns % 1000000000);
        tp = &ts;
    }
    if (!busy) s.stats.waits.fetch_add(1, std::memory_order_relaxed);
    const int r = ppoll(ps.fds.data(), ps.fds.size(), tp, nullptr);
    if (r > 0) serve_poll_results(s, ps);
    return r == 0;
}

// The interrupt thread: take what the lines hold, wake the main loop for it at the
// receive pace, let input at line speed gather (or hand a flood over to the main loop),
// then sleep until the lines, a wake-up or a deadline call.
void thread_main() {
    PcState& s = pc();
    t_interrupt_context = true;
    RxFlow flow;
    PollSet ps;
    bool timed_out = false;
    while (!s.stopping.load()) {
        uint32_t taken = 0;
        const bool busy = take_lines(s, timed_out, taken);
        const uint64_t now = uart_now_ns();
        const bool flood = rx_flow_took(flow, taken, now);
        if (rx_wake_due(flow, flood, now)) wake_main(flow, now);
        switch (rx_pause_after(flow, busy, taken, flood, handover_main_idle(s.handover), now)) {
        case RxPause::hand_over:
            // The main loop takes the next characters when they are due.
            if (flow.unnotified > 0) wake_main(flow, now);
            handover_give(s.handover, now);
            break;
        case RxPause::gather:
            // The kernel holds the bytes meanwhile; a wake-up (something to send) ends
            // the pause at once. Then take what gathered.
            pace_receive(s, RX_TRICKLE_MS);
            continue;
        case RxPause::none: break;
        }
        timed_out = wait_for_lines(s, ps, busy);
    }
}

// The main thread is about to wait: a wait other than its idle wait does not take a
// handed-over flood, so the interrupt thread takes it again from now on.
void on_main_wait(bool main_loop_wait) {
    PcState& s = pc();
    handover_main_waits(s.handover, main_loop_wait);
    if (!main_loop_wait && handover_end(s.handover)) pc_wake();
}

// At exit: the thread stops before the process's state goes away.
void stop_at_exit() {
    PcState& s = pc();
    if (s.started_by != getpid()) return; // a forked child: the thread is not ours
    pc_stop();
}

// The simulated KAM's line maker, registered by the program (the simulator is a
// floor above the platform).
SimLineFactory g_sim_factory = nullptr;

} // namespace

void pc_set_sim_factory(SimLineFactory factory) { g_sim_factory = factory; }

// How deep this thread holds the interrupt flag (it nests on its owner thread).
thread_local int t_flag_depth = 0;

void take_interrupt_lock() {
    if (t_flag_depth > 0) {
        ++t_flag_depth;
        return;
    }
    PcState& s = pc();
    s.waiters.fetch_add(1);
    s.flag.lock();
    s.waiters.fetch_sub(1);
    t_flag_depth = 1;
}

void give_interrupt_lock() {
    if (t_flag_depth == 0) return;
    if (--t_flag_depth > 0) return;
    pc().flag.unlock();
}

uint8_t inportb(uint16_t port) {
    PcState& s = pc();
    int offset = 0;
    int slot = slot_of(port, offset);
    uint8_t value = 0xFF;
    take_interrupt_lock();
    if (slot >= 0) {
        value = uart_read(s.slots[slot].uart, offset);
    } else if (port == PIC_MASK) {
        value = s.pic_mask;
    } else if (port == PIC_COMMAND) {
        value = s.pic_in_service;
    }
    give_interrupt_lock();
    // Taking a received byte makes room the thread may fill.
    if (slot >= 0 && offset == uart_reg::DATA && !t_interrupt_context) pc_wake();
    return value;
}

int inport_block(uint16_t port, uint8_t* out, int max) {
    PcState& s = pc();
    int offset = 0;
    int slot = slot_of(port, offset);
    if (slot < 0 || offset != uart_reg::DATA || max <= 0) return 0;
    take_interrupt_lock();
    int n = uart_take_block(s.slots[slot].uart, out, max);
    give_interrupt_lock();
    if (n > 0 && !t_interrupt_context) pc_wake();
    return n;
}

void outportb(uint16_t port, uint8_t value) {
    PcState& s = pc();
    int offset = 0;
    int slot = slot_of(port, offset);
    take_interrupt_lock();
    if (slot >= 0) {
        uart_write(s.slots[slot].uart, offset, value);
    } else if (port == PIC_MASK) {
        s.pic_mask = value;
    } else if (port == PIC_COMMAND) {
        pic_eoi(s, value);
    }
    give_interrupt_lock();
    // A register write can raise an interrupt line or give the line work.
    if (!t_interrupt_context && (slot >= 0 || port == PIC_MASK)) pc_wake();
}

InterruptHandler getvect(int vector) {
    if (vector < 0 || vector > 255) return nullptr;
    take_interrupt_lock();
    InterruptHandler h = pc().vectors[vector];
    give_interrupt_lock();
    return h;
}

void setvect(int vector, InterruptHandler handler) {
    if (vector < 0 || vector > 255) return;
    take_interrupt_lock();
    pc().vectors[vector] = handler;
    give_interrupt_lock();
    if (!t_interrupt_context) pc_wake();
}

void pc_attach(int slot, std::unique_ptr<SerialLine> line, UartChip chip) {
    if (slot < 0 || slot >= SLOT_COUNT) return;
    PcState& s = pc();
    std::unique_ptr<SerialLine> old;
    take_interrupt_lock();
    old = std::move(s.slots[slot].line);
    s.slots[slot].line = std::move(line);
    uart_reset(s.slots[slot].uart, chip, s.slots[slot].line.get());
    give_interrupt_lock();
    old.reset(); // closing a device may wait for its output: not with the flag held
    s.slots[slot].dial.reset(); // a new binding: a connection begun for the old one is dropped
    pc_wake();
}

bool pc_bind(int slot, const std::string& device, std::string& reason) {
    reason.clear();
    if (slot < 0 || slot >= SLOT_COUNT) {
        reason = "COM" + std::to_string(slot + 1) + ": no such port";
        return false;
    }
    std::unique_ptr<SerialLine> line;
    if (equal_nocase(device, "sim")) {
        if (g_sim_factory) line = g_sim_factory();
        if (!line) reason = "sim: the simulated KAM is not available";
    } else if (device.empty()) {
        reason = "COM" + std::to_string(slot + 1) + ": no device configured";
    } else if (is_net_binding(device)) {
        line = open_net_line(device, reason);
    } else {
        line = open_serial_device(device, reason);
    }
    if (!line) {
        pc_detach(slot);
        return false;
    }
    pc_attach(slot, std::move(line), UartChip::u16550a);
    return true;
}

std::unique_ptr<SerialLine> pc_open_again(int slot, const std::string& device, std::string& reason,
                                          bool* in_use) {
    reason.clear();
    if (in_use) *in_use = false;
    if (slot < 0 || slot >= SLOT_COUNT) return nullptr;
    if (!is_net_binding(device)) {
        if (equal_nocase(device, "sim")) return g_sim_factory ? g_sim_factory() : nullptr;
        return open_serial_device(device, reason, in_use);
    }
    // Only the main loop calls this for a slot, so the dial needs no lock.
    NetDialPtr& dial = pc().slots[slot].dial;
    int wait_ms = 0;
    if (!dial) {
        dial = net_dial_start(device, reason);
        wait_ms = NEW_DIAL_WAIT_MS;
    }
    if (!dial) return nullptr;
    switch (net_dial_step(*dial, wait_ms, reason)) {
    case DialState::connected: {
        std::unique_ptr<SerialLine> line = net_dial_line(*dial);
        dial.reset();
        return line;
    }
    case DialState::failed: dial.reset(); return nullptr;
    case DialState::pending: reason = device + ": connecting"; return nullptr;
    }
    return nullptr;
}

SerialLine* pc_line(int slot) {
    if (slot < 0 || slot >= SLOT_COUNT) return nullptr;
    take_interrupt_lock();
    SerialLine* line = pc().slots[slot].line.get();
    give_interrupt_lock();
    return line;
}

void pc_detach(int slot) { pc_attach(slot, nullptr, UartChip::none); }

bool pc_line_lost(int slot) {
    if (slot < 0 || slot >= SLOT_COUNT) return false;
    take_interrupt_lock();
    SerialLine* line = pc().slots[slot].line.get();
    bool lost = line && line->lost();
    give_interrupt_lock();
    return lost;
}

bool pc_line_modem_lines_known(int slot) {
    if (slot < 0 || slot >= SLOT_COUNT) return true;
    take_interrupt_lock();
    SerialLine* line = pc().slots[slot].line.get();
    bool known = !line || line->modem_lines_known();
    give_interrupt_lock();
    return known;
}

// Put another line under a slot's UART; the one taken off is given back.
std::unique_ptr<SerialLine> rewire(int slot, std::unique_ptr<SerialLine> line) {
    PcState& s = pc();
    take_interrupt_lock();
    std::unique_ptr<SerialLine> old = std::move(s.slots[slot].line);
    s.slots[slot].line = std::move(line);
    uart_rewire(s.slots[slot].uart, s.slots[slot].line.get());
    give_interrupt_lock();
    pc_wake();
    return old;
}

void pc_let_go(int slot) {
    if (!pc_line_lost(slot)) return;
    SerialLine* line = pc_line(slot);
    if (dynamic_cast<AbsentLine*>(line)) return; // let go already
    std::string name = line->name();
    // Closed outside the interrupt lock: closing a device may take a moment.
    rewire(slot, std::make_unique<AbsentLine>(name)).reset();
}

bool pc_reopen(int slot, std::string& reason, bool* in_use) {
    reason.clear();
    if (in_use) *in_use = false;
    if (!pc_line_lost(slot)) return false;
    pc_let_go(slot); // the old descriptor and lock go first, so the lock can be taken
    std::string name = pc_line(slot)->name();
    std::unique_ptr<SerialLine> line = pc_open_again(slot, name, reason, in_use);
    if (!line) return false;
    rewire(slot, std::move(line)).reset();
    return true;
}

void pc_detach_all() {
    for (int i = 0; i < SLOT_COUNT; ++i) pc_detach(i);
}

void pc_start() {
    PcState& s = pc();
    std::lock_guard<std::mutex> guard(s.control);
    if (!s.thread_enabled || s.running.load()) return;
    if (s.wake_fd < 0) s.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (s.wake_fd < 0) return;
    static bool exit_hook = false;
    if (!exit_hook) {
        event_notify(); // the main loop's wake-up must outlive this thread at exit
        std::atexit(stop_at_exit);
        exit_hook = true;
    }
    s.stopping.store(false);
    handover_end(s.handover);
    event_set_wait_hook(on_main_wait);
    s.started_by = getpid();
    s.thread = std::thread(thread_main);
    s.cpu_clock_valid = pthread_getcpuclockid(s.thread.native_handle(), &s.cpu_clock) == 0;
    s.running.store(true);
}

void pc_stop() {
    PcState& s = pc();
    std::lock_guard<std::mutex> guard(s.control);
    if (!s.running.load()) return;
    s.stopping.store(true);
    uint64_t one = 1;
    ssize_t r = ::write(s.wake_fd, &one, sizeof one);
    (void)r;
    s.thread.join();
    event_set_wait_hook(nullptr);
    handover_end(s.handover);
    s.running.store(false);
    s.cpu_clock_valid = false;
}

bool pc_running() { return pc().running.load(); }

void pc_set_thread_enabled(bool on) {
    PcState& s = pc();
    {
        std::lock_guard<std::mutex> guard(s.control);
        s.thread_enabled = on;
    }
    if (!on) pc_stop();
}

int pc_service() {
    PcState& s = pc();
    bool was = t_interrupt_context;
    t_interrupt_context = true;
    int calls = 0;
    uint32_t taken = 0;
    take_interrupt_lock();
    rearm_lines(s);
    give_interrupt_lock();
    uint32_t any = 0;
    for (int batches = 0; batches < 10000; ++batches) {
        bool more = run_batch(s, calls, taken);
        any += taken;
        if (!more) break;
    }
    if (any) event_notify();
    t_interrupt_context = was;
    return calls;
}

int pc_take_due_ms() {
    PcState& s = pc();
    if (!handover_given(s.handover)) return -1;
    const uint64_t at = handover_due_ns(s.handover), now = uart_now_ns();
    return at <= now ? 0 : static_cast<int>((at - now + 999'999) / 1'000'000);
}

bool pc_take_now() {
    PcState& s = pc();
    if (!handover_given(s.handover)) return false;
    const bool was = t_interrupt_context;
    t_interrupt_context = true;
    take_interrupt_lock();
    rearm_lines(s);
    give_interrupt_lock();
    int calls = 0;
    uint32_t taken = 0, any = 0;
    for (int batches = 0; batches < 16; ++batches) {
        const bool more = run_batch(s, calls, taken);
        any += taken;
        if (!more) break;
    }
    t_interrupt_context = was;
    if (any > 0) {
        handover_taken(s.handover, uart_now_ns());
        return true;
    }
    // The flood is over: the interrupt thread watches the lines again.
    handover_end(s.handover);
    pc_wake();
    return false;
}

void pc_wake() {
    PcState& s = pc();
    if (!s.running.load() || s.wake_fd < 0) return;
    if (s.wake_pending.exchange(true)) return;
    uint64_t one = 1;
    ssize_t r = ::write(s.wake_fd, &one, sizeof one);
    (void)r;
}

void pc_set_char_timeout_us(int us) {
    take_interrupt_lock();
    pc().char_timeout_override_ns = us < 0 ? -1 : int64_t(us) * 1000;
    give_interrupt_lock();
}

void pc_reset() {
    pc_stop();
    pc_detach_all();
    PcState& s = pc();
    take_interrupt_lock();
    for (auto& v : s.vectors) v = nullptr;
    s.pic_mask = PIC_MASK_AT_BOOT;
    s.pic_in_service = 0;
    s.char_timeout_override_ns = -1;
    s.stats.rounds.store(0);
    s.stats.handler_calls.store(0);
    s.stats.waits.store(0);
    handover_main_waits(s.handover, false);
    give_interrupt_lock();
    std::lock_guard<std::mutex> guard(s.control);
    s.thread_enabled = true;
}

double pc_thread_cpu_seconds() {
    PcState& s = pc();
    std::lock_guard<std::mutex> guard(s.control);
    if (!s.running.load() || !s.cpu_clock_valid) return 0.0;
    timespec ts{};
    if (clock_gettime(s.cpu_clock, &ts) != 0) return 0.0;
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

PcStats pc_stats() {
    PcState& s = pc();
    PcStats st;
    st.rounds = s.stats.rounds.load(std::memory_order_relaxed);
    st.handler_calls = s.stats.handler_calls.load(std::memory_order_relaxed);
    st.waits = s.stats.waits.load(std::memory_order_relaxed);
    return st;
}
