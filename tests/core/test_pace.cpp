// The receive pace's decisions: when input is a flood, when the main loop is woken for
// it, when the interrupt thread pauses or hands a flood over, and when the screen is due.
#include <gtest/gtest.h>

#include "core/pace.h"

namespace {

constexpr uint64_t MS = 1'000'000; // nanoseconds

TEST(RxFlow, InputBecomesAFloodOnceItKeepsComingAndAGapEndsIt) {
    RxFlow f;
    const uint64_t t0 = 1000 * MS;
    EXPECT_FALSE(rx_flow_took(f, 10, t0)) << "the first bytes of a flow";
    EXPECT_FALSE(rx_flow_took(f, 10, t0 + RX_FLOOD_AFTER_NS - MS));
    EXPECT_TRUE(rx_flow_took(f, 10, t0 + RX_FLOOD_AFTER_NS));
    EXPECT_FALSE(rx_flow_took(f, 0, t0 + RX_FLOOD_AFTER_NS + MS)) << "a batch that took nothing";
    // Gaps up to RX_FLOW_GAP_NS keep the flow going; a longer one starts a new flow.
    const uint64_t t1 = t0 + RX_FLOOD_AFTER_NS + RX_FLOW_GAP_NS;
    EXPECT_TRUE(rx_flow_took(f, 10, t1));
    EXPECT_FALSE(rx_flow_took(f, 10, t1 + RX_FLOW_GAP_NS + MS));
    EXPECT_EQ(f.unnotified, 50u);
}

struct WakeCase {
    const char* what;
    bool flood;
    uint32_t unnotified;
    uint64_t since_last_wake_ns;
    bool due;
};

TEST(RxFlow, TheMainLoopIsWokenAtOnceUnlessInAFlood) {
    const WakeCase cases[] = {
        {"nothing taken", false, 0, 0, false},
        {"trickle", false, 1, 0, true},
        {"flood, just woken", true, 1, 0, false},
        {"flood, period not over", true, RX_NOTIFY_BYTES - 1, RX_NOTIFY_FLOOD_NS - 1, false},
        {"flood, period over", true, 1, RX_NOTIFY_FLOOD_NS, true},
        {"flood, many bytes", true, RX_NOTIFY_BYTES, 0, true},
    };
    for (const WakeCase& c : cases) {
        RxFlow f;
        const uint64_t now = 5000 * MS;
        f.last_notify_ns = now - c.since_last_wake_ns;
        f.unnotified = c.unnotified;
        EXPECT_EQ(rx_wake_due(f, c.flood, now), c.due) << c.what;
        rx_woken(f, now);
        EXPECT_FALSE(rx_wake_due(f, c.flood, now)) << c.what << ": woken for all";
    }
}

struct PauseCase {
    const char* what;
    bool busy;
    uint32_t gathered;
    uint64_t over_ns;
    bool flood, main_idle;
    RxPause pause;
};

TEST(RxFlow, InputAtLineSpeedGathersOrIsHandedOver) {
    // RX_PACE_MAX_RATE bytes a second is the fastest line speed: 23 bytes a millisecond.
    const PauseCase cases[] = {
        {"batch at its limit", true, 100, 100 * MS, true, true, RxPause::none},
        {"nothing taken", false, 0, 100 * MS, true, true, RxPause::none},
        {"trickle", false, 23, 1 * MS, false, true, RxPause::gather},
        {"flood, main loop idle", false, 2000, 100 * MS, true, true, RxPause::hand_over},
        {"flood, main loop elsewhere", false, 2000, 100 * MS, true, false, RxPause::gather},
        {"faster than any line", false, 24, 1 * MS, true, true, RxPause::none},
    };
    for (const PauseCase& c : cases) {
        RxFlow f;
        const uint64_t now = 5000 * MS;
        f.gather_from_ns = now - c.over_ns;
        f.gathered = c.gathered;
        const uint32_t taken = c.gathered;
        EXPECT_EQ(rx_pause_after(f, c.busy, taken, c.flood, c.main_idle, now), c.pause) << c.what;
        if (!c.busy && taken > 0) {
            EXPECT_EQ(f.gathered, 0u) << c.what << ": the rate counts again from here";
            EXPECT_EQ(f.gather_from_ns, now) << c.what;
        }
    }
}

TEST(RxFlow, AHandedOverFloodIsTakenAtTheFloodPace) {
    EXPECT_EQ(rx_next_take_at(7 * MS), 7 * MS + uint64_t(RX_FLOOD_MS) * MS);
}

TEST(ScreenPace, ChangesAfterAQuietSpellAreDrawnSoonEvenAfterAFlood) {
    ScreenPace p;
    p.streak = SCREEN_FLOOD_AFTER;
    p.last_refresh = p.last_timed_refresh = 1000;
    EXPECT_EQ(screen_due_at(p, 1010), 1000u + SCREEN_FLOOD_PERIOD_MS) << "in the flood";
    EXPECT_EQ(screen_due_at(p, 1000 + SCREEN_QUIET_MS), 1000u + SCREEN_QUIET_MS + SCREEN_TRICKLE_MS);
}

TEST(ScreenPace, AFloodIsDrawnAtItsPeriodAndAForcedUpdateDoesNotPutItOff) {
    ScreenPace p;
    uint64_t t = 1000;
    // The first update after a quiet spell starts the count; each one that follows
    // closely adds to it.
    for (int i = 0; i <= SCREEN_FLOOD_AFTER; ++i) {
        EXPECT_EQ(screen_due_at(p, t), t + SCREEN_TRICKLE_MS) << "update " << i;
        screen_drawn(p, t, t + SCREEN_TRICKLE_MS, false);
        t += SCREEN_TRICKLE_MS + 1;
    }
    const uint64_t timed = t - 1; // the last update that waited for its time
    EXPECT_EQ(p.streak, SCREEN_FLOOD_AFTER);
    EXPECT_EQ(screen_due_at(p, t), timed + SCREEN_FLOOD_PERIOD_MS);
    // A key's update at once in between: the flood's next update stays where it was.
    screen_drawn(p, t, t + 1, true);
    EXPECT_EQ(p.streak, SCREEN_FLOOD_AFTER);
    EXPECT_EQ(screen_due_at(p, t + 2), timed + SCREEN_FLOOD_PERIOD_MS);
    // Changes made after the period has passed are drawn at once.
    EXPECT_EQ(screen_due_at(p, timed + SCREEN_FLOOD_PERIOD_MS + 5), timed + SCREEN_FLOOD_PERIOD_MS + 5);
    // A quiet spell ends the flood.
    screen_drawn(p, t + SCREEN_QUIET_MS + 10, t + SCREEN_QUIET_MS + 20, false);
    EXPECT_EQ(p.streak, 0);
}

} // namespace
