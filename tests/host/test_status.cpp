// The KAM's status texts: connects and disconnects, AMTOR links, CW speed reports,
// the connect log and the incoming-connect pop-up with its alarm.
#include <unistd.h>
#include "param_names.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "display/statusbar.h"
#include "host/host_fixture.h"
#include "host/status.h"
#include "platform/dos/clock.h"
#include "test_dir.h"

using namespace hosttest;
namespace fs = std::filesystem;

namespace {

const char BEL = '\x07';
const std::string STAMP = "at 12:34:56 on 05 Mar 2024    ";

// What the screen showed in the pop-up area when the first sound began.
std::string g_popup_seen;
void look_at_popup(const SpeakerEvent&) {
    if (!g_popup_seen.empty()) return;
    for (int row = 7; row <= 11; ++row) g_popup_seen += screen_row_text(row).substr(20, 41) + "\n";
}

std::vector<SpeakerEvent> alarm_events() {
    std::vector<SpeakerEvent> ev;
    for (int i = 0; i < 10; ++i) {
        ev.push_back({1200, 200});
        ev.push_back({600, 200});
    }
    ev.push_back({0, 100});
    return ev;
}

class StatusTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        reset_clock();
        clock_set_fixed(DosDateTime{2024, 3, 5, 12, 34, 56, 2});
        dir = testdir::make("quorrel-status");
        ASSERT_FALSE(dir.empty());
        g_config.autologfile = (dir / "connect.log").string();
        enter_host();
        g_popup_seen.clear();
        g_speaker.on_record = look_at_popup;
    }
    void TearDown() override {
        g_speaker.on_record = nullptr;
        clock_clear_fixed();
        testdir::remove(dir);
        HostTest::TearDown();
    }
    std::string log_text() const {
        std::ifstream in(dir / "connect.log", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // A window of its own for a stream, as a first frame would open it.
    int stream(uint8_t port, uint8_t st) {
        int n = find_stream_window(port, st);
        return n ? n : open_stream_window(port, st);
    }
    bool connected(int n) const { return g_wt.w[n].has(wflag::CONNECTED); }
    std::string call(int n) const { return g_wt.w[n].callsign; }
    bool popup_up() const { return screen_row_text(8).find("INCOMING CONNECT") != std::string::npos; }
    fs::path dir;
};

TEST_F(StatusTest, IncomingConnectOnAFreshStream) {
    feed(frame('S', '1', 'B', std::string(1, BEL) + "*** CONNECTED to W1AW"));
    int n = find_stream_window('1', 'B');
    ASSERT_NE(n, 0);
    EXPECT_TRUE(connected(n));
    EXPECT_EQ(call(n), "W1AW");
    EXPECT_EQ(log_text(), "Incoming connect from W1AW " + STAMP + "(VHF Stream B)\r\n");
    EXPECT_EQ(sounds, alarm_events());
    // The pop-up: columns 20-60, rows 7-11, the three texts centred inside.
    ASSERT_FALSE(g_popup_seen.empty());
    std::string rows[5];
    for (int r = 0, at = 0; r < 5; ++r) {
        size_t nl = g_popup_seen.find('\n', at);
        rows[r] = g_popup_seen.substr(at, nl - at);
        at = static_cast<int>(nl) + 1;
    }
    EXPECT_EQ(rows[1].substr(1, 39), std::string(11, ' ') + "INCOMING CONNECT" + std::string(12, ' '));
    EXPECT_EQ(rows[2].substr(1, 39), std::string(17, ' ') + "W1AW" + std::string(18, ' '));
    EXPECT_EQ(rows[3].substr(1, 39), std::string(13, ' ') + "VHF STREAM B" + std::string(14, ' '));
    EXPECT_EQ(static_cast<uint8_t>(rows[0][0]), 0xC9); // double-line corner
    // Up while the program goes on, for the alarm's time, then gone.
    EXPECT_TRUE(popup_up());
    clock_skip_ms(ALARM_MS - 100);
    kit_notice_tick();
    EXPECT_TRUE(popup_up());
    clock_skip_ms(200);
    kit_notice_tick();
    EXPECT_FALSE(popup_up());
}

TEST_F(StatusTest, ConnectWithoutBellIsOutgoingAndQuiet) {
    feed(frame('S', '1', 'B', "*** CONNECTED to W1AW"));
    int n = find_stream_window('1', 'B');
    ASSERT_NE(n, 0);
    EXPECT_TRUE(connected(n));
    EXPECT_EQ(call(n), "W1AW");
    EXPECT_EQ(log_text(), "Connected to W1AW " + STAMP + "(VHF Stream B)\r\n");
    EXPECT_TRUE(sounds.empty());
    EXPECT_TRUE(g_popup_seen.empty());
}

TEST_F(StatusTest, DisconnectLogsTheStoredCallsignAndRedrawsTheBar) {
    int n = stream('2', 'C');
    select_window(n);
    feed(frame('S', '2', 'C', "*** CONNECTED to K2ABC"));
    EXPECT_NE(screen_row_text(20).find(" HF/C (K2ABC)"), std::string::npos);
    feed(frame('S', '2', 'C', "*** DISCONNECTED"));
    EXPECT_FALSE(connected(n));
    EXPECT_EQ(call(n), "");
    EXPECT_EQ(log_text(), "Connected to K2ABC " + STAMP + "(HF Stream C)\r\n" +
                              "Disconnected from K2ABC " + STAMP + "(HF Stream C)\r\n");
    EXPECT_EQ(screen_row_text(20).find("K2ABC"), std::string::npos);
    EXPECT_NE(screen_row_text(20).find(" HF/C "), std::string::npos);
}

// Link texts in any frame but a status frame are what a station sent, or the KAM's
// answer to a command: shown, and the link state, the status bar and the connect log
// stay as they were.
struct ForeignTextCase {
    const char* name;
    char port, stream;    // the stream, connected to K1ABC first ('0' '0': none)
    const char* before;   // the status text that set the link up ("" for none)
    std::string frame;    // the frame that carries the text
    const char* call;     // the callsign the window keeps
};

class ForeignText : public StatusTest, public ::testing::WithParamInterface<ForeignTextCase> {};

TEST_P(ForeignText, IsShownOnly) {
    const ForeignTextCase& c = GetParam();
    int n = CMDWIN;
    if (c.port != '0') {
        n = stream(c.port, c.stream);
        select_window(n);
    }
    if (*c.before) feed(frame('S', c.port, c.stream, c.before));
    const bool was_connected = connected(n);
    const std::string log_before = log_text();
    const std::string bar_before = screen_row_text(20);
    const int highest = g_wt.highest;
    feed(c.frame);
    EXPECT_EQ(connected(n), was_connected);
    EXPECT_EQ(call(n), c.call);
    EXPECT_EQ(log_text(), log_before);
    EXPECT_EQ(screen_row_text(20), bar_before);
    EXPECT_EQ(g_wt.highest, highest) << "no window opened";
    EXPECT_FALSE(connected(MONWIN));
    EXPECT_FALSE(connected(CMDWIN));
    EXPECT_FALSE(popup_up());
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ForeignText,
    ::testing::Values(
        ForeignTextCase{"DataDisconnected", '1', 'A', "*** CONNECTED to K1ABC",
                        frame('D', '1', 'A', "*** DISCONNECTED\r"), "K1ABC"},
        ForeignTextCase{"DataConnectedToAnother", '1', 'A', "*** CONNECTED to K1ABC",
                        frame('D', '1', 'A', "*** CONNECTED to N0BOSS\r"), "K1ABC"},
        ForeignTextCase{"DataFirstWordHoldsTheCall", '1', 'A', "*** CONNECTED to K1ABC",
                        frame('D', '1', 'A', "K1ABC disconnected you? just kidding\r"), "K1ABC"},
        ForeignTextCase{"DataWithBell", '1', 'A', "",
                        frame('D', '1', 'A', "\a*** CONNECTED to N0BOSS\r"), ""},
        ForeignTextCase{"RttyTextOnHfUnproto", '2', '0', "",
                        frame('D', '2', '0', "*** CONNECTED to PIRATE\r"), ""},
        ForeignTextCase{"AmtorTextAfterLinked", '2', '0', "<LINKED>",
                        frame('D', '2', '0', "I DISCONNECTED the dipole\r"), ""},
        ForeignTextCase{"AmtorStandbyAsData", '2', '0', "<LINKED to K1ABC>",
                        frame('D', '2', '0', "<AMTOR STANDBY>\r"), "K1ABC"},
        ForeignTextCase{"LinkedAsData", '2', '0', "", frame('D', '2', '0', "<LINKED to PIRATE>\r"), ""},
        ForeignTextCase{"CommandAnswer", '0', '0', "",
                        frame('C', '1', 'A', "*** CONNECTED to K1ABC\r"), ""},
        ForeignTextCase{"ConnectRequest", '1', 'A', "", frame('R', '1', 'A', "*** CONNECTED to K1ABC\r"),
                        ""},
        ForeignTextCase{"Trace", '1', 'A', "", frame('T', '1', 'A', "*** CONNECTED to K1ABC\r"), ""},
        ForeignTextCase{"Echo", '2', '0', "<LINKED to K1ABC>",
                        frame('E', '2', '0', "*** DISCONNECTED\r"), "K1ABC"},
        ForeignTextCase{"Information", '2', '0', "<LINKED to K1ABC>",
                        frame('I', '2', '0', "*** DISCONNECTED\r"), "K1ABC"},
        ForeignTextCase{"Monitor", '1', 'A', "", frame('M', '1', 'A', "*** CONNECTED to K1ABC\r"), ""},
        ForeignTextCase{"StatusOfInvalidStream", '1', 'A', "*** CONNECTED to K1ABC",
                        frame('S', '1', 'a', "*** DISCONNECTED\r"), "K1ABC"},
        ForeignTextCase{"StatusOfInvalidPort", '0', '0', "",
                        frame('S', '3', 'A', "*** CONNECTED to K1ABC\r"), ""},
        ForeignTextCase{"StatusOfPortZeroStreamA", '0', '0', "",
                        frame('S', '0', 'A', "*** CONNECTED to K1ABC\r"), ""}),
    testnames::by([](const ForeignTextCase& c) { return c.name; }));

// The text of a data frame still reaches its window.
TEST_F(StatusTest, DataFrameLinkTextIsShownInItsWindow) {
    int n = stream('1', 'A');
    feed(frame('S', '1', 'A', "*** CONNECTED to K1ABC"));
    feed(frame('D', '1', 'A', "*** DISCONNECTED\r"));
    EXPECT_EQ(row_of(n, 1), "*** DISCONNECTED");
    EXPECT_TRUE(connected(n));
}

// Texts on a window, straight to the connect parser: what the flag and callsign
// become and whether a line is logged.
struct TextCase {
    const char* name;
    bool was_connected;
    const char* was_call;
    const char* text;
    bool connected;
    const char* call;
    const char* log_start; // "" when nothing is logged
};

const TextCase TEXT_CASES[] = {
    {"first_word_not_stars_on_free_window", false, "", "W1AW CONNECTED to K2ABC", false, "", ""},
    {"connected_ignoring_case", false, "", "*** connected TO k2abc", true, "k2abc", "Connected to k2abc "},
    {"connected_without_to", false, "", "*** CONNECTED", true, "", ""},
    {"connected_via_not_to", false, "", "*** CONNECTED via K2ABC", true, "", ""},
    {"other_second_word", false, "", "*** BUSY fm K2ABC", false, "", ""},
    {"first_word_holding_callsign", true, "W1AW", "w1aw-3: DISCONNECTED", false, "",
     "Disconnected from W1AW "},
    {"first_word_of_another_station", true, "W1AW", "K2ABC DISCONNECTED", true, "W1AW", ""},
    {"connected_no_callsign_any_first_word", true, "", "xyz DISCONNECTED", false, "",
     "Disconnected from  "},
    {"callsign_of_19_is_kept", false, "", "*** CONNECTED to ABCDEFGHIJKLMNOPQRS", true,
     "ABCDEFGHIJKLMNOPQRS", "Connected to ABCDEFGHIJKLMNOPQRS "},
    {"callsign_of_20_is_logged_only", false, "", "*** CONNECTED to ABCDEFGHIJKLMNOPQRST", true, "",
     "Connected to ABCDEFGHIJKLMNOPQRST "},
    {"line_end_is_not_part_of_the_callsign", false, "", "*** CONNECTED to W1AW\n", true, "W1AW",
     "Connected to W1AW "},
};

class ConnectText : public StatusTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(ConnectText, UpdatesFlagCallsignAndLog) {
    const TextCase& c = GetParam();
    int n = stream('1', 'B');
    g_wt.w[n].set(wflag::CONNECTED, c.was_connected);
    std::snprintf(g_wt.w[n].callsign, sizeof g_wt.w[n].callsign, "%s", c.was_call);
    parse_connect_status(n, c.text, 0);
    EXPECT_EQ(connected(n), c.connected);
    EXPECT_EQ(call(n), c.call);
    std::string log = log_text();
    if (*c.log_start == 0)
        EXPECT_EQ(log, "");
    else
        EXPECT_EQ(log, c.log_start + STAMP + "(VHF Stream B)\r\n");
    EXPECT_TRUE(sounds.empty());
}

INSTANTIATE_TEST_SUITE_P(Texts, ConnectText, ::testing::ValuesIn(TEXT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusTest, LongCallsignWithBellIsNotAnnounced) {
    int n = stream('1', 'B');
    parse_connect_status(n, "*** CONNECTED to ABCDEFGHIJKLMNOPQRST", 1);
    EXPECT_TRUE(connected(n));
    EXPECT_EQ(call(n), "");
    EXPECT_TRUE(sounds.empty());
    EXPECT_EQ(log_text(), "Incoming connect from ABCDEFGHIJKLMNOPQRST " + STAMP + "(VHF Stream B)\r\n");
}

TEST_F(StatusTest, CwSpeedReportGoesToTheHfUnprotoWindow) {
    feed(frame('C', '1', 'A', "CWS 20"));
    int n = find_stream_window('2', '0');
    ASSERT_NE(n, 0);
    bool found = false;
    for (int r = 0; r < 20; ++r) found = found || row_of(n, r) == "CW Speed LOCKED at 20 wpm";
    EXPECT_TRUE(found);
}

struct CwsCase {
    const char* text;
    int result;
};

class CwsLength : public StatusTest, public ::testing::WithParamInterface<CwsCase> {};

TEST_P(CwsLength, OnlyFiveOrSixCharacters) {
    EXPECT_EQ(parse_cw_speed(GetParam().text), GetParam().result);
    EXPECT_EQ(find_stream_window('2', '0') != 0, GetParam().result == 1);
}

INSTANTIATE_TEST_SUITE_P(Texts, CwsLength,
                         ::testing::Values(CwsCase{"CWS 5", 1}, CwsCase{"CWS 20", 1},
                                           CwsCase{"CWS 1234", 0}, CwsCase{"CWS 123", 0},
                                           CwsCase{"CWS ", 0}, CwsCase{"cws 20", 0},
                                           CwsCase{"CWSX20", 0}, CwsCase{"", 0}),
                         testnames::by([](const CwsCase& c) { return testnames::word(c.text); }));

TEST_F(StatusTest, CwsOfFourDigitsIsAnOrdinaryResponse) {
    feed(frame('C', '1', 'A', "CWS 1234"));
    EXPECT_EQ(find_stream_window('2', '0'), 0);
    bool shown = false;
    for (int r = 0; r < 20; ++r) shown = shown || row_of(CMDWIN, r).find("CWS 1234") != std::string::npos;
    EXPECT_TRUE(shown);
}

TEST_F(StatusTest, AmtorStandbyWithCrLf) {
    int n = stream('2', 'A');
    g_wt.w[n].set(wflag::CONNECTED, true);
    std::snprintf(g_wt.w[n].callsign, sizeof g_wt.w[n].callsign, "K1ABC");
    feed(frame('S', '2', 'A', "<AMTOR STANDBY>\r\n"));
    EXPECT_FALSE(connected(n));
    EXPECT_EQ(call(n), "");
    EXPECT_EQ(log_text(), "AMTOR Standby " + STAMP + "(HF Stream A)\r\n");
    // Also straight to the parser, with the CR LF in the text.
    g_wt.w[n].set(wflag::CONNECTED, true);
    parse_amtor_status(n, "<amtor standby>\r\n", 0);
    EXPECT_FALSE(connected(n));
}

struct AmtorCase {
    const char* name;
    const char* text;
    int bell;
    bool connected;
    const char* call;
    const char* log_start; // "" for no line
    bool alarm;
};

const AmtorCase AMTOR_CASES[] = {
    {"linked_to_incoming", "<LINKED to K1ABC>", 1, true, "K1ABC", "Incoming AMTOR connect from K1ABC ", true},
    {"linked_to_outgoing", "<LINKED to K1ABC>", 0, true, "K1ABC", "AMTOR connect to K1ABC ", false},
    {"linked_to_without_closing", "<LINKED to CALL", 0, true, "CALL", "AMTOR connect to CALL ", false},
    {"linked_ignoring_case", "<linked TO w9x>\r", 0, true, "w9x", "AMTOR connect to w9x ", false},
    {"bare_linked", "<LINKED>", 1, true, "", "Incoming AMTOR connect from (LINKED) ", false},
    {"bare_linked_outgoing", "<LINKED>", 0, true, "", "AMTOR connect to (LINKED) ", false},
    {"linked_without_to", "<LINKED with K1ABC>", 1, true, "OLD", "", false},
    {"long_callsign", "<LINKED to ABCDEFGHIJKLMNOPQRST>", 1, true, "OLD",
     "Incoming AMTOR connect from ABCDEFGHIJKLMNOPQRST ", false},
    {"nothing_amtor", "<AMTOR STANDBY> now", 0, false, "OLD", "", false},
};

class AmtorText : public StatusTest, public ::testing::WithParamInterface<AmtorCase> {};

TEST_P(AmtorText, LinksAndStandby) {
    const AmtorCase& c = GetParam();
    int n = stream('2', 'A');
    std::snprintf(g_wt.w[n].callsign, sizeof g_wt.w[n].callsign, "OLD");
    parse_amtor_status(n, c.text, c.bell);
    EXPECT_EQ(connected(n), c.connected);
    EXPECT_EQ(call(n), c.call);
    const std::string logged =
        *c.log_start == 0 ? std::string() : c.log_start + STAMP + "(HF Stream A)\r\n";
    EXPECT_EQ(log_text(), logged);
    EXPECT_EQ(sounds, c.alarm ? alarm_events() : std::vector<SpeakerEvent>{});
    if (c.alarm) {
        EXPECT_NE(g_popup_seen.find("HF STREAM A"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, AmtorText, ::testing::ValuesIn(AMTOR_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusTest, AmtorLinkThroughAStatusFrame) {
    int n = stream('2', 'A');
    select_window(n);
    feed(frame('S', '2', 'A', std::string(1, BEL) + "<LINKED to K1ABC>"));
    EXPECT_TRUE(connected(n));
    EXPECT_EQ(call(n), "K1ABC");
    EXPECT_EQ(sounds, alarm_events());
    EXPECT_NE(screen_row_text(20).find(" HF/A (K1ABC)"), std::string::npos);
}

TEST_F(StatusTest, WithoutAutologfileNothingIsWritten) {
    g_config.autologfile.clear();
    feed(frame('S', '1', 'B', "*** CONNECTED to W1AW"));
    int n = find_stream_window('1', 'B');
    EXPECT_TRUE(connected(n));
    EXPECT_EQ(log_connect(n, "W1AW", 0, 1, 0), 1);
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(StatusTest, UnopenableLogLosesTheLineOnly) {
    g_config.autologfile = (dir / "missing" / "connect.log").string();
    int n = stream('1', 'B');
    EXPECT_EQ(log_connect(n, "W1AW", 0, 1, 0), 1);
    parse_connect_status(n, "*** CONNECTED to W1AW", 0);
    EXPECT_TRUE(connected(n));
    EXPECT_EQ(call(n), "W1AW");
}

TEST_F(StatusTest, LogLinesAreAppendedOnePerEvent) {
    int v = stream('1', 'Z');
    int h = stream('2', '0');
    EXPECT_EQ(log_connect(v, "AB1C", 1, 1, 0), 0);
    EXPECT_EQ(log_connect(h, "AB1C", 0, 0, 0), 0);
    EXPECT_EQ(log_connect(h, "ignored", 1, 0, 1), 0);
    EXPECT_EQ(log_text(), "Incoming connect from AB1C " + STAMP + "(VHF Stream Z)\r\n" +
                              "Disconnected from AB1C " + STAMP + "(HF Stream 0)\r\n" +
                              "AMTOR Standby " + STAMP + "(HF Stream 0)\r\n");
}

struct PopupCase {
    uint8_t port, stream;
    const char* where;
};

class PopupStream : public StatusTest, public ::testing::WithParamInterface<PopupCase> {};

TEST_P(PopupStream, NamesTheStream) {
    int n = 2;
    g_wt.highest = std::max<uint8_t>(g_wt.highest, 2);
    set_window_stream(n, GetParam().port, GetParam().stream);
    connect_popup("DL1ABC", n);
    EXPECT_NE(g_popup_seen.find("DL1ABC"), std::string::npos);
    EXPECT_NE(g_popup_seen.find(GetParam().where), std::string::npos) << g_popup_seen;
    EXPECT_EQ(sounds, alarm_events());
    EXPECT_TRUE(popup_up());
    clock_skip_ms(ALARM_MS + 100);
    kit_notice_tick();
    EXPECT_FALSE(popup_up());
}

INSTANTIATE_TEST_SUITE_P(Ports, PopupStream,
                         ::testing::Values(PopupCase{'1', 'B', "VHF STREAM B"},
                                           PopupCase{'2', 'Q', "HF STREAM Q"},
                                           PopupCase{'3', 'A', "Stream UNKNOWN!"},
                                           PopupCase{0, 0, "Stream UNKNOWN!"}),
                         testnames::by([](const PopupCase& c) {
                             return "port" + testnames::word(std::string(1, static_cast<char>(c.port))) + "_" +
                                    testnames::word(std::string(1, static_cast<char>(c.stream)));
                         }));

} // namespace

// Each line of a status frame is read by the status rules, in order; the KAM's own
// spellings of its link texts.
struct LinesCase {
    const char* name;
    bool connected_before;  // the window was connected to K1ABC
    std::string text;       // the status frame's payload
    bool connected_after;
    std::string callsign;
    std::string log;        // the connect log's lines, stamps left out
};

class StatusLines : public StatusTest, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(StatusLines, EveryLineIsRead) {
    const LinesCase& c = GetParam();
    int n = stream('1', 'B');
    if (c.connected_before) {
        parse_connect_status(n, "*** CONNECTED to K1ABC", 0);
        std::error_code ec;
        fs::remove(dir / "connect.log", ec);
    }
    feed(frame('S', '1', 'B', c.text));
    EXPECT_EQ(connected(n), c.connected_after);
    EXPECT_EQ(call(n), c.callsign);
    std::string log = log_text();
    for (size_t at; (at = log.find(STAMP)) != std::string::npos;) log.erase(at, STAMP.size());
    EXPECT_EQ(log, c.log);
    // Shown in its window all the same.
    std::string first = c.text.substr(0, c.text.find('\r'));
    EXPECT_EQ(row_of(n, 0), first);
}

INSTANTIATE_TEST_SUITE_P(
    KamTexts, StatusLines,
    ::testing::Values(
        LinesCase{"RetryCountThenDisconnected", true,
                  "*** RETRY COUNT EXCEEDED\r*** DISCONNECTED\r", false, "",
                  "Disconnected from K1ABC (VHF Stream B)\r\n"},
        LinesCase{"BusyThenDisconnected", false, "***K1ABC busy\r*** DISCONNECTED\r", false, "",
                  ""},
        LinesCase{"DisconnectedWhileFree", false, "*** DISCONNECTED\r", false, "", ""},
        LinesCase{"CrLfLineEnds", true, "*** RETRY COUNT EXCEEDED\r\n*** DISCONNECTED\r\n", false,
                  "", "Disconnected from K1ABC (VHF Stream B)\r\n"},
        LinesCase{"ConnectedToInCapitals", false, "*** CONNECTED TO K1ABC\r", true, "K1ABC",
                  "Connected to K1ABC (VHF Stream B)\r\n"},
        LinesCase{"ConnectedThenDisconnectedInOneFrame", false,
                  "*** CONNECTED TO K1ABC\r*** DISCONNECTED\r", false, "",
                  "Connected to K1ABC (VHF Stream B)\r\nDisconnected from K1ABC (VHF Stream B)\r\n"},
        LinesCase{"RetryCountAlone", false, "*** RETRY COUNT EXCEEDED\r", false, "", ""},
        LinesCase{"BusyAlone", false, "***K1ABC busy\r", false, "", ""},
        LinesCase{"FrmrSentKeepsTheLink", true, "FRMR sent\r", true, "K1ABC", ""},
        LinesCase{"LinkedAfterAnotherLine", false, "FRMR sent\r<LINKED>\r", true, "",
                  "AMTOR connect to (LINKED) (VHF Stream B)\r\n"}),
    testnames::by([](const LinesCase& c) { return c.name; }));

// Every line of a status frame is read, however long the frame.
TEST_F(StatusTest, LongStatusFrameHasEveryLineRead) {
    std::string hex;
    for (int i = 0; i < 30; ++i) hex += "4F ";
    std::string many;
    for (int i = 0; i < 40; ++i) many += "FRMR sent\r";
    for (const std::string& text : {"FRMR sent: " + hex + "\r*** DISCONNECTED\r",
                                    many + "*** DISCONNECTED\r",
                                    std::string(300, 'x') + "\r*** DISCONNECTED"}) {
        SCOPED_TRACE(text.substr(0, 20));
        int n = stream('1', 'B');
        feed(frame('S', '1', 'B', "*** CONNECTED to K1ABC"));
        ASSERT_TRUE(connected(n));
        feed(frame('S', '1', 'B', text));
        EXPECT_FALSE(connected(n));
        EXPECT_EQ(call(n), "");
    }
}

TEST_F(StatusTest, ResetFrameEndsEveryConnection) {
    int b = stream('1', 'B');
    int c = stream('2', 'C');
    stream('1', 'D');
    select_window(b);
    feed(frame('S', '1', 'B', "*** CONNECTED to K1ABC"));
    feed(frame('S', '2', 'C', "*** CONNECTED to W2XYZ"));
    EXPECT_NE(screen_row_text(20).find("VHF/B (K1ABC)"), std::string::npos);
    std::error_code ec;
    fs::remove(dir / "connect.log", ec);

    feed("\xC0\xC0S00\xC0");
    EXPECT_FALSE(connected(b));
    EXPECT_FALSE(connected(c));
    EXPECT_EQ(call(b), "");
    EXPECT_EQ(call(c), "");
    EXPECT_EQ(log_text(), "Disconnected from K1ABC " + STAMP + "(VHF Stream B)\r\n" +
                              "Disconnected from W2XYZ " + STAMP + "(HF Stream C)\r\n");
    EXPECT_EQ(screen_row_text(20).find("K1ABC"), std::string::npos);
    EXPECT_NE(screen_row_text(20).find(" VHF/B "), std::string::npos);
    EXPECT_NE(screen_text().find("THE KAM WAS RESET:"), std::string::npos);
    EXPECT_TRUE(close_status_notice()) << "the key that closes the notice is not typed";
    EXPECT_EQ(screen_text().find("THE KAM WAS RESET:"), std::string::npos);
    EXPECT_FALSE(close_status_notice());
}

TEST_F(StatusTest, ResetFrameWithNothingConnectedChangesNothing) {
    feed("\xC0\xC0S00\xC0");
    EXPECT_EQ(log_text(), "");
    EXPECT_EQ(g_status.notice, nullptr);
    // A status frame for 0 0 that holds text is not the reset frame.
    int n = stream('1', 'B');
    parse_connect_status(n, "*** CONNECTED to K1ABC", 0);
    ASSERT_TRUE(connected(n));
    feed(frame('S', '0', '0', "hello"));
    EXPECT_TRUE(connected(n));
}

// The reset frame in normal mode: found after any number of FENDs, not otherwise.
struct NormalCase {
    const char* name;
    std::string bytes;
    int found_at; // index of the byte that completes the frame, -1 for none
};

class NormalModeFrame : public HostTest, public ::testing::WithParamInterface<NormalCase> {};

TEST_P(NormalModeFrame, IsFoundAtItsClosingFend) {
    const NormalCase& c = GetParam();
    int found = -1;
    for (size_t i = 0; i < c.bytes.size(); ++i)
        if (watch_normal_byte(static_cast<uint8_t>(c.bytes[i])) && found < 0) found = int(i);
    EXPECT_EQ(found, c.found_at);
    EXPECT_EQ(g_status.notice != nullptr, c.found_at >= 0);
    EXPECT_FALSE(close_status_notice()) << "the key that closes it goes on to its command";
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, NormalModeFrame,
    ::testing::Values(NormalCase{"AsTheKamSendsIt", "\xC0\xC0S00\xC0", 5},
                      NormalCase{"AfterText", "cmd:\xC0S00\xC0", 8},
                      NormalCase{"ManyFends", "\xC0\xC0\xC0\xC0S00\xC0", 7},
                      NormalCase{"OtherStatusFrame", "\xC0S1A\xC0", -1},
                      NormalCase{"NoOpeningFend", "S00\xC0", -1},
                      NormalCase{"TextInside", "\xC0S00x\xC0", -1}),
    testnames::by([](const NormalCase& c) { return c.name; }));

namespace {

// The switch into host mode awaits the KAM's reset frame: a notice when no frame came.
struct AnswerCase {
    const char* name;
    std::string received; // what the KAM sent after the switch
    bool leave;           // host mode left again before the time is up
    bool told;
};

class HostAnswer : public StatusTest, public ::testing::WithParamInterface<AnswerCase> {};

bool silent_notice_up() {
    return screen_text().find("THE KAM DID NOT ANSWER IN HOST MODE.") != std::string::npos;
}

TEST_P(HostAnswer, NoFrameIsTold) {
    const AnswerCase& c = GetParam();
    feed(c.received);
    if (c.leave) ASSERT_EQ(endhostmode(), 0);
    clock_skip_ms(4900);
    check_host_answer();
    EXPECT_FALSE(silent_notice_up()) << "not before a few seconds";
    clock_skip_ms(200);
    check_host_answer();
    EXPECT_EQ(silent_notice_up(), c.told);
    EXPECT_EQ(g_link.host_mode, !c.leave) << "host mode is left only by the user";
    if (!c.told) return;
    EXPECT_NE(screen_text().find("PORTSPEED"), std::string::npos);
    EXPECT_NE(screen_text().find("RTS and CTS"), std::string::npos);
    EXPECT_NE(screen_text().find("INTFACE HOST"), std::string::npos);
    EXPECT_TRUE(close_status_notice()) << "the key that closes the notice is not typed";
    clock_skip_ms(10000);
    check_host_answer();
    EXPECT_FALSE(silent_notice_up()) << "told once";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HostAnswer,
    ::testing::Values(AnswerCase{"Nothing", "", false, true},
                      AnswerCase{"TextOnly", "intface host\r\nEH?\r\ncmd:", false, true},
                      AnswerCase{"ResetFrame", "\xC0\xC0S00\xC0", false, false},
                      AnswerCase{"AnyFrame", frame('C', '1', 'A', "cmd:"), false, false},
                      AnswerCase{"LeftAgain", "", true, false}),
    testnames::by([](const AnswerCase& c) { return c.name; }));

TEST_F(StatusTest, KamAlreadyInHostModeIsNotAwaited) {
    endhostmode();
    beginhostmode(true);
    clock_skip_ms(10000);
    check_host_answer();
    EXPECT_FALSE(silent_notice_up());
}

TEST_F(StatusTest, TextOfASilentKamIsShown) {
    feed("intface host\r\nEH?\r\n");
    EXPECT_EQ(row_of(CMDWIN, 0), "intface host");
    EXPECT_EQ(row_of(CMDWIN, 1), "EH?");
}

} // namespace
