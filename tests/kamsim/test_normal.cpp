// The simulated KAM in normal mode: prompt, echo, commands, streams, connects.
#include "harness.h"
#include "param_names.h"

using namespace kamsim;

namespace {

class NormalMode : public ::testing::Test {
protected:
    void SetUp() override {
        KamConfig cfg;
        cfg.banner = false;
        h.start(cfg);
    }
    // Type a line and return what the KAM sent back within a while.
    std::string type(std::string_view line, int64_t ms = 200) {
        h.send(line);
        h.send("\r");
        return h.run(ms);
    }
    KamHarness h;
};

TEST_F(NormalMode, CrGivesThePrompt) { EXPECT_EQ(type(""), "\r\ncmd:"); }

TEST_F(NormalMode, EchoesWhatItReceivesWithBackspace) {
    h.send("abc");
    EXPECT_EQ(h.run(50), "abc");
    h.send("\x08");
    EXPECT_EQ(h.run(50), "\b \b");
    h.send("\x08\x08\x08"); // one more than the line holds
    EXPECT_EQ(h.run(50), "\b \b\b \b");
}

TEST_F(NormalMode, PowerOnBannerEndsWithThePrompt) {
    h.start();
    std::string out = h.run(500);
    EXPECT_NE(out.find("KAMSIM"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 4), "cmd:");
}

struct CommandCase {
    const char* line;
    const char* reply;
};

class NormalCommand : public NormalMode, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(NormalCommand, AnswersOnItsOwnLinesThenPrompts) {
    const CommandCase& c = GetParam();
    std::string expected = std::string(c.line) + "\r\n" + c.reply + "\r\ncmd:";
    EXPECT_EQ(type(c.line), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NormalCommand,
    ::testing::Values(CommandCase{"mycall", "MYCALL NOCALL"},
                      CommandCase{"MyCaLl", "MYCALL NOCALL"},
                      CommandCase{"MY N0XYZ-3", "MYCALL was NOCALL"},
                      CommandCase{"mycall not/a/call", "EH?"},
                      CommandCase{"xyzzy", "EH?"},
                      CommandCase{"intface", "INTFACE TERMINAL"},
                      CommandCase{"INT HOST", "INTFACE was TERMINAL"},
                      CommandCase{"intface sideways", "EH?"},
                      CommandCase{"dayt", "DAYTIME 00/01/01 00:00:00"},
                      CommandCase{"dayt 250614120005", "DAYTIME was 00/01/01 00:00:00"},
                      CommandCase{"dayt 2506141200", "EH?"},
                      CommandCase{"dayt 25061412000x", "EH?"},
                      CommandCase{"dayt 251301120000", "EH?"},
                      CommandCase{"dayt 250229120000", "EH?"},
                      CommandCase{"dayt 240229120000", "DAYTIME was 00/01/01 00:00:00"},
                      CommandCase{"dayt 250614240000", "EH?"},
                      CommandCase{"ct", "CTEXT "},
                      CommandCase{"c", "Link state is: DISCONNECTED"},
                      CommandCase{"c K1ABC-99", "EH?"},
                      CommandCase{"d", "Can't DISCONNECT\r\nVHF stream A\r\nLink state is: DISCONNECTED"},
                      CommandCase{"m off", "MONITOR was ON"},
                      CommandCase{"trace", "TRACE OFF"},
                      CommandCase{"tr on", "TRACE was OFF"},
                      CommandCase{"v", "KAMSIM simulated All Mode TNC, firmware generation 4"},
                      CommandCase{"|!", "EH?"}),
                         testnames::by([](const CommandCase& c) { return testnames::word(c.line); }));

TEST_F(NormalMode, DaytimeSetsTheClockWhichRuns) {
    type("dayt 241231235930");
    h.run(65000);
    EXPECT_EQ(type("dayt"), "dayt\r\nDAYTIME 25/01/01 00:00:35\r\ncmd:");
}

TEST_F(NormalMode, CtrlVMakesTheCrText) {
    type("ctext Hello\x16\rthere");
    EXPECT_EQ(h.k.ctext, "Hello\rthere");
    EXPECT_EQ(type("ctext"), "ctext\r\nCTEXT Hello\r\nthere\r\ncmd:");
}

TEST_F(NormalMode, StreamSelectionSwitchesWithoutError) {
    EXPECT_EQ(type("|b"), "|b\r\ncmd:");
    EXPECT_EQ(h.k.cur_port, VHF);
    EXPECT_EQ(h.k.cur_stream, 'B');
    EXPECT_EQ(type("~0"), "~0\r\ncmd:");
    EXPECT_EQ(h.k.cur_port, HF);
    EXPECT_EQ(h.k.cur_stream, '0');
}

TEST_F(NormalMode, ResetWithoutHostSignsOn) {
    std::string out = type("reset");
    EXPECT_NE(out.find("KAMSIM simulated All Mode TNC"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 4), "cmd:");
    EXPECT_EQ(h.k.mode, Mode::normal);
}

TEST_F(NormalMode, ConnectConverseCtrlCAndDisconnect) {
    EXPECT_EQ(type("c k1abc"), "c k1abc\r\n") << "no prompt while the connect runs";
    std::string out = h.run(3000);
    EXPECT_EQ(out.find("*** CONNECTED TO K1ABC\r\n"), 0u);
    EXPECT_TRUE(h.k.converse);
    out = type("hello there", 1500);
    EXPECT_NE(out.find("K1ABC copies: hello there\r\n"), std::string::npos);
    h.send("\x03");
    EXPECT_EQ(h.run(50), "cmd:");
    EXPECT_FALSE(h.k.converse);
    out = type("d", 1000);
    EXPECT_EQ(out, "d\r\n*** DISCONNECTED\r\ncmd:");
    EXPECT_FALSE(h.k.streams[0][1].connected);
}

TEST_F(NormalMode, ByeMakesTheStationDisconnect) {
    type("c k1abc", 3000);
    std::string out = type("bye", 3000);
    EXPECT_NE(out.find("73 de K1ABC, bye!"), std::string::npos);
    EXPECT_NE(out.find("*** DISCONNECTED\r\ncmd:"), std::string::npos);
}

TEST_F(NormalMode, AbsentStationTimesOut) {
    KamHarness& hh = h;
    hh.start_scenario("absent W9NONE\n", [] { KamConfig c; c.banner = false; return c; }());
    std::string out = type("c w9none", 8000);
    EXPECT_NE(out.find("*** RETRY COUNT EXCEEDED\r\n*** DISCONNECTED\r\ncmd:"), std::string::npos);
}

TEST_F(NormalMode, IncomingCallsShowWithBelAndStreamPrefix) {
    KamConfig cfg;
    cfg.banner = false;
    h.start_scenario("at 1 call 1 A K1ABC\nat 2 call 1 C W1XYZ\n", cfg);
    std::string out = h.run(1500);
    EXPECT_EQ(out, "\x07*** CONNECTED TO K1ABC\r\n");
    EXPECT_TRUE(h.k.converse) << "an incoming connect on the current stream goes to converse";
    out = h.run(1000);
    EXPECT_EQ(out, "|C\x07*** CONNECTED TO W1XYZ\r\n");
}

TEST_F(NormalMode, CtrlCLeavesAPartLineAndShowsThePrompt) {
    h.send("mycal");
    h.run(50);
    h.send("\x03");
    EXPECT_EQ(h.run(50), "\r\ncmd:");
    EXPECT_TRUE(h.k.line.empty());
}

} // namespace
