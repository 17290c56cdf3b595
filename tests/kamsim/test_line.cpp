// The simulated KAM's output line: RTS holds it, the speed paces it, nothing is lost;
// and the simulator as a SerialLine with a clock of the test's own.
#include "harness.h"

#include <algorithm>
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

namespace {

// Connected to K1ABC on VHF stream A in host mode, with a small input buffer and a slow
// radio.
void connected_slow(KamHarness& h, const std::string& settings) {
    KamConfig cfg;
    cfg.banner = false;
    h.start_scenario(settings, cfg);
    h.enter_host();
    h.send(frame('C', '1', 'A', "C K1ABC"));
    h.run(5000);
    ASSERT_TRUE(h.k.streams[0][1].connected);
}

// Text for a station goes into the input buffer and leaves it at the radio's pace: CTS
// drops while the buffer is nearly full and comes back once it is half empty, and
// every byte reaches the station, in order.
TEST(KamInput, TextDrainsAtTheRadiosPaceWithCts) {
    KamHarness h;
    connected_slow(h, "pace 1200\nbuffer 256\n");
    std::string text;
    for (int i = 0; text.size() < 1500; ++i) text += "line " + std::to_string(i) + " of the brag file\r";
    std::string sent;
    for (size_t at = 0; at < text.size(); at += 60) sent += frame('D', '1', 'A', text.substr(at, 60));

    // The host as Quorrel is: a byte only while CTS is high, a byte a millisecond.
    size_t next = 0;
    int lows = 0, highs = 0;
    bool cts = true;
    std::string heard;
    for (int ms = 0; ms < 30000 && next < sent.size(); ++ms) {
        ++h.t;
        bool now_cts = kam_cts(h.k, h.t);
        if (now_cts != cts) (now_cts ? highs : lows)++;
        cts = now_cts;
        if (cts) {
            ASSERT_GT(kam_input_room(h.k, h.t), 0u);
            h.send(sent.substr(next++, 1));
        }
    }
    ASSERT_EQ(next, sent.size()) << "the whole text was taken in 30 s";
    EXPECT_GE(lows, 2);
    EXPECT_GE(highs, 2);
    EXPECT_EQ(h.k.overruns, 0);
    // About 1500 bytes at 120 bytes a second: more than ten seconds, not much more.
    EXPECT_GT(h.t, 10000);
    // Every line reached K1ABC, whole and in order: it answers each one.
    const int lines = int(std::count(text.begin(), text.end(), '\r'));
    std::string answers = payloads(h.run(3000), 'D', '1', 'A');
    EXPECT_TRUE(h.k.in.empty());
    for (int i = 0; i < 60; ++i) answers += payloads(h.run(1000), 'D', '1', 'A');
    size_t at = 0;
    for (int i = 0; i < lines; ++i) {
        std::string want = "K1ABC copies: line " + std::to_string(i) + " of the brag file\r";
        size_t found = answers.find(want, at);
        ASSERT_NE(found, std::string::npos) << "line " << i << " of " << lines << ": "
                                            << answers.substr(at, 200);
        at = found + want.size();
    }
}

// Commands are taken in at once: a full buffer of text holds back only what comes after.
TEST(KamInput, CommandsAreNotPaced) {
    KamHarness h;
    connected_slow(h, "pace 300\n");
    h.send(frame('C', '1', 'A', "MYCALL"));
    EXPECT_EQ(payloads(h.run(50), 'C', '1', 'A'), "MYCALL NOCALL\r");
    h.send(frame('D', '1', 'A', std::string(100, 'x') + "\r"));
    h.send(frame('C', '1', 'A', "MYCALL"));
    EXPECT_EQ(payloads(h.run(1000), 'C', '1', 'A'), "") << "behind the text, in order";
    EXPECT_EQ(payloads(h.run(3000), 'C', '1', 'A'), "MYCALL NOCALL\r");
}

// AMTOR text is held back while the HF transmit buffer is full, never cut.
TEST(KamInput, AmtorTextIsHeldNotCut) {
    KamHarness h;
    KamConfig cfg;
    cfg.banner = false;
    cfg.in_buffer = 512;
    h.start(cfg);
    h.enter_host();
    h.send(frame('C', '2', '0', "FEC"));
    h.run(100);
    const size_t total = 17000; // more than the HF transmit buffer holds
    size_t next = 0;
    bool held = false;
    std::string out, sent;
    for (size_t at = 0; at < total; at += 200) sent += frame('D', '2', '0', std::string(std::min<size_t>(200, total - at), 'r'));
    for (int ms = 0; ms < 60000 && next < sent.size(); ++ms) {
        out += h.run(1);
        held = held || !kam_cts(h.k, h.t);
        for (int i = 0; i < 4 && next < sent.size() && kam_cts(h.k, h.t); ++i) h.send(sent.substr(next++, 1));
    }
    ASSERT_EQ(next, sent.size());
    EXPECT_TRUE(held) << "CTS went low while the HF buffer was full";
    EXPECT_EQ(h.k.overruns, 0);
    // FEC sends three characters every 450 ms; all of them go out in the end.
    out += h.run(17000 / 3 * 450 + 5000);
    EXPECT_TRUE(payloads(out, 'E', '2', '0') == std::string(total, 'r'))
        << payloads(out, 'E', '2', '0').size() << " of " << total << " sent";
}

// The in-process line: a full buffer refuses bytes (they stay in the UART) and CTS is
// down in its modem lines until the buffer has drained.
TEST(SimLine, FullBufferRefusesBytesAndDropsCts) {
    int64_t now = 0;
    KamConfig cfg;
    cfg.banner = false;
    cfg.in_buffer = 64;
    cfg.pace_bps = 1200;
    Scenario sc;
    std::string error;
    ASSERT_TRUE(parse_scenario("at 0 call 1 A K1ABC", sc, error)) << error;
    std::unique_ptr<SerialLine> line = make_sim_line_with(cfg, sc, [&now] { return now; });
    now = 10; // K1ABC is connected: what is typed now is text for it
    ASSERT_NE(line->modem_lines() & modem::CTS, 0);
    int taken = 0;
    while (taken < 200 && line->write('x')) ++taken;
    EXPECT_GE(taken, 64) << "the buffer takes what it holds, then refuses";
    EXPECT_LE(taken, 66) << "(and what the radio took meanwhile)";
    EXPECT_EQ(line->modem_lines() & modem::CTS, 0);
    now = 150;
    EXPECT_EQ(line->modem_lines() & modem::CTS, 0) << "still more than half full";
    now = 400;
    EXPECT_NE(line->modem_lines() & modem::CTS, 0) << "half drained at 120 bytes a second";
    EXPECT_TRUE(line->write('x'));
}

// Autobaud: the KAM says its text until a '*' comes, then signs on.
TEST(KamInput, AutobaudWaitsForAStar) {
    KamHarness h;
    KamConfig cfg;
    cfg.autobaud = true;
    h.start(cfg);
    std::string out = h.run(7000);
    EXPECT_EQ(out, "PRESS (*) TO SET BAUD RATE\r\nPRESS (*) TO SET BAUD RATE\r\nPRESS (*) TO SET BAUD RATE\r\n");
    h.send("mycall\r");
    EXPECT_EQ(h.run(500), "") << "nothing but a star is taken";
    h.send("*");
    out = h.run(500);
    EXPECT_EQ(out.substr(0, 6), "KAMSIM");
    // A KAM without a callsign asks for one before its first prompt, until it is valid.
    EXPECT_EQ(out.substr(out.size() - 21), "ENTER YOUR CALLSIGN=>");
    h.send("not a call\r");
    EXPECT_EQ(h.run(500), "not a call\r\nENTER YOUR CALLSIGN=>");
    h.send("n0xyz\r");
    EXPECT_EQ(h.run(500), "n0xyz\r\ncmd:");
    h.send("mycall\r");
    EXPECT_EQ(h.run(500), "mycall\r\nMYCALL N0XYZ\r\ncmd:");
}

// A KAM that has a callsign goes to its prompt after the '*'.
TEST(KamInput, AutobaudWithACallsignGoesToThePrompt) {
    KamHarness h;
    KamConfig cfg;
    cfg.autobaud = true;
    cfg.mycall = "W1AW";
    h.start(cfg);
    h.run(100);
    h.send("*");
    const std::string out = h.run(500);
    EXPECT_EQ(out.substr(out.size() - 4), "cmd:");
    EXPECT_EQ(out.find("CALLSIGN"), std::string::npos);
}

} // namespace
