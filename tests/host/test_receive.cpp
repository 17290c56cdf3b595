// Host-mode receive: the frame parser, routing of frames to windows, the frame text and
// the opening of stream windows.
#include "display/scrollback.h"
#include "host/host_fixture.h"
#include "platform/dos/clock.h"

#include <map>

using namespace hosttest;

namespace {

class ReceiveTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        enter_host();
    }
};

// One routing case: the bytes received, then the window and its rows that must show
// the payload, and what window 0 must show.
struct RouteCase {
    const char* name;
    std::string bytes;
    uint8_t port, stream; // the stream window expected (0, 0: none is opened)
    std::vector<std::string> stream_rows;
    std::vector<std::string> cmd_rows;
    std::vector<std::string> mon_rows;
};

class Routing : public ReceiveTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(Routing, PayloadReachesItsWindows) {
    const RouteCase& c = GetParam();
    feed(c.bytes);
    if (c.port != 0) {
        int n = find_stream_window(c.port, c.stream);
        ASSERT_NE(n, 0) << "no window for the stream";
        for (size_t r = 0; r < c.stream_rows.size(); ++r)
            EXPECT_EQ(row_of(n, static_cast<int>(r)), c.stream_rows[r]) << "stream row " << r;
    } else {
        EXPECT_EQ(g_wt.highest, 1) << "no stream window should open";
    }
    for (size_t r = 0; r < c.cmd_rows.size(); ++r)
        EXPECT_EQ(row_of(CMDWIN, static_cast<int>(r)), c.cmd_rows[r]) << "command row " << r;
    for (size_t r = 0; r < c.mon_rows.size(); ++r)
        EXPECT_EQ(row_of(MONWIN, static_cast<int>(r)), c.mon_rows[r]) << "monitor row " << r;
    EXPECT_EQ(g_rx.state, rxstate::IDLE);
}

const std::string F = "\xC0";

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, Routing,
    ::testing::Values(
        RouteCase{"RepeatedFends", F + F + F + "D1Bhi\r" + F, '1', 'B', {"hi", ""}, {""}, {""}},
        RouteCase{"BytesBetweenFramesShownInTheCommandWindow", "junk" + F + "D1Bok" + F + "more",
                  '1', 'B', {"ok"}, {"junkmore"}, {""}},
        RouteCase{"KamAnswerOutsideHostMode", "reset\r\nEH?\r\ncmd:\a\x1B[2J", 0, 0, {},
                  {"reset", "EH?", "cmd:[^G][^[][2J"}, {""}},
        RouteCase{"InvalidPort", frame('D', '3', 'B', "odd"), 0, 0, {}, {"D3Boddhcmd:"}, {""}},
        RouteCase{"InvalidStream", frame('D', '1', 'b', "low"), 0, 0, {}, {"D1blowhcmd:"}, {""}},
        RouteCase{"StatusOfInvalidStream", frame('S', '1', 'a', "*** CONNECTED to K1ABC"), 0, 0,
                  {}, {"S1a*** CONNECTED to K1ABC", "hcmd:"}, {""}},
        RouteCase{"StatusOfUpperCaseOnPortZero", frame('S', '0', 'A', "*** CONNECTED to K1ABC"),
                  0, 0, {}, {"S0A*** CONNECTED to K1ABC", "hcmd:"}, {""}},
        RouteCase{"InformationOfInvalidPort", frame('I', 'Z', '0', ""), 0, 0, {}, {"IZ0hcmd:"},
                  {""}},
        RouteCase{"InvalidControlBytePort", frame('D', '\x01', 'A', "x"), 0, 0, {},
                  {"D[^A]Axhcmd:"}, {""}},
        RouteCase{"CommandResponse", frame('C', '1', 'A', "MYCALL W1AW\r"), 0, 0, {},
                  {"MYCALL W1AW", "hcmd:"}, {""}},
        RouteCase{"Monitor", frame('M', '1', '0', "W1AW>CQ:\r"), 0, 0, {}, {""},
                  {"W1AW>CQ:", ""}},
        RouteCase{"StatusBothWindows", frame('S', '1', 'A', "*** CONNECTED to W1AW"), '1',
                  'A', {"*** CONNECTED to W1AW", ""}, {"*** CONNECTED to W1AW", "hcmd:"}, {""}},
        RouteCase{"StatusWithCr", frame('S', '1', 'A', "*** DISCONNECTED\r"), '1', 'A',
                  {"*** DISCONNECTED", ""}, {"*** DISCONNECTED", "hcmd:"}, {""}},
        RouteCase{"StatusZeroZeroOnce", frame('S', '0', '0', "note"), 0, 0, {},
                  {"note", "hcmd:", ""}, {""}},
        RouteCase{"InformationIrs", frame('I', '2', '0', ""), '2', '0',
                  {"", "Now Information Receiving Station (IRS)", ""}, {""}, {""}},
        RouteCase{"InformationIss", frame('I', '2', 'X', ""), '2', '0',
                  {"", "Now Information Sending Station (ISS)", ""}, {""}, {""}},
        RouteCase{"EchoWithoutEchoWindowIsData", frame('E', '2', '0', "sent"), '2', '0',
                  {"sent"}, {""}, {""}},
        RouteCase{"UnknownKindIsData", frame('Z', '2', 'Q', "zz"), '2', 'Q', {"zz"}, {""}, {""}},
        RouteCase{"BelNotShown", frame('D', '1', 'C', "a\ab"), '1', 'C', {"ab"}, {""}, {""}}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

// What the receiver has left everywhere: every window's rows and scrollback, the
// priority window, what went to each log, the frame text and the sounds.
std::map<int, std::string>& logged() {
    static std::map<int, std::string> text;
    return text;
}
void log_to_memory(int n, std::string_view text) { logged()[n] += text; }

std::vector<std::string> transcript(size_t sounds) {
    std::vector<std::string> out;
    auto rows = [&](const char* what, KitWindow* w) {
        for (int r = 0; w && r < wn_height(w); ++r) out.push_back(what + (": " + win_row(w, r)));
    };
    for (int n = 0; n <= g_wt.highest; ++n) {
        rows("window", g_wt.screen[n]);
        for (int i = 0; sb_exists(n) && i <= sb_fill_index(n); ++i)
            out.push_back("scrollback: " + std::string(sb_line(n, i)));
    }
    rows("priority", g_overlay.pri_body);
    for (const auto& [n, text] : logged()) out.push_back("log " + std::to_string(n) + ": " + text);
    out.push_back("frame text: " + std::string(g_rx.text) + ", state " + std::to_string(g_rx.state));
    out.push_back("sounds: " + std::to_string(sounds));
    return out;
}

// Received bytes taken as blocks leave what they leave taken one by one, wherever the
// blocks are cut: lines that wrap, CR, BEL, NUL and LF in the payload, escapes, status
// and monitor frames, the log with its speaker header, the scrollback and the priority
// window that follows the stream.
TEST_F(ReceiveTest, BlocksLeaveWhatSingleBytesLeave) {
    const std::string text = frame('D', '1', 'B', "hello\r" + std::string(170, 'x') + "\ry") +
                             frame('S', '1', 'B', "*** CONNECTED to W1AW") +
                             frame('D', '1', 'B', "a\ab" + std::string(1, '\0') + "c\nd\r") +
                             frame('M', '1', '0', "W1AW>CQ:\r") +
                             frame('D', '1', 'B', "esc\xDB\xDC" "aped \xDB\xDD!" + std::string(90, 'z')) +
                             frame('C', '1', 'A', "cmd:") + "junk" + frame('D', '1', 'C', "other\r");
    auto run = [&](size_t block) {
        TearDown();
        SetUp();
        enter_host();
        feed(frame('D', '1', 'B', "")); // the stream window, followed by the priority window
        select_window(find_stream_window('1', 'B'));
        set_priority_window();
        for (int n = 0; n <= g_wt.highest; ++n) g_wt.w[n].set(wflag::LOGGING, true);
        logged().clear();
        set_log_writer(log_to_memory);
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        if (block == 0) {
            feed(text);
        } else {
            for (size_t at = 0; at < text.size(); at += block)
                host_receive_block(bytes + at, std::min(block, text.size() - at));
        }
        for (int n = 0; n <= g_wt.highest; ++n) g_wt.w[n].set(wflag::LOGGING, false);
        return transcript(sounds.size());
    };
    const std::vector<std::string> one_by_one = run(0);
    ASSERT_NE(std::find(one_by_one.begin(), one_by_one.end(), "window: " + std::string(79, 'x')),
              one_by_one.end());
    for (size_t block : {size_t(1), size_t(2), size_t(5), size_t(64), text.size()}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        EXPECT_EQ(run(block), one_by_one);
    }
}

TEST_F(ReceiveTest, NewStreamWindowGetsPaclenOfItsPort) {
    g_config.vhfpaclen = 60;
    g_config.hfpaclen = 40;
    feed(frame('D', '1', 'B', "x"));
    feed(frame('D', '1', 'B', "y"));
    feed(frame('D', '2', 'B', "z"));
    int vhf = find_stream_window('1', 'B');
    int hf = find_stream_window('2', 'B');
    EXPECT_EQ(vhf, 2);
    EXPECT_EQ(hf, 3);
    EXPECT_EQ(g_wt.w[vhf].paclen, 60);
    EXPECT_EQ(g_wt.w[hf].paclen, 40);
    EXPECT_FALSE(g_wt.w[vhf].has(wflag::COMMAND));
    EXPECT_EQ(row_of(vhf, 0), "xy");
    EXPECT_EQ(row_of(hf, 0), "z");
    // The new windows stay behind the command window.
    EXPECT_EQ(g_wt.current, 0);
    EXPECT_EQ(screen_row_text(0).substr(0, 2), "  ");
}

TEST_F(ReceiveTest, EscapedPayloadBytes) {
    feed(frame('D', '1', 'B', "a"));
    int n = find_stream_window('1', 'B');
    feed("\xC0" "D1B" "\xDB" "\xDC" "\xDB" "\xDD" "\xDB" "q" "\xC0");
    EXPECT_EQ(wn_char_at(g_wt.screen[n], 0, 0), 'a');
    EXPECT_EQ(wn_char_at(g_wt.screen[n], 1, 0), 0xC0);
    EXPECT_EQ(wn_char_at(g_wt.screen[n], 2, 0), 0xDB);
    EXPECT_EQ(wn_char_at(g_wt.screen[n], 3, 0), 'q');
    EXPECT_EQ(std::string(g_rx.text), "\xC0\xDBq");
}

// A FEND always ends a frame: an FESC just before it is a framing error and is dropped,
// so the frame after it arrives whole.
TEST_F(ReceiveTest, FendAfterFescEndsTheFrame) {
    feed("\xC0" "D1B" "ends in FESC\r" "\xDB" "\xC0");
    EXPECT_EQ(g_rx.state, rxstate::IDLE);
    EXPECT_EQ(g_rx.escape_pending, 0);
    feed(frame('D', '1', 'B', "second frame\r"));
    feed(frame('D', '1', 'B', "third frame"));
    int n = find_stream_window('1', 'B');
    EXPECT_EQ(row_of(n, 0), "ends in FESC");
    EXPECT_EQ(row_of(n, 1), "second frame");
    EXPECT_EQ(row_of(n, 2), "third frame");
}

// The byte after FESC comes through the receiver like every other byte: the receiver
// never reads the receive queue itself, so the main loop (and the analyzer it feeds)
// sees every byte, and nothing waits for the second half of an escape.
TEST_F(ReceiveTest, ReceiverNeverReadsTheQueue) {
    rx_push("\xDC");
    feed("\xC0" "D1B" "a" "\xDB");
    EXPECT_EQ(Port.rx.count.load(), 2);
    int n = find_stream_window('1', 'B');
    EXPECT_EQ(row_of(n, 0), "a");
    feed("\xDD" "\xC0");
    EXPECT_EQ(row_of(n, 0), "a\xDB");
    EXPECT_EQ(Port.rx.count.load(), 2);
}

TEST_F(ReceiveTest, HundredCharacterPayload) {
    std::string payload;
    for (int i = 0; i < 100; ++i) payload += static_cast<char>('!' + i % 90);
    feed(frame('D', '1', 'B', payload));
    int n = find_stream_window('1', 'B');
    EXPECT_EQ(row_of(n, 0), payload.substr(0, 79));
    EXPECT_EQ(row_of(n, 1), payload.substr(79));
    EXPECT_EQ(std::string(g_rx.text), payload.substr(0, 80));
}

TEST_F(ReceiveTest, FrameTextCountsCrAndBel) {
    std::string payload = std::string(10, 'a') + "\r\a" + std::string(98, 'b');
    feed(frame('D', '1', 'B', payload));
    // 80 payload bytes counted, two of them not kept: 78 characters of text.
    EXPECT_EQ(std::string(g_rx.text), std::string(10, 'a') + std::string(68, 'b'));
}

// A FEND is a frame boundary wherever it falls: a frame cut in its header is dropped
// and the FEND opens the next frame.
struct CutHeaderCase {
    const char* name;
    std::string bytes;
};
class CutHeader : public ReceiveTest, public ::testing::WithParamInterface<CutHeaderCase> {};

TEST_P(CutHeader, TheNextFrameIsReadWhole) {
    feed(GetParam().bytes);
    const int n = find_stream_window('1', 'B');
    ASSERT_NE(n, 0);
    EXPECT_EQ(row_of(n, 0), "xy");
    EXPECT_EQ(row_of(CMDWIN, 0), "");
    EXPECT_EQ(g_wt.highest, 2) << "no window for a cut header";
    EXPECT_EQ(g_rx.state, rxstate::IDLE);
}

INSTANTIATE_TEST_SUITE_P(
    Fends, CutHeader,
    ::testing::Values(CutHeaderCase{"AfterKind", F + "D" + F + "D1Bxy" + F},
                      CutHeaderCase{"AfterPort", F + "D1" + F + "D1Bxy" + F},
                      CutHeaderCase{"AfterPortThenFends", F + "S2" + F + F + F + "D1Bxy" + F}),
    [](const ::testing::TestParamInfo<CutHeaderCase>& info) { return std::string(info.param.name); });

// A KAM that restarts while it sends: the reset frame after a cut header is read.
TEST_F(ReceiveTest, ResetFrameAfterACutHeaderIsRead) {
    feed(frame('S', '1', 'C', "*** CONNECTED to K2DEF"));
    const int n = find_stream_window('1', 'C');
    ASSERT_TRUE(g_wt.w[n].has(wflag::CONNECTED));
    feed("\xC0" "D1" "\xC0\xC0" "S00" "\xC0");
    EXPECT_FALSE(g_wt.w[n].has(wflag::CONNECTED));
    EXPECT_STREQ(g_wt.w[n].callsign, "");
    EXPECT_NE(screen_text().find("THE KAM WAS RESET:"), std::string::npos);
    EXPECT_EQ(screen_text().find("S00"), std::string::npos);
}

TEST_F(ReceiveTest, BelBeepsForCurrentWindowOnly) {
    feed(frame('C', '1', 'A', "\a"));
    EXPECT_EQ(beeps(), 1);
    feed(frame('D', '1', 'B', "\a"));
    EXPECT_EQ(beeps(), 1); // window 2 is not current
    select_window(find_stream_window('1', 'B'));
    clock_skip_ms(LINE_BEEP_MERGE_MS + 1); // not merged into the first beep
    feed(frame('D', '1', 'B', "\a"));
    EXPECT_EQ(beeps(), 2);
}

TEST_F(ReceiveTest, StatusBelSetsBellFlagWithoutBeep) {
    feed(frame('S', '1', 'A', "\a*** CONNECTED to W1AW"));
    EXPECT_EQ(beeps(), 0);
    EXPECT_EQ(g_rx.bell, 1);
}

TEST_F(ReceiveTest, StateSurvivesAcrossCalls) {
    feed("\xC0" "D1");
    EXPECT_EQ(g_rx.header_count, 3);
    feed("Bhel");
    feed("lo\xC0");
    EXPECT_EQ(row_of(find_stream_window('1', 'B'), 0), "hello");
}

TEST_F(ReceiveTest, AllNumbersTakenSendsTextToCommandWindow) {
    for (int k = 2; k <= MAX_WINDOW; ++k) ASSERT_NE(open_stream_window('9', static_cast<uint8_t>(k)), 0);
    ASSERT_EQ(g_wt.highest, MAX_WINDOW);
    static std::string notice;
    notice.clear();
    // The notice's timed wait runs the idle function while the pop-up is up.
    kit_set_idle([] {
        if (notice.empty()) notice = screen_row_text(8) + screen_row_text(9) + screen_row_text(10);
    });
    feed(frame('D', '1', 'B', "lost?"));
    kit_set_idle(nullptr);
    EXPECT_NE(notice.find("SORRY, BUT I CAN'T OPEN"), std::string::npos) << notice;
    EXPECT_NE(notice.find("TOO MANY WINDOWS OPEN ALREADY!!!"), std::string::npos) << notice;
    EXPECT_EQ(find_stream_window('1', 'B'), 0);
    EXPECT_EQ(g_wt.highest, MAX_WINDOW);
    EXPECT_EQ(row_of(CMDWIN, 0), "lost?hcmd:");
}

TEST_F(ReceiveTest, ConnectTextsReachTheStatusParser) {
    feed(frame('S', '1', 'B', "*** CONNECTED to W1AW"));
    int n = find_stream_window('1', 'B');
    ASSERT_NE(n, 0);
    EXPECT_TRUE(g_wt.w[n].has(wflag::CONNECTED));
    EXPECT_STREQ(g_wt.w[n].callsign, "W1AW");
    feed(frame('S', '1', 'B', "*** DISCONNECTED"));
    EXPECT_FALSE(g_wt.w[n].has(wflag::CONNECTED));
    // A data frame carrying the text is a station's text: shown only.
    feed(frame('D', '1', 'B', "*** CONNECTED to K1ABC\r"));
    EXPECT_FALSE(g_wt.w[n].has(wflag::CONNECTED));
    EXPECT_STREQ(g_wt.w[n].callsign, "");
    EXPECT_EQ(row_of(n, 2), "*** CONNECTED to K1ABC");
}

TEST_F(ReceiveTest, MonitorFramesAreNotParsed) {
    feed(frame('M', '1', 'B', "*** CONNECTED to W1AW"));
    EXPECT_FALSE(g_wt.w[MONWIN].has(wflag::CONNECTED));
    EXPECT_STREQ(g_wt.w[MONWIN].callsign, "");
}

TEST_F(ReceiveTest, CwSpeedReportAddsNewLineInCommandWindow) {
    feed(frame('C', '2', '0', "CWS 20"));
    int hf = find_stream_window('2', '0');
    ASSERT_NE(hf, 0);
    EXPECT_EQ(row_of(hf, 2), "CW Speed LOCKED at 20 wpm");
    EXPECT_EQ(row_of(CMDWIN, 0), "CWS 20");
    EXPECT_EQ(row_of(CMDWIN, 1), "hcmd:");
    // Eight characters are only a response.
    feed(frame('C', '2', '0', "CWS 1234"));
    EXPECT_EQ(row_of(CMDWIN, 1), "hcmd: CWS 1234hcmd:");
}

TEST_F(ReceiveTest, FindStreamWindowSkipsWindowZero) {
    EXPECT_EQ(find_stream_window('1', 'A'), 0); // window 0 holds 1A
    int n = open_stream_window('1', 'A');
    EXPECT_EQ(find_stream_window('1', 'A'), n);
}

} // namespace
