// The simulated KAM's output line: RTS holds it, the speed paces it, nothing is lost;
// and the simulator as a SerialLine with a clock of the test's own.
#include "harness.h"
#include "param_names.h"

#include "platform/pc/serial_line.h"

using namespace kamsim;

namespace {

// A KAM with plenty of output waiting (the help text), queued at time 0.
void start_with_output(KamHarness& h, long bps) {
    KamConfig cfg;
    cfg.banner = false;
    cfg.bps = bps;
    h.start(cfg);
    h.send("help\r");
}

// Bytes taken when asking once every millisecond for a while.
int take_for(KamHarness& h, int64_t ms) {
    uint8_t buf[64];
    int total = 0;
    for (int64_t i = 0; i < ms; ++i) {
        ++h.t;
        total += kam_take_output(h.k, buf, int(sizeof buf), h.t);
    }
    return total;
}

TEST(KamLine, RtsLowHoldsOutput) {
    KamHarness h;
    start_with_output(h, 9600);
    size_t queued = kam_pending_output(h.k);
    ASSERT_GT(queued, 500u);
    kam_set_rts(h.k, false, 0);
    EXPECT_EQ(take_for(h, 3000), 0);
    EXPECT_EQ(kam_pending_output(h.k), queued);
    EXPECT_EQ(kam_next_wake(h.k, h.t), -1) << "nothing to wake for while held";
    kam_set_rts(h.k, true, h.t);
    int n = take_for(h, 100);
    EXPECT_GE(n, 90);
    EXPECT_LE(n, 97) << "no burst of what waited while RTS was low";
}

struct PaceCase {
    long bps;
    int64_t ms;
    int min_bytes, max_bytes;
};

class KamPacing : public ::testing::TestWithParam<PaceCase> {};

TEST_P(KamPacing, BytesPerTimeFollowTheSpeed) {
    const PaceCase& c = GetParam();
    KamHarness h;
    start_with_output(h, c.bps);
    int n = take_for(h, c.ms);
    EXPECT_GE(n, c.min_bytes);
    EXPECT_LE(n, c.max_bytes);
}

INSTANTIATE_TEST_SUITE_P(Speeds, KamPacing,
                         ::testing::Values(PaceCase{9600, 500, 478, 481},
                                           PaceCase{1200, 1000, 119, 120},
                                           PaceCase{300, 1000, 29, 30}),
                         testnames::by([](const PaceCase& c) { return "bps" + std::to_string(c.bps); }));

TEST(KamLine, LateReaderGetsABurstOfAtMostAFifo) {
    KamHarness h;
    start_with_output(h, 9600);
    uint8_t buf[512];
    EXPECT_EQ(kam_take_output(h.k, buf, int(sizeof buf), 5000), 16);
}

TEST(KamLine, SpeedChangeAndNothingLost) {
    KamHarness fast, slow;
    start_with_output(fast, 9600);
    start_with_output(slow, 9600);
    kam_set_speed(slow.k, 1200);
    std::string a = fast.run(20000), b = slow.run(20000);
    EXPECT_GT(a.size(), 500u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(kam_pending_output(slow.k), 0u);
}

TEST(KamLine, NextWake) {
    KamHarness h;
    h.start_scenario("at 7.5 monitor 1 A1A>B: x\n", [] { KamConfig c; c.banner = false; return c; }());
    EXPECT_EQ(kam_next_wake(h.k, 0), 7500);
    h.send("\r"); // "\r\ncmd:" waits on the line: 6 bytes at 9600 bps
    int64_t w = kam_next_wake(h.k, 0);
    EXPECT_GE(w, 6);
    EXPECT_LE(w, 8);
    h.run(100);
    EXPECT_EQ(kam_next_wake(h.k, h.t), 7500);
    h.run(8000);
    EXPECT_EQ(kam_next_wake(h.k, h.t), -1);
}

TEST(SimLine, AnswersOnItsOwnClock) {
    int64_t now = 0;
    KamConfig cfg;
    cfg.banner = false;
    std::unique_ptr<SerialLine> line = make_sim_line_with(cfg, {}, [&now] { return now; });
    ASSERT_TRUE(line);
    EXPECT_EQ(line->name(), "sim");
    EXPECT_EQ(line->modem_lines(), modem::CTS | modem::DSR | modem::DCD);
    line->set_format(9600, 8, 'N', 1);
    line->set_control(true, true);
    EXPECT_TRUE(line->write('\r'));
    RxChar rx[64];
    EXPECT_EQ(line->read(rx, 64), 0) << "nothing before its time on the line";
    now = 100;
    int n = line->read(rx, 64);
    std::string got;
    for (int i = 0; i < n; ++i) {
        got += char(rx[i].byte);
        EXPECT_EQ(rx[i].errors, 0);
    }
    EXPECT_EQ(got, "\r\ncmd:");

    line->set_control(true, false);
    line->write('\r');
    now = 1000;
    EXPECT_EQ(line->read(rx, 64), 0) << "RTS low";
    line->set_control(true, true);
    now = 1100;
    EXPECT_EQ(line->read(rx, 64), 6);
}

TEST(SimLine, BadScenarioFileLeavesNoDevice) {
    setenv("QUORREL_SIM_SCENARIO", "/nonexistent/kamsim-test.scn", 1);
    EXPECT_EQ(make_sim_line(), nullptr);
    unsetenv("QUORREL_SIM_SCENARIO");
    std::unique_ptr<SerialLine> line = make_sim_line();
    ASSERT_TRUE(line) << "the built-in demo";
    EXPECT_GE(line->poll_fd(), 0);
}

} // namespace
