// The window table: the layout made by setupwin, taking and giving back numbers, the
// walk through windows and deleting windows.
#include "display/analyzer.h"
#include "host/host_fixture.h"
#include "param_names.h"

using namespace hosttest;

namespace {

// Checks the shared window table g_wt through the calls that change it, comparing table fields,
// screen cells and the bytes sent to the KAM. Tests either start in normal mode, where window 0 is
// current, or enter host mode and open stream windows numbered from 2 up. Deleting acts on the
// current window, so a window is selected first and window 0 is current afterwards. Numbers given
// back are tracked by g_wt.hint and g_wt.highest, which decide the number the next opened window
// gets.
class WindowsTest : public HostTest {
protected:
    // Host mode with stream windows 2 to last (VHF streams B, C, ...).
    void host_with_streams(int last) {
        enter_host();
        // The stream letter follows the number: window 2 gets 'A' + 1 = 'B', window 4 gets 'D'.
        // Each open must return exactly n, because the tests name windows by number afterwards.
        for (int n = 2; n <= last; ++n)
            ASSERT_EQ(open_stream_window('1', static_cast<uint8_t>('A' + n - 1)), n);
        // Drops the bytes sent while entering host mode and opening windows, so that a test sees
        // just what its own calls send.
        captured().clear();
    }
    void delete_number(int n) {
        select_window(n);
        ASSERT_EQ(delete_window(), 0);
    }
};

// A pop-up asked for beyond an edge lies on the screen: moved in whole where it fits,
// cut to the screen where it is wider.
TEST_F(WindowsTest, PopUpsStayOnTheScreen) {
    // The screen is 80 by 25. Columns -10 to 30 are 41 wide and move right to 0 to 40; 50 to 95
    // are 46 wide and move left to 34 to 79; -5 to 90 are 96 wide and are cut to 0 to 79. Rows 20
    // to 27 move up to 17 to 24.
    const struct {
        int col1, row1, col2, row2; // asked for
        int c1, r1, c2, r2;         // where it lies
    } cases[] = {
        {20, 7, 60, 11, 20, 7, 60, 11},  {-10, 7, 30, 11, 0, 7, 40, 11},
        {50, 7, 95, 11, 34, 7, 79, 11},  {-5, 3, 90, 6, 0, 3, 79, 6},
        {20, 20, 40, 27, 20, 17, 40, 24},
    };
    for (const auto& c : cases) {
        KitWindow* w = popup_open(c.col1, c.row1, c.col2, c.row2);
        ASSERT_NE(w, nullptr);
        // 0xC9 and 0xBC are the top left and bottom right corners of a double-line frame in code
        // page 437, so the two cells fix both position and size.
        EXPECT_EQ(screen_char(c.c1, c.r1), 0xC9) << c.col1 << "," << c.row1;
        EXPECT_EQ(screen_char(c.c2, c.r2), 0xBC) << c.col2 << "," << c.row2;
        popup_close(w);
    }
}

TEST_F(WindowsTest, SetupwinLayout) {
    const uint8_t stat = attr_of(g_colors.statfg, g_colors.statbg);
    const uint8_t local = attr_of(g_colors.localfg, g_colors.localbg);
    const uint8_t main = attr_of(g_colors.mainfg, g_colors.mainbg);
    ASSERT_NE(g_wt.port_label, nullptr);
    ASSERT_NE(g_wt.mode_label, nullptr);
    ASSERT_NE(g_wt.clock, nullptr);
    ASSERT_NE(g_wt.input, nullptr);
    EXPECT_EQ(wn_width(g_wt.port_label), 22);
    EXPECT_EQ(wn_width(g_wt.mode_label), 35);
    EXPECT_EQ(wn_width(g_wt.clock), 23);
    EXPECT_EQ(wn_height(g_wt.input), 4);
    // The three labels fill row 20: 22 + 35 + 23 = 80. The columns listed are the first and last
    // of each label, so a gap or a shift at a border shows up.
    for (int col : {0, 21, 22, 56, 57, 79}) EXPECT_EQ(screen_attr(col, 20), stat) << col;
    for (int row = 21; row <= 24; ++row) EXPECT_EQ(screen_attr(0, row), local) << row;
    EXPECT_EQ(screen_attr(0, 0), main);
    EXPECT_EQ(screen_attr(79, 19), main);
    const StreamWindow& w0 = g_wt.w[CMDWIN];
    EXPECT_TRUE(w0.has(wflag::IN_USE));
    EXPECT_TRUE(w0.has(wflag::COMMAND));
    EXPECT_EQ(w0.port, '1');
    EXPECT_EQ(w0.stream, 'A');
    EXPECT_EQ(g_wt.highest, 0);
    EXPECT_EQ(g_wt.current, 0);
    EXPECT_EQ(wn_width(g_wt.screen[CMDWIN]), 80);
    EXPECT_EQ(wn_height(g_wt.screen[CMDWIN]), 20);
}

TEST_F(WindowsTest, WindowColours) {
    EXPECT_EQ(window_attr(0), attr_of(g_colors.mainfg, g_colors.mainbg));
    EXPECT_EQ(window_attr(1), attr_of(g_colors.monfg, g_colors.monbg));
    EXPECT_EQ(window_attr(2), attr_of(g_colors.streamfg, g_colors.streambg));
    EXPECT_EQ(window_attr(55), attr_of(g_colors.streamfg, g_colors.streambg));
}

// Without host mode the walk must neither change the current window nor send anything.
TEST_F(WindowsTest, NormalModeWalkDoesNothing) {
    next_window();
    EXPECT_EQ(g_wt.current, 0);
    prev_window();
    EXPECT_EQ(g_wt.current, 0);
    EXPECT_TRUE(captured().empty());
}

struct WalkCase {
    int from;
    bool forward;
    int to;
};

class Walk : public WindowsTest, public ::testing::WithParamInterface<WalkCase> {};

// With 3 deleted, the numbers in use are 0, 1, 2 and 4, and highest stays 4. Forward from 2
// therefore lands on 4 and from 4 wraps to 0; backward from 0 wraps to 4. The port, stream and
// command flag in g_link must follow the window reached, not just g_wt.current.
TEST_P(Walk, SkipsDeletedNumber) {
    host_with_streams(4);
    delete_number(3);
    ASSERT_EQ(g_wt.highest, 4);
    const WalkCase& c = GetParam();
    select_window(c.from);
    if (c.forward)
        next_window();
    else
        prev_window();
    EXPECT_EQ(g_wt.current, c.to);
    EXPECT_EQ(g_link.port, g_wt.w[c.to].port);
    EXPECT_EQ(g_link.stream, g_wt.w[c.to].stream);
    EXPECT_EQ(g_link.command, g_wt.w[c.to].has(wflag::COMMAND));
}

INSTANTIATE_TEST_SUITE_P(PgDnPgUp, Walk,
                         ::testing::Values(WalkCase{2, true, 4}, WalkCase{4, true, 0},
                                           WalkCase{0, true, 1}, WalkCase{0, false, 4},
                                           WalkCase{4, false, 2}, WalkCase{1, false, 0}),
                         testnames::by([](const WalkCase& c) {
                             return (c.forward ? "down_from" : "up_from") + std::to_string(c.from);
                         }));

// Text written to a window that is not on top stays hidden until the window is selected, and is
// not lost.
TEST_F(WindowsTest, SelectedWindowIsOnTop) {
    host_with_streams(3);
    win_puts(3, "three");
    EXPECT_NE(screen_row_text(0).substr(0, 5), "three");
    select_window(3);
    EXPECT_EQ(screen_row_text(0).substr(0, 5), "three");
    EXPECT_EQ(screen_attr(0, 0), attr_of(g_colors.streamfg, g_colors.streambg));
}

TEST_F(WindowsTest, HintTakesDeletedNumber) {
    host_with_streams(5);
    delete_number(3);
    EXPECT_EQ(g_wt.hint, 3);
    EXPECT_EQ(g_wt.highest, 5);
    EXPECT_EQ(find_stream_window('1', 'C'), 0); // the deleted pair no longer matches
    EXPECT_EQ(open_stream_window('2', 'X'), 3);
    // A hint of 0 means that no freed number is on offer.
    EXPECT_EQ(g_wt.hint, 0); // 4 is in use
    EXPECT_EQ(find_stream_window('2', 'X'), 3);
}

// After 3 is reused the hint steps to 4, which is also free; after 4 it drops to 0 because 5 is in
// use. The next window then gets a number past the highest, 6 + 1 = 7.
TEST_F(WindowsTest, HintMovesToNextFreeNumber) {
    host_with_streams(6);
    delete_number(4);
    delete_number(3);
    EXPECT_EQ(g_wt.hint, 3);
    EXPECT_EQ(open_stream_window('2', 'X'), 3);
    EXPECT_EQ(g_wt.hint, 4);
    EXPECT_EQ(open_stream_window('2', 'Y'), 4);
    EXPECT_EQ(g_wt.hint, 0);
    EXPECT_EQ(open_stream_window('2', 'Z'), 7);
    EXPECT_EQ(g_wt.highest, 7);
}

// Highest drops from 4 to 3 although 3 is itself free, so highest can name an unused number.
// Opening a window then reuses 3 and leaves highest as it is.
TEST_F(WindowsTest, DeletingHighestLowersItByOne) {
    host_with_streams(4);
    delete_number(3);
    delete_number(4);
    EXPECT_EQ(g_wt.highest, 3);
    EXPECT_EQ(g_wt.hint, 3);
    EXPECT_EQ(g_wt.current, 0);
    // The free highest number is handed out again through the hint.
    EXPECT_EQ(open_stream_window('2', 'A'), 3);
    EXPECT_EQ(g_wt.highest, 3);
}

TEST_F(WindowsTest, DeleteClearsTheRecord) {
    host_with_streams(2);
    // The reference stays good across the deletion because the record is cleared in place in the
    // table.
    StreamWindow& w = g_wt.w[2];
    w.qso.field[0] = "W1AW";
    select_window(2);
    EXPECT_EQ(delete_window(), 0);
    EXPECT_FALSE(w.has(wflag::IN_USE));
    EXPECT_FALSE(w.has(wflag::COMMAND));
    EXPECT_EQ(w.port, 0);
    EXPECT_EQ(w.stream, 0);
    EXPECT_EQ(w.qso.field[0], "");
    EXPECT_EQ(g_wt.screen[2], nullptr);
    EXPECT_EQ(g_wt.current, 0);
}

TEST_F(WindowsTest, DeleteOfAnalyzerWindowClosesAnalyzer) {
    host_with_streams(3);
    set_analyzer_window(3);
    delete_number(3);
    EXPECT_EQ(g_link.analyzer_win, 0);
}

// A result of 1 means refused; the record and its screen window must both survive.
TEST_F(WindowsTest, CommandAndMonitorWindowsAreNotDeleted) {
    enter_host();
    for (int n : {CMDWIN, MONWIN}) {
        select_window(n);
        EXPECT_EQ(delete_window(), 1);
        EXPECT_TRUE(g_wt.w[n].has(wflag::IN_USE));
        EXPECT_NE(g_wt.screen[n], nullptr);
    }
}

class DeleteConnected : public WindowsTest, public ::testing::WithParamInterface<int> {};

TEST_P(DeleteConnected, OnlyYesDeletes) {
    host_with_streams(2);
    g_wt.w[2].set(wflag::CONNECTED, true);
    select_window(2);
    const int key = GetParam();
    // Values from 0x100 up stand for extended keys, which reach the reader as a 0 followed by the
    // scan code. F1 thus shows whether a refusal also takes the second byte; one left behind would
    // make kbd_hit true below.
    if (key >= 0x100)
        kbd_push_ext(key - 0x100);
    else
        kbd_push(key);
    const bool yes = key == 'y' || key == 'Y';
    EXPECT_EQ(delete_window(), yes ? 0 : 1);
    EXPECT_EQ(g_wt.w[2].has(wflag::IN_USE), !yes);
    EXPECT_EQ(g_wt.current, yes ? 0 : 2);
    EXPECT_FALSE(kbd_hit()); // the whole key was taken
    // The question is gone from the screen.
    EXPECT_EQ(screen_row_text(8).find("CONNECT IS ACTIVE"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Keys, DeleteConnected,
                         ::testing::Values('y', 'Y', 'n', 'N', '\r', 27, 0x100 + scan::F1),
                         testnames::by([](int key) -> std::string {
                             // Test names may hold only letters, digits and underscores, so Enter
                             // and Esc need words. The prefix keeps 'y' and 'Y' apart even where
                             // case is ignored.
                             if (key == '\r') return "Enter";
                             if (key == 27) return "Esc";
                             if (key > 0xFF) return "extended_" + testnames::hex(key - 0x100);
                             return std::string(key >= 'a' ? "lower_" : "upper_") + static_cast<char>(key);
                         }));

TEST_F(WindowsTest, DeleteQuestionText) {
    host_with_streams(2);
    g_wt.w[2].set(wflag::CONNECTED, true);
    select_window(2);
    // The idle lambda captures nothing, so it hands its findings over through statics; they
    // outlive the test, hence the clear.
    static std::string seen;
    static uint8_t attr;
    seen.clear();
    // The idle function of the key wait sees the pop-up while it is up; with no key
    // typed the headless kit answers ESC.
    kit_set_idle([] {
        seen = screen_row_text(8) + "\n" + screen_row_text(9);
        attr = screen_attr(21, 8);
    });
    EXPECT_EQ(delete_window(), 1);
    kit_set_idle(nullptr);
    EXPECT_EQ(seen.substr(21, 36), " WARNING:  A CONNECT IS ACTIVE HERE!") << seen;
    // Row 8 takes 80 characters and the line break one more, so row 9 starts at 81 and 81 + 21 is
    // its column 21.
    EXPECT_EQ(seen.substr(81 + 21, 37), " Do you REALLY want to do this? [y/N]") << seen;
    EXPECT_EQ(attr, attr_of(g_colors.popupfg, g_colors.popupbg));
    EXPECT_TRUE(g_wt.w[2].has(wflag::IN_USE));
}

TEST_F(WindowsTest, OpenWindowRefusesNumberInUse) {
    host_with_streams(3);
    KitWindow* before = g_wt.screen[2];
    win_puts(2, "kept");
    EXPECT_EQ(open_window(2), 1);
    EXPECT_EQ(g_wt.screen[2], before);
    EXPECT_EQ(row_of(2, 0), "kept");
}

// The first selection, made before the version is set to 5, sends nothing. The three after it
// yield just two frames, one for stream B and one for stream A. The literals are split because a
// hex escape runs on through following hex digits: "\xC0C1B" would be read as one escape.
TEST_F(WindowsTest, SelectSendsStreamSelectOnlyFromVersion5) {
    host_with_streams(2);
    select_window(0);
    EXPECT_TRUE(captured().empty());
    g_config.kamversion = 5;
    select_window(2);
    select_window(1);
    select_window(0);
    EXPECT_EQ(show(captured()), show(bytes_of("\xC0" "C1B" "\xC0" "\xC0" "C1A" "\xC0")));
}

TEST_F(WindowsTest, ResetLeavesAnEmptyTable) {
    host_with_streams(3);
    reset_window_table();
    EXPECT_EQ(g_wt.highest, 0);
    EXPECT_EQ(g_wt.current, 0);
    // The loop covers the command window too: a reset leaves no window at all, unlike deleting,
    // which refuses that one.
    for (int n = 0; n < WINDOW_COUNT; ++n) {
        EXPECT_EQ(g_wt.screen[n], nullptr);
        EXPECT_EQ(g_wt.w[n].flags, 0);
    }
}

} // namespace
