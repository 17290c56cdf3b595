// The simulated KAM on a rough line: seeded and repeatable, and what it brings besides
// the model's frames.
#include "harness.h"

#include <string>

namespace {

// Much traffic in host mode: monitor frames, calls and hang-ups, an AMTOR link.
std::string busy_scenario(const char* rough) {
    std::string text = std::string(rough) + "\n";
    for (int i = 0; i < 60; ++i)
        text += "host " + std::to_string(1 + i) + " monitor 1 W1AW>QST \"bulletin " + std::to_string(i) + "\"\n";
    text += "host 5 call 1 B K1ABC\n+1 say 1 B \"hello there\"\nhost 20 hangup 1 B\n";
    text += "host 30 call 1 C K2DEF\nhost 40 hangup 1 C\n";
    text += "host 45 amtor-call W2XYZ\n+2 amtor-end\n";
    return text;
}

std::string run_host(const std::string& scenario, uint64_t seed = 0) {
    KamHarness h;
    kamsim::KamConfig cfg;
    cfg.rough_seed = seed;
    h.start_scenario(scenario, cfg);
    h.enter_host();
    std::string out = h.run(70000);
    return out;
}

bool has(const std::string& out, const std::string& what) { return out.find(what) != std::string::npos; }

TEST(RoughLine, SameSeedSameBytesOtherSeedOthers) {
    const std::string a = run_host(busy_scenario("rough 7"));
    EXPECT_EQ(run_host(busy_scenario("rough 7")), a);
    EXPECT_NE(run_host(busy_scenario("rough 8")), a);
    // The kamsim switch's seed is the scenario setting's.
    EXPECT_EQ(run_host(busy_scenario(""), 7), a);
    EXPECT_EQ(run_host(busy_scenario("rough on")), run_host(busy_scenario("rough 1")));
}

TEST(RoughLine, BringsWhatARealLineBrings) {
    const std::string out = run_host(busy_scenario("rough on"));
    const std::string F(1, '\xC0');
    EXPECT_TRUE(has(out, F + "M" + F) || has(out, F + "S" + F) || has(out, F + "D" + F))
        << "a frame cut after its kind";
    EXPECT_TRUE(has(out, F + "M1" + F) || has(out, F + "S1" + F) || has(out, F + "D1" + F))
        << "a frame cut after its port";
    EXPECT_TRUE(has(out, std::string(4, '\xC0'))) << "a run of FENDs";
    EXPECT_TRUE(has(out, "***W9BSY busy\r\n*** DISCONNECTED\r\n"));
    EXPECT_TRUE(has(out, "FRMR sent: "));
    EXPECT_TRUE(has(out, "*** CONNECTED TO K1ABC VIA DIGI1,DIGI2,DIGI3,DIGI4,DIGI5,DIGI6,DIGI7,DIGI8\r\n"));
    EXPECT_TRUE(has(out, "hello there\r\n"));
    // The reset frame of a restart in the middle of a frame, besides the one of the
    // switch into host mode (dropped by the harness).
    EXPECT_TRUE(has(out, F + F + "S00" + F));
    // The model's frames all arrive whole.
    int monitors = 0;
    for (const kamsim::HostFrame& f : frames_of(out))
        if (f.kind == 'M' && f.payload.find("bulletin") != std::string::npos) ++monitors;
    EXPECT_GE(monitors, 60);
}

TEST(RoughLine, LinkedToInCapitals) {
    KamHarness h;
    h.start_scenario("rough on\n");
    h.enter_host();
    h.send(frame('C', '2', '0', "amtor W2XYZ"));
    const std::string out = h.run(5000);
    EXPECT_TRUE(has(out, "<LINKED TO W2XYZ>\r\n")) << out;
}

TEST(RoughLine, CleanLineBringsNothingElse) {
    const std::string out = run_host(busy_scenario(""));
    EXPECT_FALSE(has(out, "W9BSY"));
    EXPECT_FALSE(has(out, "FRMR"));
    EXPECT_FALSE(has(out, "VIA"));
    EXPECT_FALSE(has(out, "\r\n"));
    EXPECT_FALSE(has(out, std::string(3, '\xC0')));
}

TEST(RoughLine, ScenarioSetting) {
    kamsim::Scenario sc;
    std::string error;
    for (const char* bad : {"rough", "rough 0", "rough -3", "rough x", "rough on off"}) {
        EXPECT_FALSE(kamsim::parse_scenario(bad, sc, error)) << bad;
    }
    ASSERT_TRUE(kamsim::parse_scenario("rough 42\n", sc, error)) << error;
    EXPECT_EQ(sc.rough_seed, 42u);
    ASSERT_TRUE(kamsim::parse_scenario("rough off\n", sc, error)) << error;
    EXPECT_EQ(sc.rough_seed, 0u);
}

} // namespace
