// Host-mode transmit: lines, frames, the PACLEN cut, escapes, special and stream-select
// frames, entering and leaving host mode.
#include "display/analyzer.h"
#include "host/host_fixture.h"
#include "param_names.h"

using namespace hosttest;

namespace {

// A std::string and not a char, so that FEND_S + 'D' + port joins text; with a char the first sum
// would be integer arithmetic.
const std::string FEND_S = "\xC0";

// The expected bytes of a data line cut into frames of the given text sizes.
std::vector<uint8_t> data_frames(char port, char stream, const std::string& text,
                                 const std::vector<size_t>& sizes) {
    // The sizes count text bytes alone: the FENDs, the three header bytes and the closing CR come
    // on top. Sizes {77, 1} give FEND D1B, 77 bytes, FEND, then FEND D1B, one byte, CR, FEND.
    std::string out;
    size_t pos = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        // A size of 0 is allowed and gives a frame with a header and no text, which the PACLEN 1
        // cases need.
        out += FEND_S + 'D' + port + stream + text.substr(pos, sizes[i]);
        pos += sizes[i];
        // The CR ends the line and not the frame, so it stands in the last frame alone.
        if (i + 1 == sizes.size()) out += '\r';
        out += FEND_S;
    }
    return bytes_of(out);
}

class LinkTest : public HostTest {
protected:
    // A data window on VHF stream B, current, with the given PACLEN.
    int data_window(uint8_t paclen) {
        int n = open_stream_window('1', 'B');
        g_wt.w[n].paclen = paclen;
        select_window(n);
        // Whatever opening and selecting the window may have sent is dropped, so that a test
        // compares just the bytes of its own line.
        captured().clear();
        return n;
    }
};

// One PACLEN, a line length and the text sizes of the frames it must give. The first frame takes
// one byte less than PACLEN and later frames take the full PACLEN; a PACLEN of 0 cuts as 78 does.
struct CutCase {
    uint8_t paclen;
    size_t length;
    std::vector<size_t> frames;
};

class PaclenCut : public LinkTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(PaclenCut, DataLineIsCutCountingTextBytes) {
    const CutCase& c = GetParam();
    enter_host();
    data_window(c.paclen);
    std::string text;
    // The letters run through the alphabet, so a byte lost, doubled or moved at a cut shows up in
    // the comparison.
    for (size_t i = 0; i < c.length; ++i) text += static_cast<char>('a' + i % 26);
    send_line(text);
    EXPECT_EQ(show(captured()), show(data_frames('1', 'B', text, c.frames)));
}

// With PACLEN 10 a line of 25 goes out as 9, 10 and 6. With PACLEN 1 the first frame has no room
// for text, so 3 bytes need four frames: 0, 1, 1, 1. An empty line still makes one frame, which
// carries the CR.
INSTANTIATE_TEST_SUITE_P(Cuts, PaclenCut,
                         ::testing::Values(CutCase{78, 77, {77}}, CutCase{78, 78, {77, 1}},
                                           CutCase{78, 155, {77, 78}},
                                           CutCase{78, 156, {77, 78, 1}},
                                           CutCase{1, 3, {0, 1, 1, 1}}, CutCase{0, 77, {77}},
                                           CutCase{0, 78, {77, 1}}, CutCase{10, 25, {9, 10, 6}},
                                           CutCase{1, 0, {0}}),
                         testnames::by([](const CutCase& c) {
                             return "paclen" + std::to_string(c.paclen) + "_length" + std::to_string(c.length);
                         }));

TEST_F(LinkTest, EscapedBytesCountOnceTowardTheCut) {
    enter_host();
    data_window(78);
    // Two bytes that need escaping are put inside the first frame, where each takes two bytes on
    // the line. Were the escaped bytes counted, the first frame would end after 75 text bytes and
    // not after 77.
    std::string text(76, 'x');
    text[10] = '\xC0';
    text[20] = '\xDB';
    text += "yz"; // 78 text bytes: 77 in the first frame, 1 in the second
    send_line(text);
    std::string first = text.substr(0, 77);
    std::string escaped;
    // Escaping goes through the text in one pass, so the 0xDB written for a 0xC0 is not itself
    // escaped again.
    for (char ch : first) {
        if (ch == '\xC0')
            escaped += "\xDB\xDC";
        else if (ch == '\xDB')
            escaped += "\xDB\xDD";
        else
            escaped += ch;
    }
    std::string want = FEND_S + "D1B" + escaped + FEND_S + FEND_S + "D1Bz\r" + FEND_S;
    EXPECT_EQ(show(captured()), show(bytes_of(want)));
}

TEST_F(LinkTest, CommandLineIsOneFrameWithoutCr) {
    enter_host();
    // Far longer than the 77 bytes at which a data line is first cut by default, to show that a
    // command line is not cut.
    std::string text(200, 'c');
    send_line(text);
    EXPECT_EQ(show(captured()), show(bytes_of(FEND_S + "C1A" + text + FEND_S)));
}

TEST_F(LinkTest, EmptyLines) {
    enter_host();
    send_line("");
    EXPECT_EQ(show(captured()), show(bytes_of(FEND_S + "C1A" + FEND_S)));
    // The empty command line is byte for byte the stream-select frame.
    g_config.kamversion = 5;
    // A copy is needed, because the capture is cleared before the second frame is sent. The
    // version set above matters too: with 4 the stream-select frame would not be sent at all.
    std::vector<uint8_t> empty_cmd = captured();
    captured().clear();
    send_stream_select();
    EXPECT_EQ(captured(), empty_cmd);

    // In a data window an empty line is still a line: the frame carries its CR, where the command
    // frame carries nothing.
    data_window(78);
    send_line("");
    EXPECT_EQ(show(captured()), show(bytes_of(FEND_S + "D1B\r" + FEND_S)));
}

TEST_F(LinkTest, NormalModeSendsRawTextAndCr) {
    // No enter_host() comes before this, so the link is in the normal mode the fixture starts
    // with.
    send_line("intface host");
    EXPECT_EQ(show(captured()), "intface host<0D>");
    captured().clear();
    // No framing and no escaping, PACLEN does not apply.
    std::string text(100, 'n');
    // A FEND value in the text, which host mode would have to send as two bytes, must go out as it
    // is.
    text[5] = '\xC0';
    send_line(text);
    EXPECT_EQ(captured(), bytes_of(text + "\r"));
}

TEST_F(LinkTest, LineEndsAtNul) {
    // The length is given by hand, since a view made from the bare literal would already stop at
    // the NUL and the test would prove nothing.
    send_line(std::string_view("ab\0cd", 5));
    EXPECT_EQ(show(captured()), "ab<0D>");
}

TEST_F(LinkTest, AnalyzerOpenKeepsFrameOrder) {
    enter_host();
    data_window(78);
    // The analyzer gets a window number other than that of the sending window; the frame must
    // still come out whole and in order.
    set_analyzer_window(7);
    send_line("hi");
    EXPECT_EQ(show(captured()), show(bytes_of(FEND_S + "D1Bhi\r" + FEND_S)));
}

TEST_F(LinkTest, SpecialFrame) {
    send_special(special::CLRXMIT);
    // A special frame is one byte between two FENDs, without port, stream or text.
    EXPECT_EQ(captured(), (std::vector<uint8_t>{0xC0, 0x18, 0xC0}));
}

// The state in which a stream select is asked for, and whether a frame goes out. It takes version
// 5 or later, host mode, and a current window that is neither the monitor nor the analyzer's.
struct SelectCase {
    int kamversion;
    bool host;
    int current;     // 0 command window, 1 monitor, 2 a stream window
    int analyzer;    // analyzer window number
    bool sends;
};

class StreamSelect : public LinkTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(StreamSelect, Conditions) {
    const SelectCase& c = GetParam();
    enter_host();
    open_stream_window('2', 'C'); // window 2
    set_analyzer_window(static_cast<uint8_t>(c.analyzer));
    // The state is written straight into the globals after enter_host(), so each row can combine
    // values freely; leaving host mode properly for the "normal" row would close the windows.
    g_wt.current = static_cast<uint8_t>(c.current);
    g_link.host_mode = c.host;
    // The frame must name the link's port and stream and not those of the current window: with the
    // command window current, which has 1A, C2C is still expected.
    g_link.port = '2';
    g_link.stream = 'C';
    g_config.kamversion = static_cast<uint8_t>(c.kamversion);
    captured().clear();
    send_stream_select();
    if (c.sends)
        EXPECT_EQ(show(captured()), show(bytes_of(FEND_S + "C2C" + FEND_S)));
    else
        EXPECT_TRUE(captured().empty()) << show(captured());
}

// Analyzer number 0 means that there is none: the rows with window 0 and analyzer 0 are not taken
// as the analyzer being current, while window 2 with analyzer 2 sends nothing.
INSTANTIATE_TEST_SUITE_P(Table, StreamSelect,
                         ::testing::Values(SelectCase{4, true, 0, 0, false},
                                           SelectCase{5, true, 0, 0, true},
                                           SelectCase{6, true, 2, 0, true},
                                           SelectCase{5, false, 0, 0, false},
                                           SelectCase{5, true, 1, 0, false},
                                           SelectCase{5, true, 2, 2, false},
                                           SelectCase{5, true, 0, 2, true}),
                         testnames::by([](const SelectCase& c) {
                             return "kam" + std::to_string(c.kamversion) + (c.host ? "_host" : "_normal") +
                                    "_window" + std::to_string(c.current) + "_analyzer" +
                                    std::to_string(c.analyzer);
                         }));

TEST_F(LinkTest, BeginHostModeSendsCommandsAndOpensMonitor) {
    beginhostmode();
    // Both commands go out as raw lines without FENDs, because the KAM is not in host mode until
    // it has carried them out.
    EXPECT_EQ(show(captured()), "intface host<0D>reset<0D>");
    EXPECT_TRUE(g_link.host_mode);
    EXPECT_TRUE(g_link.command);
    EXPECT_TRUE(g_qso.mode_changed);
    EXPECT_EQ(g_wt.highest, 1);
    EXPECT_EQ(g_wt.hint, 0);
    EXPECT_EQ(g_wt.current, 0);
    EXPECT_TRUE(g_wt.w[MONWIN].has(wflag::IN_USE));
    EXPECT_NE(g_wt.screen[MONWIN], nullptr);
    EXPECT_EQ(g_wt.w[CMDWIN].port, '1');
    EXPECT_EQ(g_wt.w[CMDWIN].stream, 'A');
    EXPECT_FALSE(sounds.empty()); // the Morse "...."
}

TEST_F(LinkTest, BeginHostModeWithKamAlreadyInHostMode) {
    // With true the two commands are left out, but the rest of the entry is still done.
    beginhostmode(true);
    EXPECT_TRUE(captured().empty()) << show(captured());
    endhostmode();
    captured().clear();
    g_config.kamversion = 5;
    // From version 5 on, entering also selects the command window's stream, 1A; the two commands
    // are still not sent.
    beginhostmode(true);
    EXPECT_EQ(show(captured()), show(bytes_of(FEND_S + "C1A" + FEND_S)));
}

TEST_F(LinkTest, EndHostModeClosesStreamWindows) {
    enter_host();
    int b = open_stream_window('1', 'B');
    int c = open_stream_window('2', 'C');
    g_wt.w[b].set(wflag::CONNECTED, true);
    std::snprintf(g_wt.w[b].callsign, sizeof g_wt.w[b].callsign, "W1AW");
    select_window(c);
    set_analyzer_window(0);
    captured().clear();
    // The answer is queued beforehand, because endhostmode() asks its question and reads the key
    // within the call.
    kbd_push('y'); // yes, drop the connect on B
    EXPECT_EQ(endhostmode(), 0);
    EXPECT_EQ(captured(), (std::vector<uint8_t>{0xC0, 'Q', 0xC0}));
    EXPECT_FALSE(g_link.host_mode);
    EXPECT_EQ(g_wt.current, 0);
    EXPECT_EQ(g_wt.highest, 0);
    EXPECT_EQ(g_link.analyzer_win, 0);
    // The monitor window is closed along with the stream windows, and the table entries are
    // emptied too, so a later window with the same number starts without an old connect.
    for (int n : {MONWIN, b, c}) {
        EXPECT_EQ(g_wt.screen[n], nullptr) << n;
        EXPECT_FALSE(g_wt.w[n].has(wflag::CONNECTED)) << n;
        EXPECT_STREQ(g_wt.w[n].callsign, "") << n;
    }
    EXPECT_NE(g_wt.screen[CMDWIN], nullptr);
    // Normal mode again: lines go out raw.
    captured().clear();
    send_line("x");
    EXPECT_EQ(show(captured()), "x<0D>");
}

TEST_F(LinkTest, EndHostModeRefusedAtTheConnectsQuestion) {
    enter_host();
    int b = open_stream_window('1', 'B');
    set_connected(b, true);
    kbd_push('n');
    // A result of 1 means refused. The question comes before anything is sent or closed, so a
    // refusal leaves the link, the window and its connect as they were.
    EXPECT_EQ(endhostmode(), 1);
    EXPECT_TRUE(captured().empty());
    EXPECT_TRUE(g_link.host_mode);
    EXPECT_NE(g_wt.screen[b], nullptr);
    EXPECT_TRUE(g_wt.w[b].has(wflag::CONNECTED));
}

TEST_F(LinkTest, HostModeAgainReusesNumbers) {
    enter_host();
    open_stream_window('1', 'B');
    open_stream_window('1', 'C');
    endhostmode();
    enter_host();
    EXPECT_EQ(g_wt.highest, 1);
    EXPECT_EQ(find_stream_window('1', 'B'), 0);
    // Stream D gets number 2, which B had before: the numbers start again after the monitor
    // window, and nothing of the old windows is found.
    EXPECT_EQ(open_stream_window('1', 'D'), 2);
    EXPECT_NE(g_wt.screen[2], nullptr);
}

} // namespace
