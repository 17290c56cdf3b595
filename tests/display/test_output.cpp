// Window text output: received characters and strings, the column-79 wrap, the local
// echo with its colours, and the copy to the window's log file with the speaker headers.
#include <cstdio>
#include "param_names.h"
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "host/host_fixture.h"
#include "files/logging.h"
#include "display/scrollback.h"
#include "platform/dos/appendfile.h"

using namespace hosttest;

namespace {

class OutputTest : public HostTest {
protected:
    std::string log_path;

    void TearDown() override {
        HostTest::TearDown();
        reset_logging();
        set_log_writer(nullptr);
        if (!log_path.empty()) std::remove(log_path.c_str());
    }

    // Window n logs to a fresh temporary file.
    void start_log(int n) {
        char name[] = "/tmp/quorrel_output_XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        log_path = name;
        set_log_writer(log_write);
        ASSERT_TRUE(af_open(g_logging.log[n].file, log_path));
        set_window_logging(n, true);
    }
    // The log file's bytes so far (the window's file is closed first).
    std::string log_text(int n) {
        af_close(g_logging.log[n].file);
        set_window_logging(n, false);
        std::ifstream in(log_path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void putc_all(int n, const std::string& s) {
        for (char ch : s) win_putc(n, static_cast<uint8_t>(ch));
    }
    int stream_window() {
        enter_host();
        int n = open_stream_window('1', 'B');
        select_window(n);
        captured().clear();
        return n;
    }
};

TEST_F(OutputTest, HundredCharactersWrapAtColumn79) {
    start_log(CMDWIN);
    std::string text;
    for (int i = 0; i < 100; ++i) text += static_cast<char>('A' + i % 26);
    putc_all(CMDWIN, text);
    KitWindow* s = g_wt.screen[CMDWIN];
    EXPECT_EQ(row_of(CMDWIN, 0), text.substr(0, 79));
    EXPECT_EQ(wn_char_at(s, 79, 0), ' ');
    EXPECT_EQ(row_of(CMDWIN, 1), text.substr(79));
    EXPECT_EQ(wn_row(s), 1);
    EXPECT_EQ(wn_col(s), 21);
    EXPECT_EQ(log_text(CMDWIN), text); // one line: the wrap puts no line end in the log
}

struct NewlineCase {
    const char* bytes;
    int row, col;
};

class LineEnds : public OutputTest, public ::testing::WithParamInterface<NewlineCase> {};

TEST_P(LineEnds, OneNewLine) {
    const NewlineCase& c = GetParam();
    putc_all(CMDWIN, c.bytes);
    EXPECT_EQ(wn_row(g_wt.screen[CMDWIN]), c.row);
    EXPECT_EQ(wn_col(g_wt.screen[CMDWIN]), c.col);
}

INSTANTIATE_TEST_SUITE_P(Table, LineEnds,
                         ::testing::Values(NewlineCase{"ab\r\ncd", 1, 2},
                                           NewlineCase{"ab\n\rcd", 1, 2},
                                           NewlineCase{"ab\ncd", 0, 4},
                                           NewlineCase{"\r\r", 2, 0}),
                         testnames::by([](const NewlineCase& c) { return testnames::word(c.bytes); }));

TEST_F(OutputTest, ScrollsAtBottomRow) {
    for (int i = 0; i < 25; ++i) putc_all(CMDWIN, "line" + std::to_string(i) + "\r");
    EXPECT_EQ(row_of(CMDWIN, 18), "line24");
    EXPECT_EQ(row_of(CMDWIN, 0), "line6");
    EXPECT_EQ(wn_row(g_wt.screen[CMDWIN]), 19);
}

TEST_F(OutputTest, ControlBytesShowAsGlyphs) {
    putc_all(CMDWIN, std::string("\b\t\x1b", 3));
    KitWindow* s = g_wt.screen[CMDWIN];
    EXPECT_EQ(wn_char_at(s, 0, 0), 0x08);
    EXPECT_EQ(wn_char_at(s, 1, 0), 0x09);
    EXPECT_EQ(wn_char_at(s, 2, 0), 0x1B);
    EXPECT_EQ(wn_col(s), 3);
}

// The log gets the NUL, as its visible token: nothing from the line reaches a file as a
// control code.
TEST_F(OutputTest, NulShowsNothingButIsLogged) {
    start_log(CMDWIN);
    putc_all(CMDWIN, std::string("a\0b", 3));
    EXPECT_EQ(row_of(CMDWIN, 0), "ab");
    EXPECT_EQ(log_text(CMDWIN), "a[^@]b");
}

TEST_F(OutputTest, UnassignedNumberGoesToMonitorWindow) {
    enter_host();
    win_putc(9, 'm');
    win_puts(12, "on");
    EXPECT_EQ(row_of(MONWIN, 0), "mon");
}

TEST_F(OutputTest, PutsIsNotInterpretedAndStartsNoLine) {
    win_puts(CMDWIN, "a\rb");
    EXPECT_EQ(wn_char_at(g_wt.screen[CMDWIN], 1, 0), '\r');
    EXPECT_EQ(wn_col(g_wt.screen[CMDWIN]), 3);
    EXPECT_EQ(wn_row(g_wt.screen[CMDWIN]), 0);
}

TEST_F(OutputTest, NormalModeLogHasNoHeaders) {
    std::snprintf(g_wt.w[CMDWIN].callsign, 20, "W1AW");
    start_log(CMDWIN);
    putc_all(CMDWIN, "hello\r");
    local_echo("typed");
    win_puts(CMDWIN, "str");
    EXPECT_EQ(log_text(CMDWIN), "hello\r\ntyped\r\nstr\r\n");
}

TEST_F(OutputTest, SpeakerHeadersMakeADialogue) {
    g_config.mycall = "K1ABC";
    int n = stream_window();
    std::snprintf(g_wt.w[n].callsign, 20, "W1AW");
    start_log(n);
    putc_all(n, "hi\r");
    putc_all(n, "there\r");
    local_echo("hello");
    local_echo("again");
    putc_all(n, "bye\r");
    win_puts(n, "*** DISCONNECTED");
    g_wt.w[n].speaker = 0;
    win_puts(n, "x");
    EXPECT_EQ(log_text(n),
              "\r\n*******  And thus did speak W1AW  ********\r\nhi\r\nthere\r\n"
              "\r\n********  And thus did K1ABC speak  ********\r\nhello\r\nagain\r\n"
              "\r\n*******  And thus did speak W1AW  ********\r\nbye\r\n*** DISCONNECTED\r\n"
              "\r\n********  And thus did speak W1AW  ********\r\nx\r\n");
}

TEST_F(OutputTest, NoHeadersWithoutCallsign) {
    int n = stream_window();
    start_log(n);
    putc_all(n, "rx\r");
    local_echo("tx");
    putc_all(n, "rx");
    EXPECT_EQ(log_text(n), "rx\r\ntx\r\nrx");
}

TEST_F(OutputTest, EchoColoursAndRestore) {
    int n = stream_window();
    KitWindow* s = g_wt.screen[n];
    const uint8_t echo = attr_of(g_colors.echofg, g_colors.echobg);
    const uint8_t stream = attr_of(g_colors.streamfg, g_colors.streambg);
    local_echo("typed");
    win_putc(n, 'r');
    EXPECT_EQ(row_of(n, 0), "typed");
    EXPECT_EQ(wn_attr_at(s, 0, 0), echo);
    EXPECT_EQ(wn_attr_at(s, 4, 0), echo);
    EXPECT_EQ(row_of(n, 1), "r");
    EXPECT_EQ(wn_attr_at(s, 0, 1), stream);
    EXPECT_EQ(wn_attr(s), stream);
}

TEST_F(OutputTest, EchoSettingFollowsMode) {
    // NORMALECHO 0 in normal mode: nothing shown.
    local_echo("quiet");
    EXPECT_EQ(row_of(CMDWIN, 0), "");
    g_config.normalecho = 1;
    local_echo("loud");
    EXPECT_EQ(row_of(CMDWIN, 0), "loud");
    EXPECT_EQ(wn_attr_at(g_wt.screen[CMDWIN], 0, 0), attr_of(g_colors.echofg, g_colors.echobg));
}

TEST_F(OutputTest, HostEchoOffStillLogs) {
    int n = stream_window();
    g_config.hostecho = 0;
    start_log(n);
    local_echo("secret");
    EXPECT_EQ(row_of(n, 0), "");
    EXPECT_EQ(log_text(n), "secret\r\n");
}

TEST_F(OutputTest, EmptyEchoShowsNothingButLogsEmptyLine) {
    int n = stream_window();
    start_log(n);
    local_echo("");
    EXPECT_EQ(wn_row(g_wt.screen[n]), 0);
    EXPECT_EQ(wn_col(g_wt.screen[n]), 0);
    EXPECT_EQ(log_text(n), "\r\n");
}

TEST_F(OutputTest, CtrlZLoggedAsText) {
    int n = stream_window();
    start_log(n);
    local_echo("a\x1a" "b");
    EXPECT_EQ(wn_char_at(g_wt.screen[n], 1, 0), 0x1A);
    EXPECT_EQ(log_text(n), "a[^Z]b\r\n");
}

TEST_F(OutputTest, ClearCurrentWindow) {
    putc_all(CMDWIN, "abc\rdef");
    clear_current_window();
    EXPECT_EQ(row_of(CMDWIN, 0), "");
    EXPECT_EQ(row_of(CMDWIN, 1), "");
    EXPECT_EQ(wn_col(g_wt.screen[CMDWIN]), 0);
    EXPECT_EQ(wn_row(g_wt.screen[CMDWIN]), 0);
}

// A line that ends in column 79 and then a new line: the cursor went on to the next
// row after column 79 and the new line moves it once more, leaving a blank row, on the
// bottom row as anywhere else.
TEST_F(OutputTest, LineEndingInColumn79ThenNewLineIsTheSameOnEveryRow) {
    g_config.normalecho = 1;
    const std::string echo(79, 'e');
    struct Case {
        int start_row;
        int echo_row; // where the echoed line ends up
    };
    for (const Case c : {Case{0, 0}, Case{10, 10}, Case{18, 17}, Case{19, 17}}) {
        clear_current_window();
        putc_all(CMDWIN, std::string(static_cast<size_t>(c.start_row), '\r'));
        win_putc(CMDWIN, '>');
        local_echo(echo); // columns 1 to 79
        putc_all(CMDWIN, "next");
        EXPECT_EQ(row_of(CMDWIN, c.echo_row), ">" + echo) << "from row " << c.start_row;
        EXPECT_EQ(row_of(CMDWIN, c.echo_row + 1), "") << "from row " << c.start_row;
        EXPECT_EQ(row_of(CMDWIN, c.echo_row + 2), "next") << "from row " << c.start_row;
    }
}

// A received character printed in column 79 (after a status text that ended in column
// 78) goes on at column 0 of the next row, with no blank row, on any row.
TEST_F(OutputTest, CharacterInColumn79GoesOnAtTheNextRow) {
    for (int start_row : {5, 19}) {
        clear_current_window();
        putc_all(CMDWIN, std::string(static_cast<size_t>(start_row), '\r'));
        win_puts(CMDWIN, std::string(79, 's'));
        putc_all(CMDWIN, "xy");
        int row = start_row == 19 ? 18 : start_row;
        EXPECT_EQ(row_of(CMDWIN, row), std::string(79, 's') + "x") << "from row " << start_row;
        EXPECT_EQ(row_of(CMDWIN, row + 1), "y") << "from row " << start_row;
    }
}

TEST_F(OutputTest, NewlineOnBottomRowScrolls) {
    KitWindow* s = g_wt.screen[CMDWIN];
    win_puts(CMDWIN, "top");
    wn_goto(s, 5, 19);
    win_newline(s);
    EXPECT_EQ(wn_row(s), 19);
    EXPECT_EQ(wn_col(s), 0);
    EXPECT_EQ(row_of(CMDWIN, 0), ""); // "top" scrolled away
}

} // namespace

namespace {

struct ShownCase {
    const char* name;
    LineCharset charset;
    std::vector<std::string> pieces; // received one after the other
    std::string shown;               // the glyphs on the screen
    std::string logged;              // the log: the bytes, C1 codes and broken bytes as tokens
};

void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.name; }

class ShownInCharset : public OutputTest, public ::testing::WithParamInterface<ShownCase> {};

// Received text in the line's character set shows as its letters, whether it comes a
// byte at a time or in runs (a UTF-8 letter may be cut between runs); the scrollback
// keeps the glyphs, the log the bytes as they came (a UTF-8 letter whole; a control
// code, and a byte that is no part of a letter, as its token).
TEST_P(ShownInCharset, ScreenScrollbackAndLog) {
    const ShownCase& c = GetParam();
    g_config.charset = c.charset;
    for (bool runs : {false, true}) {
        reset_display();
        setupwin();
        start_log(CMDWIN);
        for (const std::string& p : c.pieces) {
            if (runs)
                win_put_text(CMDWIN, reinterpret_cast<const uint8_t*>(p.data()), p.size());
            else
                putc_all(CMDWIN, p);
        }
        EXPECT_EQ(row_of(CMDWIN, 0), c.shown) << (runs ? "runs" : "bytes");
        EXPECT_EQ(sb_line(CMDWIN, 0), c.shown) << (runs ? "runs" : "bytes");
        EXPECT_EQ(log_text(CMDWIN), c.logged) << (runs ? "runs" : "bytes");
    }
}

const ShownCase SHOWN_CASES[] = {
    {"Cp437AsToday", LineCharset::cp437, {"Br\x84", "\xC3\xA4"}, "Br\x84\xC3\xA4", "Br[x84]\xC3\xA4"},
    {"Latin1", LineCharset::latin1, {"Br\xE4", " \xC0", "\x9F"}, "Br\x84 A\xFE", "Br\xE4 \xC0[x9F]"},
    {"Utf8", LineCharset::utf8, {"Br\xC3\xA4 \xC5\x81\xC3\xB3" "d\xC5\xBA \xE2\x82\xAC"}, "Br\x84 L\xA2" "dz \xFE",
     "Br\xC3\xA4 \xC5\x81\xC3\xB3" "d\xC5\xBA \xE2\x82\xAC"},
    {"Utf8CutBetweenRuns", LineCharset::utf8, {"Br\xC3", "\xA4 \xE2\x82", "\xAC!"}, "Br\x84 \xFE!",
     "Br\xC3\xA4 \xE2\x82\xAC!"},
    {"Utf8BrokenBytes", LineCharset::utf8, {"a\xC3", "b\xA4" "c"}, "a\xFE" "b\xFE" "c", "a[xC3]b[xA4]c"},
    {"Utf8C1Code", LineCharset::utf8, {"x\xC2\x9B" "1m"}, "x\xFE" "1m", "x[u9B]1m"},
};

INSTANTIATE_TEST_SUITE_P(Sets, ShownInCharset, ::testing::ValuesIn(SHOWN_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutputTest, TypedLineEchoedAsItsLetters) {
    g_config.charset = LineCharset::utf8;
    g_config.normalecho = 1;
    start_log(CMDWIN);
    local_echo("Br\xC3\xA4");
    EXPECT_EQ(row_of(CMDWIN, 0), "Br\x84");
    EXPECT_EQ(log_text(CMDWIN), "Br\xC3\xA4\r\n");
}

} // namespace
