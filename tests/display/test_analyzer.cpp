// The protocol analyzer: the token of every byte, opening the window, the two
// directions' colours on the headless screen, the new row past column 70, and the
// logged form with its labelled runs of at most 72 token characters.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "display/analyzer.h"
#include "display/scrollback.h"
#include "display/statusbar.h"
#include "files/logging.h"
#include "host/host_fixture.h"
#include "platform/dos/clock.h"

using namespace hosttest;

namespace {

struct TokenCase {
    const char* name;
    uint8_t byte;
    const char* token;
};
void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

class Tokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(Tokens, Table) { EXPECT_EQ(analyzer_token(GetParam().byte), GetParam().token); }

INSTANTIATE_TEST_SUITE_P(
    Bytes, Tokens,
    ::testing::Values(TokenCase{"Fend", 0xC0, "[FEND]"}, TokenCase{"Tfend", 0xDC, "[TFEND]"},
                      TokenCase{"Fesc", 0xDB, "[FESC]"}, TokenCase{"Tfesc", 0xDD, "[TFESC]"},
                      TokenCase{"Can", 0x18, "[HFCLRXMT]"}, TokenCase{"Lf", 0x0A, "[\\n]"},
                      TokenCase{"Cr", 0x0D, "[\\r]"}, TokenCase{"Bel", 0x07, "[^G]"},
                      TokenCase{"Nul", 0x00, "[^@]"}, TokenCase{"Esc", 0x1B, "[^[]"},
                      TokenCase{"UnitSep", 0x1F, "[^_]"}, TokenCase{"Blank", 0x20, " "},
                      TokenCase{"Letter", 'A', "A"}, TokenCase{"Tilde", '~', "~"},
                      TokenCase{"Del", 0x7F, "[^?]"}, TokenCase{"High80", 0x80, "[x80]"},
                      TokenCase{"HighC1", 0xC1, "[xC1]"}, TokenCase{"HighFF", 0xFF, "[xFF]"}),
    [](const auto& info) { return std::string(info.param.name); });

class AnalyzerTest : public HostTest {
protected:
    std::string path;

    void SetUp() override {
        HostTest::SetUp();
        reset_analyzer();
        reset_logging();
        set_log_writer(log_write);
        clock_set_fixed(DosDateTime{1993, 12, 5, 14, 5, 9, 0});
    }
    void TearDown() override {
        reset_logging();
        set_log_writer(nullptr);
        clock_clear_fixed();
        HostTest::TearDown();
        if (!path.empty()) std::remove(path.c_str());
    }
    // Host mode with VHF stream A's window current and the analyzer open behind it.
    int analyzer_behind_stream_a() {
        enter_host();
        const int s = open_stream_window('1', 'A');
        select_window(s);
        open_analyzer();
        captured().clear();
        return g_link.analyzer_win;
    }
    // The analyzer window's row r as text, and its cells' attributes.
    std::string arow(int r) { return row_of(g_link.analyzer_win, r); }
    uint8_t aattr(int col, int row) { return wn_attr_at(g_wt.screen[g_link.analyzer_win], col, row); }
    void show_bytes(Direction d, const std::string& bytes) {
        for (char ch : bytes) analyzer_show(static_cast<uint8_t>(ch), d);
    }
    void log_analyzer() {
        char name[] = "/tmp/quorrel_an_XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path = name;
        ASSERT_TRUE(start_log(g_link.analyzer_win, path));
    }
    std::string log_file() {
        close_log(g_link.analyzer_win);
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(AnalyzerTest, OpensBehindTheCurrentWindow) {
    const int a = analyzer_behind_stream_a();
    EXPECT_EQ(a, 3);
    EXPECT_EQ(g_wt.current, 2);
    EXPECT_EQ(g_wt.highest, 3);
    EXPECT_TRUE(g_wt.w[a].has(wflag::COMMAND));
    EXPECT_TRUE(g_wt.w[a].has(wflag::IN_USE));
    EXPECT_FALSE(sb_exists(a));
    next_window();
    EXPECT_EQ(g_wt.current, a);
    EXPECT_EQ(mode_label_text(a), " PROTOCOL ANALYZER ");
}

// A line typed while the analyzer is current is a command for the KAM, addressed as
// the command window addresses its lines; the analyzer shows it, and logs it, only as
// the bytes that went out.
TEST_F(AnalyzerTest, TypedLineIsACommandOfTheCommandWindowsStream) {
    const int a = analyzer_behind_stream_a();
    select_window(a);
    log_analyzer();
    captured().clear();
    type("mycall\r");
    show_bytes(Direction::dte, "x");
    EXPECT_EQ(show(captured()), "<C0>C1Amycall<C0>");
    EXPECT_EQ(arow(0), "[FEND]C1Amycall[FEND]x");
    EXPECT_EQ(arow(1), "");
    EXPECT_EQ(log_file(), "\r\nQuorrel:  log opened on 05 Dec 1993 at 14:05:09\r\n\r\n"
                          "DTE:  [FEND]C1Amycall[FEND]x"
                          "\r\nQuorrel:  log closed on 05 Dec 1993 at 14:05:09\r\n\r\n");
}

// The analyzer window holds the command window's pair for typed lines, but the text of
// a stream with that pair goes to a stream window of its own, never to the analyzer.
TEST_F(AnalyzerTest, StreamTextNeverReachesTheAnalyzerWindow) {
    enter_host();
    open_analyzer();
    const int a = g_link.analyzer_win;
    ASSERT_EQ(g_wt.w[a].port, g_wt.w[CMDWIN].port);
    ASSERT_EQ(g_wt.w[a].stream, g_wt.w[CMDWIN].stream);
    feed(frame('D', static_cast<char>(g_wt.w[a].port), static_cast<char>(g_wt.w[a].stream), "hello\r"));
    const int s = find_stream_window(g_wt.w[a].port, g_wt.w[a].stream);
    ASSERT_NE(s, 0);
    EXPECT_NE(s, a);
    EXPECT_EQ(row_of(s, 0), "hello");
    EXPECT_EQ(arow(0), "");
    EXPECT_FALSE(g_wt.w[a].has(wflag::CONNECTED) || g_wt.w[a].callsign[0]);
}

TEST_F(AnalyzerTest, OpenTwiceDoesNothing) {
    const int a = analyzer_behind_stream_a();
    open_analyzer();
    EXPECT_EQ(g_link.analyzer_win, a);
    EXPECT_EQ(g_wt.highest, a);
}

TEST_F(AnalyzerTest, TakesAFreedNumber) {
    enter_host();
    for (int i = 0; i < 3; ++i) open_stream_window('1', static_cast<uint8_t>('B' + i)); // 2, 3, 4
    select_window(3);
    ASSERT_EQ(delete_window(), 0);
    open_analyzer();
    EXPECT_EQ(g_link.analyzer_win, 3);
    EXPECT_EQ(g_wt.highest, 4);
}

TEST_F(AnalyzerTest, NoFreeNumberTellsTooManyWindows) {
    enter_host();
    g_wt.highest = MAX_WINDOW;
    g_wt.hint = 0;
    static std::string seen;
    seen.clear();
    kit_set_idle([] { seen += screen_text(); });
    open_analyzer();
    kit_set_idle(nullptr);
    EXPECT_EQ(g_link.analyzer_win, 0);
    EXPECT_NE(seen.find("TOO MANY WINDOWS OPEN ALREADY!!!"), std::string::npos);
}

// "hi" as a data line on VHF stream A: every token in the echo colours.
TEST_F(AnalyzerTest, SentDataLineInTheEchoColour) {
    analyzer_behind_stream_a();
    send_line("hi");
    EXPECT_EQ(show(captured()), "<C0>D1Ahi<0D><C0>");
    const std::string want = "[FEND]D1Ahi[\\r][FEND]";
    EXPECT_EQ(arow(0), want);
    const uint8_t echo = attr_of(g_colors.echofg, g_colors.echobg);
    for (int col = 0; col < static_cast<int>(want.size()); ++col) EXPECT_EQ(aattr(col, 0), echo) << col;
    // The window's own colour is back for what follows.
    EXPECT_EQ(wn_attr(g_wt.screen[g_link.analyzer_win]), attr_of(g_colors.streamfg, g_colors.streambg));
}

// Received bytes come through the main loop (and the byte after FESC through the
// receiver) in the window's colours.
TEST_F(AnalyzerTest, ReceivedEscapeInTheWindowColour) {
    analyzer_behind_stream_a();
    g_app.idle_sleep = false;
    rx_push(frame('D', '1', 'A', "a\xDB\xDC" "b"));
    for (int i = 0; i < 12; ++i) iowatch_turn();
    const std::string want = "[FEND]D1Aa[FESC][TFEND]b[FEND]";
    EXPECT_EQ(arow(0), want);
    const uint8_t stream = attr_of(g_colors.streamfg, g_colors.streambg);
    for (int col = 0; col < static_cast<int>(want.size()); ++col) EXPECT_EQ(aattr(col, 0), stream) << col;
    // The stream window got the FEND back as text.
    EXPECT_EQ(row_of(2, 0), "a\xC0" "b");
}

// The priority window following the analyzer gets the same tokens.
TEST_F(AnalyzerTest, PriorityWindowFollowingTheAnalyzerShowsTheTokens) {
    const int a = analyzer_behind_stream_a();
    select_window(a);
    set_priority_window();
    ASSERT_TRUE(priority_exists());
    ASSERT_EQ(g_overlay.pri_follows, a);
    select_window(2);
    send_line("hi");
    EXPECT_NE(win_row(g_overlay.pri_body, 0).find("[FEND]D1Ahi[\\r][FEND]"), std::string::npos)
        << win_row(g_overlay.pri_body, 0);
}

TEST_F(AnalyzerTest, NewRowPastColumn70) {
    analyzer_behind_stream_a();
    show_bytes(Direction::dce, std::string(75, 'a'));
    EXPECT_EQ(arow(0), std::string(71, 'a'));
    EXPECT_EQ(arow(1), std::string(4, 'a'));
    // A token starts at column 70 at the latest, so the longest still fits the row.
    show_bytes(Direction::dce, std::string(66, 'b') + "\x18" + "z");
    EXPECT_EQ(arow(1), "aaaa" + std::string(66, 'b') + "[HFCLRXMT]");
    EXPECT_EQ(arow(2), "z");
}

TEST_F(AnalyzerTest, NothingShownWhileClosed) {
    enter_host();
    send_line("hi");
    for (int n = 2; n < WINDOW_COUNT; ++n) EXPECT_EQ(g_wt.screen[n], nullptr);
}

// The log: each direction's run on lines of its own, opened by its label.
TEST_F(AnalyzerTest, LoggedRunsAlternate) {
    analyzer_behind_stream_a();
    log_analyzer();
    send_line("hi");
    show_bytes(Direction::dce, "\xC0" "D1Aok\r\xC0");
    show_bytes(Direction::dte, "\xC0" "C1A\xC0");
    const std::string stamp_open = "\r\nQuorrel:  log opened on 05 Dec 1993 at 14:05:09\r\n\r\n";
    const std::string stamp_closed = "\r\nQuorrel:  log closed on 05 Dec 1993 at 14:05:09\r\n\r\n";
    EXPECT_EQ(log_file(), stamp_open +
                              "DTE:  [FEND]D1Ahi[\\r][FEND]\r\n"
                              "DCE:  [FEND]D1Aok[\\r][FEND]\r\n"
                              "DTE:  [FEND]C1A[FEND]" +
                              stamp_closed);
}

TEST_F(AnalyzerTest, LoggedLinesHoldAtMost72TokenCharacters) {
    analyzer_behind_stream_a();
    log_analyzer();
    // 70 letters, then tokens that do not fit after them: a token is never split.
    show_bytes(Direction::dce, std::string(70, 'x') + "\xC0\xC0" + std::string(80, 'y'));
    const std::string text = log_file();
    std::istringstream in(text);
    std::string line;
    std::vector<std::string> body;
    while (std::getline(in, line))
        if (line.rfind("DCE:  ", 0) == 0) body.push_back(line.substr(6, line.size() - 7)); // less the CR
    ASSERT_EQ(body.size(), 3u) << text;
    EXPECT_EQ(body[0], std::string(70, 'x'));
    EXPECT_EQ(body[1], "[FEND][FEND]" + std::string(60, 'y'));
    EXPECT_EQ(body[2], std::string(20, 'y'));
    for (const std::string& b : body) EXPECT_LE(b.size(), 72u);
}

TEST_F(AnalyzerTest, LoggingAgainStartsAFreshRun) {
    analyzer_behind_stream_a();
    log_analyzer();
    show_bytes(Direction::dce, "ab");
    close_log(g_link.analyzer_win);
    set_window_logging(g_link.analyzer_win, false);
    ASSERT_TRUE(start_log(g_link.analyzer_win, path));
    show_bytes(Direction::dce, "cd");
    const std::string text = log_file();
    EXPECT_NE(text.find("at 14:05:09\r\n\r\nDCE:  cd\r\nQuorrel:  log closed"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nDCE:  ab\r\nQuorrel:  log closed"), std::string::npos) << text;
}

TEST_F(AnalyzerTest, DefaultLogName) {
    analyzer_behind_stream_a();
    EXPECT_EQ(default_log_name(g_link.analyzer_win), "PROTO_AN.LOG");
}

TEST_F(AnalyzerTest, DeletedWithItsWindow) {
    const int a = analyzer_behind_stream_a();
    select_window(a);
    ASSERT_EQ(delete_window(), 0);
    EXPECT_EQ(g_link.analyzer_win, 0);
    send_line("hi");
    EXPECT_EQ(g_wt.screen[a], nullptr);
}

} // namespace
