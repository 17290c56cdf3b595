// The simulated KAM in host mode: command and data frames, links, special frames,
// monitor traffic, AMTOR and leaving host mode.
#include "harness.h"
#include "kamsim/internal.h"
#include "param_names.h"

using namespace kamsim;

namespace {

class HostMode : public ::testing::Test {
protected:
    void SetUp() override { begin(KamConfig{}, ""); }
    void begin(KamConfig cfg, std::string_view scenario) {
        cfg.banner = false;
        h.start_scenario(scenario, cfg);
        h.enter_host();
    }
    KamHarness h;
};

TEST_F(HostMode, IntfaceHostAndResetEnterHostModeWithoutPrompt) {
    KamConfig cfg;
    cfg.banner = false;
    h.start(cfg);
    h.send("intface host\r");
    EXPECT_EQ(h.run(200), "intface host\r\nINTFACE was TERMINAL\r\ncmd:");
    h.send("reset\r");
    EXPECT_EQ(h.run(500), "reset\r\n\xC0\xC0S00\xC0") << "the reset frame says host mode began";
    EXPECT_EQ(h.k.mode, Mode::host);
    // RESET in host mode drops the links and says so the same way.
    h.send(frame('C', '1', 'A', "C K1ABC"));
    h.run(3000);
    ASSERT_TRUE(h.k.streams[0][1].connected);
    h.send(frame('C', '1', 'A', "RESET"));
    EXPECT_EQ(h.run(500), "\xC0\xC0S00\xC0");
    EXPECT_FALSE(h.k.streams[0][1].connected);
}

TEST_F(HostMode, CommandFramesAreAnsweredOnTheirPortAndStream) {
    h.send(frame('C', '2', '0', "MYCALL"));
    EXPECT_EQ(h.run(100), frame('C', '2', '0', "MYCALL NOCALL\r"));
    h.send(frame('C', '1', 'D', "xyzzy"));
    EXPECT_EQ(h.run(100), frame('C', '1', 'D', "EH?\r"));
    h.send(frame('C', '3', 'A', "MYCALL"));
    EXPECT_EQ(h.run(100), frame('C', '3', 'A', "EH?\r"));
}

TEST_F(HostMode, EmptyCommandFrameSelectsSilently) {
    h.send(frame('C', '1', 'B', ""));
    h.send("\xC0\xC0\xC0");
    EXPECT_EQ(h.run(500), "");
    EXPECT_EQ(h.k.frames_in, 1);
}

TEST_F(HostMode, ConnectDataBothWaysAndDisconnect) {
    h.send(frame('C', '1', 'A', "C K1ABC"));
    std::string out = h.run(1000);
    EXPECT_EQ(out, "") << "the link takes a moment";
    out = h.run(2000);
    std::vector<HostFrame> f = frames_of(out);
    ASSERT_GE(f.size(), 2u);
    EXPECT_EQ(f[0].kind, 'S');
    EXPECT_EQ(f[0].port, '1');
    EXPECT_EQ(f[0].stream, 'A');
    EXPECT_EQ(f[0].payload, "*** CONNECTED TO K1ABC") << "no BEL: we called";
    EXPECT_EQ(f[1].kind, 'D');
    EXPECT_NE(f[1].payload.find("K1ABC"), std::string::npos);

    // A line cut into two frames, with a byte that must be escaped.
    h.send(frame('D', '1', 'A', "hel\xC0"));
    h.send(frame('D', '1', 'A', "lo\r"));
    EXPECT_EQ(payloads(h.run(1500), 'D', '1', 'A'), "K1ABC copies: hel\xC0lo\r");

    h.send(frame('C', '1', 'A', "D"));
    EXPECT_EQ(h.run(1000), frame('S', '1', 'A', "*** DISCONNECTED"));
    EXPECT_FALSE(h.k.streams[0][1].connected);
}

// The KAM's wording of what it refuses.
TEST_F(HostMode, RefusalsInTheKamsWords) {
    h.send(frame('C', '1', 'A', "C K1ABC"));
    h.run(3000);
    h.send(frame('C', '1', 'A', "C W1XYZ"));
    EXPECT_EQ(h.run(100), frame('C', '1', 'A', "Can't RECONNECT\r"));
    h.send(frame('C', '1', 'B', "C K1ABC"));
    EXPECT_EQ(h.run(100), frame('C', '1', 'B', "Already connected on stream A\r"));
    h.send(frame('C', '1', 'B', "D"));
    EXPECT_EQ(h.run(100), frame('C', '1', 'B', "Can't DISCONNECT\rVHF stream B\rLink state is: DISCONNECTED\r"));
    h.send(frame('C', '1', '0', "C W1XYZ"));
    EXPECT_EQ(h.run(100), frame('C', '1', '0', "EH?\r"));
    h.send(frame('C', '1', 'A', "xyzzy"));
    EXPECT_EQ(h.run(100), frame('C', '1', 'A', "EH?\r"));
}

// A connect to an absent station fails the KAM's way: both lines in one status frame.
TEST_F(HostMode, RetryCountExceededAndDisconnectedInOneFrame) {
    begin(KamConfig{}, "absent W9GONE");
    h.send(frame('C', '1', 'C', "C W9GONE"));
    EXPECT_EQ(h.run(8000), frame('S', '1', 'C', "*** RETRY COUNT EXCEEDED\r*** DISCONNECTED"));
}

// A station calling on a busy stream is a connect request ('R', only its port meaning
// anything); a scenario can send one too. TRACE ON adds a 'T' frame to each heard one.
TEST_F(HostMode, ConnectRequestsAndTrace) {
    begin(KamConfig{}, "host 1 call 1 A K1ABC\nhost 2 call 1 A W2XYZ\nhost 3 request 2 DL1AB\n"
                       "host 4 monitor 1 W1AW>QST hi");
    h.send(frame('C', '1', 'A', "TRACE ON"));
    std::string out = h.run(5000);
    std::vector<HostFrame> f = frames_of(out);
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(f[0].payload, "TRACE was OFF\r");
    EXPECT_EQ(f[1].payload, "\x07*** CONNECTED TO K1ABC");
    EXPECT_EQ(f[2].kind, 'R');
    EXPECT_EQ(f[2].port, '1');
    EXPECT_EQ(f[2].payload, "*** CONNECT REQUEST: W2XYZ\r");
    EXPECT_EQ(f[3].kind, 'R');
    EXPECT_EQ(f[3].port, '2');
    EXPECT_EQ(f[3].payload, "*** CONNECT REQUEST: DL1AB\r");
    EXPECT_EQ(f[4].kind, 'M');
    EXPECT_EQ(f[5].kind, 'T');
    EXPECT_EQ(f[5].payload, "000: 57 31 41 57 3E 51 53 54 3A 20 68 69  W1AW>QST: hi\r");
    EXPECT_TRUE(h.k.streams[0][1].connected);
}

TEST_F(HostMode, DataForAStreamWithoutLinkGoesNowhere) {
    h.send(frame('D', '1', 'C', "anyone?\r"));
    h.send(frame('D', '1', '0', "unproto\r"));
    EXPECT_EQ(h.run(3000), "");
}

TEST_F(HostMode, IncomingCallCarriesBelAndTheStationTalks) {
    begin(KamConfig{}, "host 1 call 1 B K1ABC\n+1 say 1 B hello there\n+1 hangup 1 B\n");
    std::string out = h.run(3500);
    std::vector<HostFrame> f = frames_of(out);
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].kind, 'S');
    EXPECT_EQ(f[0].stream, 'B');
    EXPECT_EQ(f[0].payload, "\x07*** CONNECTED TO K1ABC");
    EXPECT_EQ(f[1].kind, 'D');
    EXPECT_EQ(f[1].payload, "hello there\r");
    EXPECT_EQ(f[2].kind, 'S');
    EXPECT_EQ(f[2].payload, "*** DISCONNECTED");
}

TEST_F(HostMode, RepliesFollowTheScenarioRules) {
    begin(KamConfig{}, "reply K1ABC name \"Al here.\"\nhost 0 call 1 B K1ABC\n");
    h.run(500);
    h.send(frame('D', '1', 'B', "What is your NAME?\r"));
    EXPECT_EQ(payloads(h.run(1500), 'D', '1', 'B'), "Al here.\r");
}

TEST_F(HostMode, MonitorFramesAndMonitorOff) {
    begin(KamConfig{}, "host 1 monitor 1 W1AW>QST hello all\nhost 3 monitor 2 N0DX>CQ cq\n");
    EXPECT_EQ(h.run(1500), frame('M', '1', '0', "W1AW>QST: hello all\r"));
    h.send(frame('C', '1', 'A', "MONITOR OFF"));
    EXPECT_EQ(h.run(2000), frame('C', '1', 'A', "MONITOR was ON\r"));
}

TEST_F(HostMode, CwSpeedReport) {
    begin(KamConfig{}, "host 1 cws 18\n");
    EXPECT_EQ(h.run(1500), frame('C', '2', '0', "CWS 18\r"));
}

struct SpecialCase {
    int firmware;
    uint8_t code;
    const char* output; // the C 2 0 answer, or "" for none
    int refused;
};

class HostSpecial : public HostMode, public ::testing::WithParamInterface<SpecialCase> {};

TEST_P(HostSpecial, KnownByFirmware) {
    const SpecialCase& c = GetParam();
    KamConfig cfg;
    cfg.firmware = c.firmware;
    begin(cfg, "");
    h.send(encode_special(c.code));
    std::string out = h.run(1000);
    EXPECT_EQ(out, *c.output ? frame('C', '2', '0', c.output) : "");
    EXPECT_EQ(h.k.specials_refused, c.refused);
    EXPECT_EQ(h.k.mode, Mode::host);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, HostSpecial,
    ::testing::Values(SpecialCase{4, 'L', "", 1}, SpecialCase{4, 'U', "", 1},
                      SpecialCase{5, 'L', "CWS 20\r", 0}, SpecialCase{5, 'U', "", 0},
                      SpecialCase{4, 'T', "", 0}, SpecialCase{4, 'E', "", 0},
                      SpecialCase{4, 'R', "", 0}, SpecialCase{4, 'X', "", 0},
                      SpecialCase{4, CAN, "", 0}, SpecialCase{4, 'Z', "", 1}),
                         testnames::by([](const SpecialCase& c) {
        return "firmware" + std::to_string(c.firmware) + "_" + testnames::word(std::string(1, static_cast<char>(c.code)));
    }));

// FEND Q FEND in either case: the KAM signs on again and gives its prompt.
TEST_F(HostMode, FendQFendLeavesHostModeWithTheSignOn) {
    for (char q : {'Q', 'q'}) {
        h.enter_host();
        h.send(encode_special(uint8_t(q)));
        std::string signon;
        for (const std::string& l : banner_lines(h.k)) signon += l + "\r\n";
        EXPECT_EQ(h.run(300), "\r\n" + signon + "cmd:") << q;
        EXPECT_EQ(h.k.mode, Mode::normal);
        EXPECT_EQ(h.k.intface, Intface::terminal) << "a RESET now stays in normal mode";
        h.send("mycall\r");
        EXPECT_EQ(h.run(200), "mycall\r\nMYCALL NOCALL\r\ncmd:");
    }
}

TEST_F(HostMode, StartInHost) {
    KamConfig cfg;
    cfg.start_in_host = true;
    h.start(cfg);
    EXPECT_EQ(h.k.mode, Mode::host);
    EXPECT_EQ(h.run(100), "\xC0\xC0S00\xC0") << "power-on in host mode";
    h.send(frame('C', '1', 'A', "MY"));
    EXPECT_EQ(h.run(100), frame('C', '1', 'A', "MYCALL NOCALL\r"));
}

TEST_F(HostMode, AmtorCallLinksEchoesAndTurnsOver) {
    h.send(encode_special('X'));
    h.send(frame('C', '2', '0', "amtor W2XYZ"));
    std::string out = h.run(2500);
    std::vector<HostFrame> f = frames_of(out);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].kind, 'S');
    EXPECT_EQ(f[0].payload, "<LINKED to W2XYZ>");
    EXPECT_EQ(f[1].kind, 'I');
    EXPECT_NE(f[1].stream, '0') << "we called: the sending station";

    h.send(frame('D', '2', '0', "hello\r"));
    out = h.run(3000);
    EXPECT_EQ(payloads(out, 'E', '2', '0'), "hello\r");
    EXPECT_EQ(frames_of(out).size(), 2u) << "echoed in AMTOR blocks of three";

    h.send(encode_special('E'));
    out = h.run(5000);
    f = frames_of(out);
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].kind, 'I');
    EXPECT_EQ(f[0].stream, '0') << "now the receiving station";
    EXPECT_EQ(f[1].kind, 'D');
    EXPECT_EQ(f[1].payload, "W2XYZ copies: hello +?\r");
    EXPECT_EQ(f[2].kind, 'I');
    EXPECT_NE(f[2].stream, '0');

    h.send(encode_special('X'));
    EXPECT_EQ(h.run(200), frame('S', '2', '0', "<AMTOR STANDBY>"));
    EXPECT_EQ(h.k.hf, HfMode::packet);
}

TEST_F(HostMode, OverSignTurnsTheLinkWithoutASpecial) {
    h.send(frame('C', '2', '0', "amtor W2XYZ"));
    h.run(2500);
    h.send(frame('D', '2', '0', "name? +?\r"));
    std::string out = h.run(8000);
    std::vector<HostFrame> f = frames_of(out);
    std::string kinds;
    for (const HostFrame& x : f) kinds += char(x.kind);
    EXPECT_NE(kinds.find("EIDI"), std::string::npos) << kinds;
}

TEST_F(HostMode, ClearTransmitDropsWhatIsNotSent) {
    h.send(frame('C', '2', '0', "amtor W2XYZ"));
    h.run(2500);
    h.send(frame('D', '2', '0', "a rather long line of text\r"));
    std::string echoed = payloads(h.run(1000), 'E', '2', '0');
    h.send(std::string(1, char(FEND)) + char(CAN) + char(FEND));
    echoed += payloads(h.run(5000), 'E', '2', '0');
    EXPECT_EQ(echoed, "a rath");
    EXPECT_TRUE(h.k.amtor_tx.empty());
}

TEST_F(HostMode, IncomingAmtorLink) {
    begin(KamConfig{}, "host 1 amtor-call W2XYZ\n+1 amtor-say hi +?\n+1 amtor-over\n+1 amtor-end\n");
    std::vector<HostFrame> f = frames_of(h.run(5000));
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0].kind, 'S');
    EXPECT_EQ(f[0].payload, "\x07<LINKED>");
    EXPECT_EQ(f[1].kind, 'I');
    EXPECT_EQ(f[1].stream, '0');
    EXPECT_EQ(f[2].kind, 'D');
    EXPECT_EQ(f[2].payload, "hi +?\r");
    EXPECT_EQ(f[3].kind, 'I');
    EXPECT_NE(f[3].stream, '0');
    EXPECT_EQ(f[4].kind, 'S');
    EXPECT_EQ(f[4].payload, "<AMTOR STANDBY>");
}

TEST_F(HostMode, ResetWithTerminalLeavesHostMode) {
    h.send(frame('C', '1', 'A', "INTFACE TERMINAL"));
    EXPECT_EQ(h.run(100), frame('C', '1', 'A', "INTFACE was HOST\r"));
    h.send(frame('C', '1', 'A', "RESET"));
    std::string out = h.run(500);
    EXPECT_EQ(h.k.mode, Mode::normal);
    EXPECT_NE(out.find("KAMSIM"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 4), "cmd:");
}

} // namespace

namespace {

TEST(HostModeConnect, DisconnectWhileConnectingCallsItOff) {
    KamHarness h;
    KamConfig cfg;
    cfg.banner = false;
    h.start(cfg);
    h.enter_host();
    h.send(frame('C', '2', 'C', "C DL1XYZ"));
    h.run(1000);
    h.send(frame('C', '2', 'C', "D"));
    EXPECT_EQ(h.run(5000), frame('S', '2', 'C', "*** DISCONNECTED"));
    EXPECT_FALSE(h.k.streams[1][3].connected);
}

} // namespace
