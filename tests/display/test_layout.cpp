// The screen laid out for the terminal's size: where the window area, the status bar's
// parts, the input line, a centred pop-up and a fixed dialog fall, and what a window
// shows after the screen changed its size under it.
#include "display/scrollback.h"
#include "display/statusbar.h"
#include "host/host_fixture.h"

using namespace hosttest;

namespace {

class LayoutTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        kit_set_layout_hook(relayout_display);
    }
    void TearDown() override {
        kit_set_layout_hook(nullptr);
        HostTest::TearDown();
    }
    // Received text in the command window, as normal mode shows it.
    void receive(const std::string& text) {
        for (char ch : text) win_putc(CMDWIN, static_cast<uint8_t>(ch));
    }
    // Every row of the command window, trailing blanks removed.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (int r = 0; r < wn_height(g_wt.screen[CMDWIN]); ++r) out.push_back(row_of(CMDWIN, r));
        return out;
    }
};

std::string row_text(int row) { return screen_row_text(row); }

// A line of text that names itself and is len characters long.
std::string numbered_line(int i, int len) {
    std::string s = "line " + std::to_string(i) + " ";
    while (static_cast<int>(s.size()) < len) s += static_cast<char>('a' + s.size() % 26);
    s.resize(static_cast<size_t>(len));
    return s;
}

// Where each piece lies at each size: the window area's last row, the status bar's
// row, the clock's first column, the input line's first row, and the top left corner
// of a pop-up centred on the 80x25 screen at (20, 7).
struct LayoutCase {
    int cols, rows;
    int area_last_row, status_row, clock_col, input_row;
    int popup_col, popup_row;
};
const LayoutCase LAYOUT_CASES[] = {
    {80, 24, 18, 19, 57, 20, 20, 7},     {80, 25, 19, 20, 57, 21, 20, 7},
    {81, 26, 20, 21, 58, 22, 20, 7},     {132, 43, 37, 38, 109, 39, 46, 16},
    {300, 100, 94, 95, 277, 96, 130, 44},
};

TEST_F(LayoutTest, EachPieceFallsWhereTheSizeWantsIt) {
    const uint8_t stat = attr_of(g_colors.statfg, g_colors.statbg);
    const uint8_t local = attr_of(g_colors.localfg, g_colors.localbg);
    const uint8_t main = attr_of(g_colors.mainfg, g_colors.mainbg);
    for (const LayoutCase& c : LAYOUT_CASES) {
        SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
        kit_set_size(c.cols, c.rows);
        ASSERT_EQ(kit_cols(), c.cols);
        ASSERT_EQ(kit_rows(), c.rows);
        // The window area: every column, rows 0 to the last above the status bar.
        EXPECT_EQ(wn_width(g_wt.screen[CMDWIN]), c.cols);
        EXPECT_EQ(wn_height(g_wt.screen[CMDWIN]), c.area_last_row + 1);
        EXPECT_EQ(screen_attr(c.cols - 1, c.area_last_row), main);
        EXPECT_EQ(c.status_row, c.area_last_row + 1);
        // The status bar: the port label at the left, the clock at the right edge, the
        // mode label centred between them.
        const std::string bar = row_text(c.status_row);
        EXPECT_EQ(bar.substr(0, 7), "F1=HELP");
        for (int col : {0, c.cols / 2, c.cols - 1}) EXPECT_EQ(screen_attr(col, c.status_row), stat);
        EXPECT_EQ(wn_width(g_wt.clock), 23);
        EXPECT_EQ(bar.substr(static_cast<size_t>(c.clock_col) + 14, 8), time_text());
        EXPECT_EQ(bar[static_cast<size_t>(c.clock_col) + 16], ':');
        const std::string mode = " NORMAL MODE ";
        const int mode_width = c.clock_col - 22;
        EXPECT_EQ(bar.substr(static_cast<size_t>(22 + (mode_width - 13) / 2), mode.size()), mode);
        // The input line: the four bottom rows, every column.
        EXPECT_EQ(wn_width(g_wt.input), c.cols);
        EXPECT_EQ(wn_height(g_wt.input), 4);
        for (int row = c.input_row; row < c.rows; ++row) EXPECT_EQ(screen_attr(c.cols - 1, row), local) << row;
        EXPECT_EQ(c.input_row + 4, c.rows);
        // A centred pop-up stays centred; a fixed dialog keeps its place.
        KitWindow* centred = popup_open(20, 7, 60, 11);
        ASSERT_NE(centred, nullptr);
        EXPECT_EQ(screen_char(c.popup_col, c.popup_row), 0xC9);
        EXPECT_EQ(screen_char(c.popup_col + 40, c.popup_row + 4), 0xBC);
        popup_close(centred);
        KitWindow* fixed = popup_open_at(30, 3, 50, 5, popup_attr());
        ASSERT_NE(fixed, nullptr);
        EXPECT_EQ(screen_char(30, 3), 0xC9);
        EXPECT_EQ(screen_char(50, 5), 0xBC);
        popup_close(fixed);
    }
}

// A window made after the size changed takes the whole area too.
TEST_F(LayoutTest, AWindowOpenedLaterFillsTheArea) {
    kit_set_size(132, 43);
    enter_host();
    ASSERT_EQ(wn_width(g_wt.screen[MONWIN]), 132);
    ASSERT_EQ(wn_height(g_wt.screen[MONWIN]), 38);
}

// Received text wraps at the last column, which stays free, at any width.
TEST_F(LayoutTest, ReceivedTextWrapsAtTheLastColumn) {
    kit_set_size(132, 43);
    receive(numbered_line(1, 200) + "\r");
    EXPECT_EQ(row_of(CMDWIN, 0), numbered_line(1, 200).substr(0, 131));
    EXPECT_EQ(row_of(CMDWIN, 1), numbered_line(1, 200).substr(131));
    EXPECT_EQ(wn_row(g_wt.screen[CMDWIN]), 2);
}

// After the screen became smaller, or larger and back, each window shows what a screen
// of the final size would show had it been that size from the start: its lines wrapped
// again, the latest of them, the cursor where the text goes on.
TEST_F(LayoutTest, TextIsWrappedAgainAtTheNewSize) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += numbered_line(i, 20 + (i * 37) % 170) + "\r";
    text += "the line being typed";
    // Each size, and whether a fresh start at it shows what the window shows then
    // (after a larger screen, not after a smaller one: it shows more of the text).
    const struct {
        int cols, rows;
        bool as_fresh;
    } sizes[] = {{160, 50, true}, {100, 30, true},  {81, 26, true}, {80, 24, true},
                 {300, 100, false}, {80, 24, true}, {132, 43, false}, {80, 25, false}};
    kit_set_size(300, 100);
    receive(text);
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
        kit_set_size(size.cols, size.rows);
        const std::vector<std::string> resized = rows();
        const int row = wn_row(g_wt.screen[CMDWIN]), col = wn_col(g_wt.screen[CMDWIN]);
        EXPECT_EQ(resized[static_cast<size_t>(row)].substr(0, static_cast<size_t>(col)), "the line being typed");
        if (!size.as_fresh) continue;
        // A fresh start at that size, given the same text.
        reset_display();
        setupwin();
        receive(text);
        EXPECT_EQ(resized, rows());
        EXPECT_EQ(row, wn_row(g_wt.screen[CMDWIN]));
        EXPECT_EQ(col, wn_col(g_wt.screen[CMDWIN]));
    }
    // More text goes on where the cursor stands.
    receive(" goes on\r");
    const std::vector<std::string> now = rows();
    EXPECT_NE(std::find(now.begin(), now.end(), "the line being typed goes on"), now.end());
}

// A larger screen shows the rows the window had at its top, wrapped again, and the
// cursor after them; nothing of them is lost on the way back.
TEST_F(LayoutTest, ALargerScreenKeepsTheRowsAtTheTop) {
    std::string text;
    for (int i = 0; i < 9; ++i) text += numbered_line(i, 30 + i * 8) + "\r";
    receive(text);
    const std::vector<std::string> before = rows();
    const int row = wn_row(g_wt.screen[CMDWIN]);
    kit_set_size(132, 43);
    std::vector<std::string> grown = rows();
    ASSERT_EQ(grown.size(), 38u);
    // Every line that filled two rows at 80 columns fits one now.
    int lines = 0;
    for (const std::string& r : before) lines += r.rfind("line ", 0) == 0;
    for (int r = 0; r < 38; ++r) EXPECT_EQ(grown[static_cast<size_t>(r)].rfind("line ", 0) == 0, r < lines) << r;
    EXPECT_EQ(wn_row(g_wt.screen[CMDWIN]), lines);
    kit_set_size(80, 25);
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(wn_row(g_wt.screen[CMDWIN]), row);
}

// A larger screen fills the rows above the window's text with its older lines from the
// scrollback, as a screen of that size from the start shows them, and a smaller one
// again shows what a screen of that size shows; without a scrollback the window keeps
// the rows it had, blank rows below.
TEST_F(LayoutTest, ALargerScreenFillsWithTheOlderLines) {
    // With 60 lines the window's top row at 80x25 begins a line; with 59 it goes on with
    // a line begun in the row that scrolled away. A scrollback of 10 lines holds less
    // than the window shows: nothing older to fill with.
    const std::pair<int, int> cases[] = {{60, 100}, {59, 100}, {60, 0}, {60, 10}};
    for (const auto& [count, capbuff] : cases) {
        SCOPED_TRACE(std::to_string(count) + " lines, CAPBUFF " + std::to_string(capbuff));
        std::string text;
        for (int i = 0; i < count; ++i) text += numbered_line(i, 10 + (i * 23) % 130) + "\r";
        text += "the line being typed";
        g_config.capbuff = static_cast<uint16_t>(capbuff);
        kit_set_size(80, 25);
        reset_display();
        setupwin();
        receive(text);
        const std::vector<std::string> small = rows();
        kit_set_size(160, 50);
        const std::vector<std::string> grown = rows();
        const int row = wn_row(g_wt.screen[CMDWIN]), col = wn_col(g_wt.screen[CMDWIN]);
        EXPECT_EQ(grown[static_cast<size_t>(row)].substr(0, static_cast<size_t>(col)), "the line being typed");
        kit_set_size(80, 25);
        EXPECT_EQ(rows(), small);
        // A fresh start at 160x50, given the same text.
        kit_set_size(160, 50);
        reset_display();
        setupwin();
        receive(text);
        if (capbuff == 100) {
            EXPECT_EQ(grown, rows());
            EXPECT_EQ(row, wn_row(g_wt.screen[CMDWIN]));
            EXPECT_EQ(col, wn_col(g_wt.screen[CMDWIN]));
        } else {
            EXPECT_LT(row, 40);
            for (size_t r = static_cast<size_t>(row) + 1; r < grown.size(); ++r) EXPECT_EQ(grown[r], "") << r;
        }
    }
}

// The typed line keeps its place in the input line, the cursor after it.
TEST_F(LayoutTest, TheTypedLineStaysWhereTypingGoesOn) {
    type("hello there");
    const int row = wn_row(g_wt.input), col = wn_col(g_wt.input);
    kit_set_size(132, 43);
    EXPECT_EQ(win_row(g_wt.input, wn_row(g_wt.input)), "hello there_");
    EXPECT_EQ(wn_row(g_wt.input), row);
    EXPECT_EQ(wn_col(g_wt.input), col);
    type("!");
    EXPECT_EQ(win_row(g_wt.input, wn_row(g_wt.input)), "hello there!_");
}

// The priority window keeps its five rows across the top at every width, and its text.
TEST_F(LayoutTest, ThePriorityWindowSpansTheTop) {
    enter_host();
    set_priority_window();
    priority_puts(g_wt.current, "kept text");
    kit_set_size(132, 43);
    ASSERT_NE(g_overlay.pri_body, nullptr);
    EXPECT_EQ(wn_width(g_overlay.pri_body), 132);
    EXPECT_EQ(wn_height(g_overlay.pri_body), 4);
    EXPECT_EQ(win_row(g_overlay.pri_body, 0), "kept text");
    ASSERT_NE(g_overlay.pri_title, nullptr);
    EXPECT_EQ(wn_width(g_overlay.pri_title), 132);
    const std::string label = priority_label(g_wt.current);
    std::string title;
    for (int c = 0; c < 132; ++c) title += static_cast<char>(wn_char_at(g_overlay.pri_title, c, 0));
    EXPECT_EQ(title.substr((132 - label.size()) / 2, label.size()), label);
}

} // namespace
