// The priority and transmit-echo windows: their titles, when each is seen, what feeds
// them, and their end with host mode.
#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "display/analyzer.h"
#include "display/output.h"
#include "display/overlay.h"
#include "display/windows.h"
#include "host/host_fixture.h"
#include "core/link.h"
#include "host/link.h"
#include "host/receive.h"
#include "platform/kit/kit.h"

using namespace hosttest;

namespace {

// The blanks at both ends belong to the title: title_seen compares the whole row with the centred
// text, so a changed blank shifts the title and fails the match.
constexpr const char* CMD_LABEL = " PRIORITY WINDOW:  HOST CMD ";
constexpr const char* ECHO_LABEL = " AMTOR XMITECHO WINDOW ";

// Fixture for the overlay tests. Each test starts in host mode with window 0 current, and
// set_priority_window binds to whatever window is current at the call, so the order of
// select_window and set_priority_window decides what is followed.
class OverlayTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        enter_host();
    }

    // A stream window on a port and stream, its state as the receive side leaves it.
    int stream_window(char port, char stream) {
        int n = open_stream_window(static_cast<uint8_t>(port), static_cast<uint8_t>(stream));
        // A stream window's number lies above those of the command and monitor windows. The check
        // is an EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
        EXPECT_GT(n, 1);
        return n;
    }

    // Screen row 0 and the body's rows as they are composed now, trailing blanks dropped.
    static std::string screen_row(int row) {
        std::string s = screen_row_text(row);
        // On a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
        // string is erased and the result is "".
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    // A text centred on the 80 columns, trailing blanks dropped as screen_row does.
    static std::string centred(const std::string& text) {
        // The halving rounds down, so an odd spare column falls on the right. CMD_LABEL has 28
        // characters and starts at column (80 - 28) / 2 = 26; ECHO_LABEL has 23 and starts at 57 /
        // 2 = 28.
        std::string s = std::string(static_cast<size_t>((80 - static_cast<int>(text.size())) / 2), ' ') + text;
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    // Looks at the composed screen, so it is false while the title is covered or hidden. Reading
    // g_overlay.pri_title with win_row instead shows the title window's own text, whether it can
    // be seen or not.
    static bool title_seen(const std::string& label) { return screen_row(0) == centred(label); }
    static uint8_t pri_attr() { return attr_of(g_colors.prifg, g_colors.pribg); }
};

TEST_F(OverlayTest, PriorityFromTheCommandWindowIsHiddenBehindIt) {
    win_puts(CMDWIN, "before");
    set_priority_window();
    ASSERT_TRUE(priority_exists());
    EXPECT_EQ(g_overlay.pri_follows, CMDWIN);
    EXPECT_TRUE(g_overlay.pri_shown);
    EXPECT_EQ(beeps(), 0);
    // Its own window is current: hidden.
    EXPECT_FALSE(title_seen(CMD_LABEL));
    // The title is already written while the window is hidden; selecting another window only
    // brings it into view.
    EXPECT_EQ(win_row(g_overlay.pri_title, 0), centred(CMD_LABEL));

    win_puts(CMDWIN, "new text for window 0");
    next_window(); // the monitor window
    EXPECT_TRUE(title_seen(CMD_LABEL));
    EXPECT_EQ(screen_attr(0, 0), attr_of(g_colors.popupfg, g_colors.popupbg));
    // The body shows what window 0 received since, not what came before.
    EXPECT_EQ(screen_row(1), "new text for window 0");
    EXPECT_EQ(screen_attr(0, 1), pri_attr());
    // The last cell of the body: the title takes row 0 and the body the full width of rows 1 to 4.
    EXPECT_EQ(screen_attr(79, 4), pri_attr());
    // Rows 5 on are the current window's.
    EXPECT_EQ(screen_attr(0, 5), window_attr(MONWIN));

    go_command_window();
    EXPECT_FALSE(title_seen(CMD_LABEL));
}

// One followed window and the title it must give. port and stream matter only for kinds 2 and 3,
// where a stream window is opened.
struct LabelCase {
    const char* name;
    int kind; // 0 window 0, 1 monitor, 2 analyzer, 3 a stream window
    char port, stream;
    const char* label;
};

class PriorityLabelTest : public OverlayTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(PriorityLabelTest, TitleForTheFollowedWindow) {
    const LabelCase& c = GetParam();
    int n = c.kind == 0 ? CMDWIN : c.kind == 1 ? MONWIN : stream_window(c.port, c.stream);
    // The analyzer is an ordinary stream window first, then marked. The mark takes precedence in
    // the label: port '2' stream 'C' gives PROTOCOL ANALYZER and not an HF title.
    if (c.kind == 2) set_analyzer_window(static_cast<uint8_t>(n));
    EXPECT_EQ(priority_label(n), c.label);
    // The window must be current before set_priority_window, which follows the current window.
    select_window(n);
    set_priority_window();
    EXPECT_EQ(win_row(g_overlay.pri_title, 0), centred(c.label));
    // Seen once another window is current.
    select_window(n == CMDWIN ? MONWIN : CMDWIN);
    EXPECT_TRUE(title_seen(c.label)) << screen_row(0);
}

// Port '1' is titled VHF and port '2' HF, with the stream character after the slash; port '3' gets
// the title without a window name. The strings are compared exactly.
const LabelCase LABELS[] = {
    {"Command", 0, 0, 0, " PRIORITY WINDOW:  HOST CMD "},
    {"Monitor", 1, 0, 0, " PRIORITY WINDOW:  HOST MONITOR "},
    {"Analyzer", 2, '2', 'C', " PRIORITY WINDOW:  PROTOCOL ANALYZER "},
    {"VhfB", 3, '1', 'B', " PRIORITY WINDOW:  VHF/B "},
    {"VhfUnproto", 3, '1', '0', " PRIORITY WINDOW:  VHF/0 "},
    {"HfB", 3, '2', 'B', "PRIOTIRY WINDOW:  HF/B "},
    {"OtherPort", 3, '3', 'A', " PRIORITY WINDOW "},
};
// gtest builds the test names from the name field, so each must be unique within its table and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Windows, PriorityLabelTest, ::testing::ValuesIn(LABELS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OverlayTest, ANewStreamWindowLeavesTheOverlayInFront) {
    set_priority_window();
    select_window(MONWIN);
    ASSERT_TRUE(title_seen(CMD_LABEL));
    // Opening a stream window neither makes it current nor draws it over the overlay.
    stream_window('1', 'B');
    EXPECT_EQ(g_wt.current, MONWIN);
    EXPECT_TRUE(title_seen(CMD_LABEL));
    close_priority_window();
    // The same check for the echo window, which opens only while the HF/0 window is current.
    const int hf0 = stream_window('2', '0');
    select_window(hf0);
    open_xmitecho_window();
    stream_window('1', 'C');
    EXPECT_TRUE(title_seen(ECHO_LABEL));
}

TEST_F(OverlayTest, MovingThePriorityWindowKeepsItsTextAndVisibility) {
    const int a = stream_window('1', 'A');
    const int b = stream_window('1', 'B');
    select_window(a);
    set_priority_window();
    win_puts(a, "from A");
    toggle_priority_window(); // hidden
    EXPECT_FALSE(g_overlay.pri_shown);
    select_window(b);
    // With the window already open, this call moves it: the followed number and the title change,
    // while the body text and the hidden state stay as they were.
    set_priority_window();
    EXPECT_EQ(g_overlay.pri_follows, b);
    EXPECT_FALSE(g_overlay.pri_shown);
    EXPECT_EQ(win_row(g_overlay.pri_body, 0), "from A");
    EXPECT_EQ(win_row(g_overlay.pri_title, 0), centred(" PRIORITY WINDOW:  VHF/B "));
    win_puts(a, " more");
    EXPECT_EQ(win_row(g_overlay.pri_body, 0), "from A"); // A is no longer followed
    select_window(a);
    // Window a is current and b is followed, so only the hidden state left from the first toggle
    // keeps the title off the screen.
    EXPECT_FALSE(title_seen(" PRIORITY WINDOW:  VHF/B "));
    toggle_priority_window();
    EXPECT_TRUE(title_seen(" PRIORITY WINDOW:  VHF/B "));
}

TEST_F(OverlayTest, ToggleTwiceReturnsToTheFirstState) {
    set_priority_window();
    next_window();
    const std::string first = screen_text();
    toggle_priority_window();
    EXPECT_FALSE(title_seen(CMD_LABEL));
    toggle_priority_window();
    EXPECT_EQ(screen_text(), first);
    // While the followed window is current nothing visible changes.
    go_command_window();
    const std::string own = screen_text();
    // The toggle still flips the shown state here, but the overlay is not drawn over its own
    // window in either state. No beep follows, since there is a window to act on.
    toggle_priority_window();
    EXPECT_EQ(screen_text(), own);
    toggle_priority_window();
    EXPECT_EQ(screen_text(), own);
    EXPECT_EQ(beeps(), 0);
}

TEST_F(OverlayTest, NothingToActOnBeeps) {
    const std::string before = screen_text();
    // These four need an open overlay. Each call without one adds exactly one beep, so the count
    // runs 1, 2, 3, 4, and the screen stays unchanged.
    void (*ops[])() = {toggle_priority_window, close_priority_window, toggle_xmitecho_window,
                       close_xmitecho_window};
    int expected = 0;
    for (auto op : ops) {
        op();
        EXPECT_EQ(beeps(), ++expected);
    }
    EXPECT_EQ(screen_text(), before);
    EXPECT_FALSE(priority_exists());
    EXPECT_FALSE(xmitecho_exists());
}

TEST_F(OverlayTest, ClosingThePriorityWindowRestoresTheScreen) {
    select_window(MONWIN);
    // Taken with the monitor window current, and compared later with that window current again, so
    // any difference would come from the overlay.
    const std::string before = screen_text();
    select_window(CMDWIN);
    set_priority_window();
    win_puts(CMDWIN, "text");
    select_window(MONWIN);
    EXPECT_TRUE(title_seen(CMD_LABEL));
    close_priority_window();
    EXPECT_FALSE(priority_exists());
    EXPECT_FALSE(g_overlay.pri_shown);
    // 0 is also the command window's number, so this field alone cannot tell a closed window from
    // one that follows window 0; priority_exists can.
    EXPECT_EQ(g_overlay.pri_follows, 0);
    EXPECT_EQ(screen_text(), before);
    // Text for window 0 no longer goes anywhere but window 0.
    win_puts(CMDWIN, "later");
    EXPECT_EQ(screen_text(), before);
}

struct EchoRefusal {
    const char* name;
    int kind; // 0 window 0, 1 monitor, 2 analyzer on HF/0, 3 a stream window
    char port, stream;
};

class XmitEchoRefusalTest : public OverlayTest, public ::testing::WithParamInterface<EchoRefusal> {};

// A refused open must leave no trace but the beep: no echo window exists afterwards and the screen
// is the same.
TEST_P(XmitEchoRefusalTest, OutsideTheHfUnprotoWindowOnlyBeeps) {
    const EchoRefusal& c = GetParam();
    int n = c.kind == 0 ? CMDWIN : c.kind == 1 ? MONWIN : stream_window(c.port, c.stream);
    if (c.kind == 2) set_analyzer_window(static_cast<uint8_t>(n));
    select_window(n);
    const std::string before = screen_text();
    open_xmitecho_window();
    EXPECT_EQ(beeps(), 1);
    EXPECT_FALSE(xmitecho_exists());
    EXPECT_EQ(screen_text(), before);
}

// The last three cases each miss by one condition: HF/0 but marked as the analyzer, stream '0' on
// the wrong port, and the HF port with another stream.
const EchoRefusal REFUSALS[] = {
    {"Command", 0, 0, 0},          {"Monitor", 1, 0, 0},
    {"Analyzer", 2, '2', '0'},     {"VhfUnproto", 3, '1', '0'},
    {"HfStream", 3, '2', 'A'},
};
INSTANTIATE_TEST_SUITE_P(Windows, XmitEchoRefusalTest, ::testing::ValuesIn(REFUSALS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OverlayTest, XmitEchoIsSeenOnlyWithItsWindow) {
    const int hf0 = stream_window('2', '0');
    select_window(hf0);
    open_xmitecho_window();
    ASSERT_TRUE(xmitecho_exists());
    EXPECT_EQ(beeps(), 0);
    EXPECT_EQ(g_overlay.echo_follows, hf0);
    EXPECT_TRUE(title_seen(ECHO_LABEL));
    // The echo body uses the priority window's colours.
    EXPECT_EQ(screen_attr(0, 2), pri_attr());

    next_window(); // wraps to window 0
    EXPECT_EQ(g_wt.current, CMDWIN);
    EXPECT_FALSE(title_seen(ECHO_LABEL));
    // Stepping back from window 0 wraps to the last window, here HF/0, and the echo window
    // reappears without being reopened.
    prev_window();
    EXPECT_EQ(g_wt.current, hf0);
    EXPECT_TRUE(title_seen(ECHO_LABEL));

    toggle_xmitecho_window();
    EXPECT_FALSE(title_seen(ECHO_LABEL));
    toggle_xmitecho_window();
    EXPECT_TRUE(title_seen(ECHO_LABEL));
    close_xmitecho_window();
    EXPECT_FALSE(xmitecho_exists());
    EXPECT_FALSE(title_seen(ECHO_LABEL));
    EXPECT_EQ(beeps(), 0);
}

// Which title row 0 shows: the echo window's if it is shown and its window is current, otherwise
// the priority window's if that is shown and its followed window is not current.
TEST_F(OverlayTest, WithBothOpenTheEchoWindowWinsOverItsOwnWindow) {
    const int hf0 = stream_window('2', '0');
    set_priority_window(); // follows window 0
    select_window(hf0);
    EXPECT_TRUE(title_seen(CMD_LABEL));
    open_xmitecho_window();
    EXPECT_TRUE(title_seen(ECHO_LABEL));
    EXPECT_FALSE(title_seen(CMD_LABEL));
    select_window(MONWIN);
    EXPECT_TRUE(title_seen(CMD_LABEL));
    select_window(hf0);
    EXPECT_TRUE(title_seen(ECHO_LABEL));
    // A hidden echo window lets the priority window show over its window.
    toggle_xmitecho_window();
    EXPECT_TRUE(title_seen(CMD_LABEL));
}

TEST_F(OverlayTest, PriorityBodyTakesWhatItsWindowReceives) {
    const int b = stream_window('1', 'B');
    select_window(b);
    set_priority_window();
    select_window(CMDWIN);
    // Both CR LF and LF CR count as one line end, so the three texts land on rows 0, 1 and 2 with
    // no blank row between.
    for (char ch : std::string("line one\r\nline two\n\rthree")) win_putc(b, static_cast<uint8_t>(ch));
    win_putc(b, 0); // a NUL shows nothing
    win_puts(b, "!");
    EXPECT_EQ(win_row(g_overlay.pri_body, 0), "line one");
    EXPECT_EQ(win_row(g_overlay.pri_body, 1), "line two");
    EXPECT_EQ(win_row(g_overlay.pri_body, 2), "three!");
    // Body row 2 is screen row 3, because the title takes screen row 0.
    EXPECT_EQ(screen_row(3), "three!");
    // Text of other windows stays out.
    win_puts(CMDWIN, "cmd");
    win_putc(MONWIN, 'm');
    EXPECT_EQ(win_row(g_overlay.pri_body, 2), "three!");
}

TEST_F(OverlayTest, PriorityBodyWrapsAtColumn79AndScrolls) {
    const int b = stream_window('1', 'B');
    select_window(b);
    set_priority_window();
    select_window(CMDWIN);
    // 100 characters: the body has no column-79 wrap of its own; the kit goes on at
    // column 0 of the next row after column 79.
    for (int i = 0; i < 100; ++i) win_putc(b, static_cast<uint8_t>('a' + i % 26));
    EXPECT_EQ(win_row(g_overlay.pri_body, 0).size(), 80u);
    EXPECT_EQ(win_row(g_overlay.pri_body, 1).size(), 20u);
    // Digits 0 and 1 take rows 2 and 3; 2, 3 and 4 each scroll one row. Of seven lines the last
    // four stay, "1" to "4".
    for (int i = 0; i < 5; ++i) {
        win_putc(b, '\r');
        win_putc(b, static_cast<uint8_t>('0' + i));
    }
    // Four rows: the oldest lines scrolled away.
    EXPECT_EQ(win_row(g_overlay.pri_body, 0), "1");
    EXPECT_EQ(win_row(g_overlay.pri_body, 3), "4");
}

TEST_F(OverlayTest, ReceivedFramesReachThePriorityWindow) {
    set_priority_window(); // window 0
    select_window(MONWIN);
    feed(frame('C', '1', 'A', "MYCALL K1ABC"));
    // The reply has no line end of its own, so the command prompt written after it joins the same
    // row.
    EXPECT_EQ(win_row(g_overlay.pri_body, 0), "MYCALL K1ABChcmd:");
}

TEST_F(OverlayTest, StatusTextsKeepTheirLinesInThePriorityWindow) {
    const int b = stream_window('1', 'B');
    // Following window 0: the status texts of a stream reach it as lines of their own.
    set_priority_window();
    select_window(b);
    feed(frame('S', '1', 'B', "*** CONNECTED to K1ABC"));
    feed(frame('S', '1', 'B', "*** DISCONNECTED\rsecond line"));
    // The first text ends its line and a prompt follows; the second text continues after that
    // prompt on row 1, its CR starts row 2, and the closing prompt takes row 3. That just fills
    // the four rows without scrolling.
    EXPECT_EQ(win_row(g_overlay.pri_body, 0), "*** CONNECTED to K1ABC");
    EXPECT_EQ(win_row(g_overlay.pri_body, 1), "hcmd: *** DISCONNECTED");
    EXPECT_EQ(win_row(g_overlay.pri_body, 2), "second line");
    EXPECT_EQ(win_row(g_overlay.pri_body, 3), "hcmd:");
    // Following the stream, hidden: its lines are kept all the same.
    close_priority_window();
    // Closing and opening again, unlike moving, starts with an empty body, so the next text is on
    // row 0.
    set_priority_window(); // follows b, the current window
    toggle_priority_window();
    select_window(CMDWIN);
    feed(frame('S', '1', 'B', "*** CONNECTED to K1ABC"));
    feed(frame('D', '1', 'B', "hello"));
    EXPECT_EQ(win_row(g_overlay.pri_body, 0), "*** CONNECTED to K1ABC");
    // The status text ended its line, so the data starts on a row of its own; the stream's text
    // has no prompt in between.
    EXPECT_EQ(win_row(g_overlay.pri_body, 1), "hello");
}

TEST_F(OverlayTest, EchoFramesGoToTheEchoWindow) {
    const int hf0 = stream_window('2', '0');
    // Without the echo window, an echo frame is data for its stream window.
    feed(frame('E', '2', '0', "early"));
    EXPECT_EQ(row_of(hf0, 0), "early");
    select_window(hf0);
    open_xmitecho_window();
    feed(frame('E', '2', '0', "CQ CQ\rDE K1ABC"));
    EXPECT_EQ(win_row(g_overlay.echo_body, 0), "CQ CQ");
    EXPECT_EQ(win_row(g_overlay.echo_body, 1), "DE K1ABC");
    // While the echo window is open the frame goes there instead of to the stream window, whose
    // row would otherwise have grown past "early".
    EXPECT_EQ(row_of(hf0, 0), "early");
}

// The binding is to a window number, not to a stream. Deleting the window frees its number, the
// next stream window opened takes it, and the priority window then shows that stream's text.
TEST_F(OverlayTest, DeletingTheFollowedWindowKeepsTheBinding) {
    const int b = stream_window('1', 'B');
    select_window(b);
    set_priority_window();
    delete_window();
    EXPECT_EQ(g_overlay.pri_follows, b);
    EXPECT_TRUE(priority_exists());
    const int again = stream_window('2', 'C');
    EXPECT_EQ(again, b);
    win_puts(again, "new stream");
    EXPECT_EQ(win_row(g_overlay.pri_body, 0), "new stream");
}

TEST_F(OverlayTest, LeavingHostModeClosesBoth) {
    const int hf0 = stream_window('2', '0');
    set_priority_window();
    select_window(hf0);
    open_xmitecho_window();
    ASSERT_TRUE(priority_exists());
    ASSERT_TRUE(xmitecho_exists());
    EXPECT_EQ(endhostmode(), 0);
    EXPECT_FALSE(priority_exists());
    EXPECT_FALSE(xmitecho_exists());
    EXPECT_EQ(g_overlay.pri_follows, 0);
    EXPECT_EQ(g_overlay.echo_follows, 0);
    EXPECT_EQ(beeps(), 0);
    for (int r = 0; r < 5; ++r) EXPECT_EQ(screen_attr(0, r), window_attr(CMDWIN)) << r;
    // Entering host mode again does not bring the overlays back; they must be opened anew.
    enter_host();
    EXPECT_FALSE(priority_exists());
    EXPECT_FALSE(xmitecho_exists());
}

TEST_F(OverlayTest, BelForTheFollowedWindowSounds) {
    const int b = stream_window('1', 'B');
    select_window(b);
    set_priority_window();
    select_window(CMDWIN);
    feed(frame('D', '1', 'B', "\x07"));
    EXPECT_EQ(beeps(), 1);
    close_priority_window();
    feed(frame('D', '1', 'B', "\x07"));
    // The count stays at 1: with the priority window closed, a BEL for a window that is not
    // current makes no sound.
    EXPECT_EQ(beeps(), 1);
}

} // namespace
