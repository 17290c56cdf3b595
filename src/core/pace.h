// The receive pace: how often text from the line is taken in, handed over between the
// threads and drawn, all decided here. Three parties keep it: the interrupt thread
// (platform/pc/io.cpp), which reads the lines and wakes the main loop; the main loop
// (app/mainloop.cpp), which takes received bytes in bursts and takes a handed-over flood
// itself; and the screen update (platform/kit/curses.cpp), which draws a flood at its
// own period. Each keeps its own record of this kind and asks the functions here what to
// do next; the numbers are set against each other here, so that a line of a flood is on
// the screen within about RX_FLOOD_MS of its arrival while the program wakes a few
// times a second for it. Standard library only, no clock of its own: the callers pass
// the time.
#pragma once
#include <algorithm>
#include <cstdint>

// --- The interrupt thread -------------------------------------------------------------

// Input at line speed is let gather between batches: RX_TRICKLE_MS while it has been
// coming for less than RX_FLOOD_AFTER_NS (a line that trickles in reaches the program
// within a few milliseconds), RX_FLOOD_MS once it keeps coming (a flood is taken a few
// hundred bytes a time, each in one read). A gap of more than RX_FLOW_GAP_NS without
// input ends a flow.
constexpr long RX_TRICKLE_MS = 4;
constexpr long RX_FLOOD_MS = 85;
constexpr uint64_t RX_FLOOD_AFTER_NS = 30'000'000;
constexpr uint64_t RX_FLOW_GAP_NS = (RX_FLOOD_MS + 50) * 1'000'000ull;
// Bytes per second up to which input counts as coming at line speed (twice 115200 bps);
// faster input (a pseudo-terminal peer writing flat out) is not paced.
constexpr uint64_t RX_PACE_MAX_RATE = 23040;
// In a flood the main loop is woken for received characters this often, which is after
// every pause (it then draws them at once), or when this many wait.
constexpr uint64_t RX_NOTIFY_FLOOD_NS = 50'000'000;
constexpr uint32_t RX_NOTIFY_BYTES = 2048;
// A flood handed over to the main loop is taken by it every RX_FLOOD_MS; one it has not
// taken this long after it was due, without waiting at all (busy elsewhere), the
// interrupt thread takes again.
constexpr uint64_t RX_HANDOVER_GRACE_NS = 1'000'000'000;

// When the next take of a handed-over flood is due, counted from a take at now_ns.
constexpr uint64_t rx_next_take_at(uint64_t now_ns) { return now_ns + uint64_t(RX_FLOOD_MS) * 1'000'000; }

// The interrupt thread's view of the input it has taken: when it began to flow, what
// the main loop has not been woken for yet, and what gathered since the last pause.
struct RxFlow {
    uint64_t last_rx_ns = 0, flow_start_ns = 0, last_notify_ns = 0;
    uint32_t unnotified = 0; // characters taken since the main loop was last woken
    uint32_t gathered = 0;   // characters taken since gather_from_ns
    uint64_t gather_from_ns = 0;
};

// What the interrupt thread does after a batch that took characters and left nothing
// more to do at once.
enum class RxPause : uint8_t {
    none,      // wait for the lines as usual
    hand_over, // a flood at line speed while the main loop idles: it takes the next ones
    gather,    // input at line speed: pause RX_TRICKLE_MS, then take what gathered
};

// A batch took `taken` characters at now_ns: true while they come as a flood.
inline bool rx_flow_took(RxFlow& f, uint32_t taken, uint64_t now_ns) {
    if (taken > 0) {
        if (now_ns - f.last_rx_ns > RX_FLOW_GAP_NS) f.flow_start_ns = now_ns;
        f.last_rx_ns = now_ns;
    }
    f.unnotified += taken;
    f.gathered += taken;
    return taken > 0 && now_ns - f.flow_start_ns >= RX_FLOOD_AFTER_NS;
}

// Whether the main loop is to be woken now for what was taken: at once while input
// trickles or when it stops, and in a flood every RX_NOTIFY_FLOOD_NS or RX_NOTIFY_BYTES
// (the program draws a flood a few times a second; its receive queue holds far more
// than comes meanwhile).
inline bool rx_wake_due(const RxFlow& f, bool flood, uint64_t now_ns) {
    return f.unnotified > 0 &&
           (!flood || f.unnotified >= RX_NOTIFY_BYTES || now_ns - f.last_notify_ns >= RX_NOTIFY_FLOOD_NS);
}

// The main loop has been woken for everything taken so far.
inline void rx_woken(RxFlow& f, uint64_t now_ns) {
    f.unnotified = 0;
    f.last_notify_ns = now_ns;
}

// After a batch: text arriving at line speed comes a few bytes at a time; it is let
// gather before the lines are looked at again, so that the program wakes with the data
// rather than once per few bytes (the kernel holds the bytes meanwhile). The rate counts
// what came since the last batch before a pause, over the time since (a flood may take
// more than one batch to take in). busy: the batch stopped at its limit.
inline RxPause rx_pause_after(RxFlow& f, bool busy, uint32_t taken, bool flood, bool main_idle,
                              uint64_t now_ns) {
    if (busy || taken == 0) return RxPause::none;
    const bool line_speed = (now_ns - f.gather_from_ns) * RX_PACE_MAX_RATE >= uint64_t(f.gathered) * 1000000000ull;
    f.gathered = 0;
    f.gather_from_ns = now_ns;
    if (!line_speed) return RxPause::none;
    return flood && main_idle ? RxPause::hand_over : RxPause::gather;
}

// --- The main loop --------------------------------------------------------------------

// Received bytes handled in a row before the keyboard, clock and screen are looked at.
constexpr int RX_BURST = 256;
// In host mode what waits is taken this much at a time (a flood's take is one piece).
constexpr int RX_HOST_BURST = 2048;
// Bursts taken in a row while more input waits before the screen is looked at anyway.
constexpr int RX_BURSTS_UNDRAWN = 16;

// --- The screen -----------------------------------------------------------------------

// Screen updates follow the reader. After a quiet spell, changes are drawn within
// SCREEN_TRICKLE_MS (a line that trickles in shows at once); once changes have kept
// coming for SCREEN_FLOOD_AFTER updates in a row, each no more than SCREEN_QUIET_MS after
// the last, the screen is drawn at most every SCREEN_FLOOD_PERIOD_MS, as a terminal
// backs off a flooded pane (the interrupt thread then hands a flood over every
// RX_FLOOD_MS, and each take is drawn as soon as that period allows).
constexpr int SCREEN_TRICKLE_MS = 8;
constexpr int SCREEN_QUIET_MS = 150;
constexpr int SCREEN_FLOOD_AFTER = 3;
constexpr int SCREEN_FLOOD_PERIOD_MS = 45;
static_assert(SCREEN_FLOOD_PERIOD_MS < RX_FLOOD_MS, "a flood's take is drawn before the next is due");

// The screen update's record of its pace (monotonic milliseconds).
struct ScreenPace {
    uint64_t last_refresh = 0;
    uint64_t last_timed_refresh = 0; // the last that waited for its time (not a key's)
    int streak = 0;                  // updates in a row that followed changes closely
};

// When changes made at dirty_at_ms are due on the terminal. A flood is drawn at its
// own pace; an update drawn at once in between (a key's, the clock's) does not put the
// next one off.
inline uint64_t screen_due_at(const ScreenPace& p, uint64_t dirty_at_ms) {
    const bool following = dirty_at_ms < p.last_refresh + SCREEN_QUIET_MS;
    if (following && p.streak >= SCREEN_FLOOD_AFTER)
        return std::max(dirty_at_ms, p.last_timed_refresh + SCREEN_FLOOD_PERIOD_MS);
    return dirty_at_ms + SCREEN_TRICKLE_MS;
}

// The screen was drawn at now_ms with changes made at dirty_at_ms. Only updates that
// waited for their time (not forced) tell a flood; a key's own update leaves the count
// as it is.
inline void screen_drawn(ScreenPace& p, uint64_t dirty_at_ms, uint64_t now_ms, bool forced) {
    if (!forced) {
        p.streak = dirty_at_ms < p.last_refresh + SCREEN_QUIET_MS ? p.streak + 1 : 0;
        p.last_timed_refresh = now_ms;
    }
    p.last_refresh = now_ms;
}
