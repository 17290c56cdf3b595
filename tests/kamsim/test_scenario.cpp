// Scenarios: reading them, their times, the expectations of what the host sends, and
// the built-in demo.
#include "harness.h"
#include "param_names.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace kamsim;

namespace {

struct BadCase {
    const char* text;
    const char* error; // a part of the message
};

class ScenarioErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(ScenarioErrors, NameTheLineAndTheFault) {
    Scenario sc;
    std::string error;
    std::string text = std::string("# a comment\n\n") + GetParam().text + "\n";
    EXPECT_FALSE(parse_scenario(text, sc, error));
    EXPECT_EQ(error.rfind("line 3: ", 0), 0u) << error;
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScenarioErrors,
    ::testing::Values(BadCase{"at x call 1 B K1ABC", "bad time"},
                      BadCase{"at 1 call 3 B K1ABC", "port"},
                      BadCase{"at 1 call 1 b7 K1ABC", "stream"},
                      BadCase{"at 1 call 1 0 K1ABC", "A-Z"},
                      BadCase{"at 1 call 1 B !!", "callsign"},
                      BadCase{"at 1 jump", "unknown event"},
                      BadCase{"frobnicate", "unknown line"},
                      BadCase{"at 1 cws 100", "cws"},
                      BadCase{"at 1 raw zz", "hex"},
                      BadCase{"at 1 say 1 B \"open", "unterminated"},
                      BadCase{"at 1 say 1 B \"x\" y", "after the closing quote"},
                      BadCase{"at 1 monitor 1 W1AW hello", "FROM>TO"},
                      BadCase{"at 1 hangup 1 B now", "too many words"},
                      BadCase{"at 1 expect within 0 line x", "seconds"},
                      BadCase{"at 1 expect within 5 banana", "expect what"},
                      BadCase{"at 1 expect within 5 special W", "special code"},
                      BadCase{"at 1 expect within 5 data 1 B", "needs a text"},
                      BadCase{"reply K1ABC", "reply takes"}),
                         testnames::by([](const BadCase& c) { return testnames::word(c.text); }));

TEST(Scenario, TimesAnchorsAndRelativeSteps) {
    Scenario sc;
    std::string error;
    ASSERT_TRUE(parse_scenario("name t\nat 1.5 cws 20\n+2 cws 21\nhost 3 end\n+0.25 cws 22\n"
                               "absent w9none\nreply * wx \"Sunny \\\"and\\\" warm\\r\"\n",
                               sc, error))
        << error;
    EXPECT_EQ(sc.name, "t");
    ASSERT_EQ(sc.steps.size(), 4u);
    EXPECT_EQ(sc.steps[0].anchor, Anchor::start);
    EXPECT_EQ(sc.steps[0].at_ms, 1500);
    EXPECT_EQ(sc.steps[1].anchor, Anchor::start);
    EXPECT_EQ(sc.steps[1].at_ms, 3500);
    EXPECT_EQ(sc.steps[2].anchor, Anchor::host);
    EXPECT_EQ(sc.steps[2].at_ms, 3000);
    EXPECT_EQ(sc.steps[3].anchor, Anchor::host);
    EXPECT_EQ(sc.steps[3].at_ms, 3250);
    EXPECT_EQ(sc.steps[3].action.number, 22);
    ASSERT_EQ(sc.absent.size(), 1u);
    EXPECT_EQ(sc.absent[0], "W9NONE");
    ASSERT_EQ(sc.replies.size(), 1u);
    EXPECT_EQ(sc.replies[0].text, "Sunny \"and\" warm\r");
}

TEST(Scenario, RawBytesAndEnd) {
    KamHarness h;
    KamConfig cfg;
    cfg.banner = false;
    h.start_scenario("at 1 raw C0 44 31 41 0x68 C0\nat 2 end\n", cfg);
    EXPECT_EQ(h.run(1500), "\xC0" "D1Ah\xC0");
    EXPECT_FALSE(h.k.finished);
    h.run(1000);
    EXPECT_TRUE(h.k.finished);
}

// A host session against a scenario with expectations: "intface host", host mode, a
// data line to the station that calls in, and the special X.
const char* const SESSION =
    "at 0 expect within 10 line \"intface host\"\n"
    "at 0 expect within 10 hostmode\n"
    "host 1 call 1 B K1ABC\n"
    "host 1 expect within 5 data 1 B \"hello k1abc\"\n"
    "host 0 expect within 8 special X\n"
    "host 0 expect within 8 command 2 0 \"amtor W2XYZ\"\n";

void play_host(KamHarness& h, std::string_view data_line) {
    h.send("INTFACE HOST\r");
    h.run(1000);
    h.send("reset\r");
    h.run(2000);
    h.send(frame('D', '1', 'B', std::string(data_line.substr(0, 4))));
    h.send(frame('D', '1', 'B', std::string(data_line.substr(4)) + "\r"));
    h.send(encode_special('X'));
    h.send(frame('C', '2', '0', "AMTOR W2XYZ"));
    h.run(10000);
}

TEST(Scenario, RunThatPasses) {
    KamHarness h;
    h.start_scenario(SESSION);
    play_host(h, "Hello K1ABC, how are you?");
    EXPECT_TRUE(kam_failures(h.k, true).empty());
    for (const Expectation& e : h.k.scenario.expectations) EXPECT_EQ(e.state, ExpectState::met);
}

TEST(Scenario, RunThatFailsReportsTheExpectation) {
    KamHarness h;
    h.start_scenario(SESSION);
    play_host(h, "Goodbye now");
    std::vector<std::string> f = kam_failures(h.k, false);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_NE(f[0].find("line 4: "), std::string::npos) << f[0];
    EXPECT_NE(f[0].find("data frames 1 B \"hello k1abc\""), std::string::npos) << f[0];
    EXPECT_NE(f[0].find("not seen in time"), std::string::npos) << f[0];
}

TEST(Scenario, TooLateIsAFailure) {
    KamHarness h;
    h.start_scenario("at 0 expect within 2 line mycall\n");
    h.run(3000);
    h.send("mycall\r");
    h.run(100);
    EXPECT_EQ(kam_failures(h.k, false).size(), 1u);
}

TEST(Scenario, PendingAndUnstartedCountAtTheEnd) {
    KamHarness h;
    h.start_scenario("at 0 expect within 60 line mycall\nhost 0 expect within 5 special Q\n");
    h.run(1000);
    EXPECT_TRUE(kam_failures(h.k, false).empty()) << "still within its time";
    std::vector<std::string> f = kam_failures(h.k, true);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_NE(f[0].find("not seen before the end"), std::string::npos) << f[0];
    EXPECT_NE(f[1].find("never started"), std::string::npos) << f[1];
}

std::string source_dir() {
    if (const char* s = std::getenv("QUORREL_TEST_SRC"); s && *s) return s;
    std::string here = __FILE__; // .../tests/kamsim/test_scenario.cpp
    return here.substr(0, here.rfind("/tests/"));
}

TEST(DemoScenario, BuiltInTextIsTheShippedFile) {
    std::ifstream f(source_dir() + "/scenarios/demo.scn", std::ios::binary);
    ASSERT_TRUE(f) << "scenarios/demo.scn not found from " << source_dir();
    std::ostringstream s;
    s << f.rdbuf();
    EXPECT_EQ(s.str(), demo_scenario_text());
}

TEST(DemoScenario, SomethingHappensInTheFirstSecondsOfHostMode) {
    KamHarness h;
    h.start_scenario(demo_scenario_text());
    h.run(5000); // a while in normal mode: the demo waits for host mode
    h.enter_host();
    std::string first = h.run(1500);
    std::vector<HostFrame> f = frames_of(first);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f[0].kind, 'M');
    std::string next = h.run(2000);
    EXPECT_EQ(payloads(next, 'S', '1', 'B'), "\x07*** CONNECTED TO K1ABC");
    std::string talk = payloads(h.run(4000), 'D', '1', 'B');
    EXPECT_NE(talk.find("Hello from K1ABC"), std::string::npos);
    h.send(frame('D', '1', 'B', "what is your name?\r"));
    EXPECT_EQ(payloads(h.run(1500), 'D', '1', 'B'), "My name is Al, Al in Boston.\r");
}

// A second session against the same simulator sees the demo again: every entry into
// host mode from normal mode starts it afresh, and what was still due from the first
// one is dropped.
TEST(DemoScenario, PlaysAtEveryEntryIntoHostMode) {
    KamHarness h;
    h.start_scenario(demo_scenario_text());
    for (int session = 0; session < 2; ++session) {
        h.enter_host();
        std::string out = h.run(4500);
        EXPECT_EQ(payloads(out, 'S', '1', 'B'), "\x07*** CONNECTED TO K1ABC") << session;
        h.send(encode_special('Q'));
        h.run(10000);
    }
    h.enter_host();
    std::string out = h.run(200000);
    int monitors = 0;
    for (const HostFrame& f : frames_of(out)) monitors += f.kind == 'M';
    EXPECT_EQ(monitors, 4) << "the demo's four monitor frames, once";
}

// A KAM that restarts by itself: links gone, and the reset frame in host mode, or its
// sign-on in normal mode.
TEST(Scenario, ResetEvent) {
    KamHarness h;
    h.start_scenario("host 1 call 1 B K1ABC\nhost 3 reset\nhost 5 call 1 C W1AW\n");
    h.enter_host();
    std::string out = h.run(4000);
    EXPECT_NE(out.find("\xC0\xC0S00\xC0"), std::string::npos);
    EXPECT_FALSE(h.k.streams[0][2].connected);
    EXPECT_EQ(h.k.mode, Mode::host);
    EXPECT_EQ(payloads(h.run(2000), 'S', '1', 'C'), "\x07*** CONNECTED TO W1AW")
        << "a restart by itself does not start the scenario again";

    KamHarness n;
    n.start_scenario("at 1 reset\n");
    n.run(500);
    std::string signon = n.run(1000);
    EXPECT_EQ(signon.substr(0, 8), "\r\nKAMSIM");
    EXPECT_EQ(signon.substr(signon.size() - 4), "cmd:");
}

TEST(DemoScenario, WholeDemoRunsWithoutFailures) {
    KamHarness h;
    h.start_scenario(demo_scenario_text());
    h.enter_host();
    std::string out = h.run(120000);
    EXPECT_NE(payloads(out, 'C', '2', '0').find("CWS 20"), std::string::npos);
    EXPECT_NE(payloads(out, 'S', '2', '0').find("<LINKED>"), std::string::npos);
    EXPECT_TRUE(kam_failures(h.k, true).empty());
    EXPECT_EQ(kam_next_wake(h.k, h.t), -1) << "an idle simulator has nothing to wake for";
}

} // namespace

namespace {

TEST(ScenarioManual, ExampleParses) {
    std::ifstream f(source_dir() + "/man/kamsim-scenario.5", std::ios::binary);
    ASSERT_TRUE(f);
    std::ostringstream s;
    s << f.rdbuf();
    std::string text = s.str();
    size_t a = text.find(".SH EXAMPLES");
    ASSERT_NE(a, std::string::npos);
    a = text.find(".EX\n", a);
    ASSERT_NE(a, std::string::npos);
    size_t b = text.find(".EE", a + 4);
    ASSERT_NE(b, std::string::npos);
    Scenario sc;
    std::string error;
    EXPECT_TRUE(parse_scenario(text.substr(a + 4, b - a - 4), sc, error)) << error;
    EXPECT_EQ(sc.expectations.size(), 2u);
}

} // namespace
