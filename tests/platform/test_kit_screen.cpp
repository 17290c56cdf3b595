// The window kit's screen: windows, borders, titles, the stack, printing.
#include <string>
#include <vector>

#include "kit_fixture.h"

namespace {

using KitScreen = KitTest;

TEST_F(KitScreen, PrintingWrapsAtTheLastColumnAndScrollsAtTheBottom) {
    KitWindow* w = wn_define(10, 5, 14, 7, Border::none, 0x1E, 0x1E); // 5 x 3
    ASSERT_NE(w, nullptr);
    wn_show(w);
    wn_clear(w);
    EXPECT_EQ(wn_width(w), 5);
    EXPECT_EQ(wn_height(w), 3);
    wn_puts(w, "abcdefg");
    EXPECT_EQ(window_row(w, 0), "abcde");
    EXPECT_EQ(window_row(w, 1), "fg   ");
    EXPECT_EQ(wn_col(w), 2);
    EXPECT_EQ(wn_row(w), 1);
    wn_puts(w, "hijklmno"); // fills rows 1 and 2: the last cell is printed, no scroll yet
    EXPECT_EQ(window_row(w, 0), "abcde");
    EXPECT_EQ(window_row(w, 2), "klmno");
    EXPECT_EQ(wn_col(w), 0); // where the waiting scroll puts the cursor
    EXPECT_EQ(wn_row(w), 2);
    wn_putc(w, 'p'); // the next character scrolls the window up
    EXPECT_EQ(window_row(w, 0), "fghij");
    EXPECT_EQ(window_row(w, 1), "klmno");
    EXPECT_EQ(window_row(w, 2), "p    ");
    EXPECT_EQ(wn_col(w), 1);
    EXPECT_EQ(wn_row(w), 2);
    EXPECT_EQ(screen_span(10, 5, 5), "fghij");
    EXPECT_EQ(screen_span(10, 6, 5), "klmno");
    EXPECT_EQ(screen_attr(10, 5), 0x1E);
    EXPECT_EQ(screen_span(9, 5, 1), " "); // outside the window
}

// A text printed in one call leaves the window, its cursor and what a later character
// does exactly as the same text printed a character at a time: from every starting
// column of every row, in lengths short of a row, of a row and over several rows.
TEST_F(KitScreen, PrintingATextIsPrintingItsCharacters) {
    KitWindow* whole = wn_define(0, 0, 6, 3, Border::none, 0x1E, 0x1E);  // 7 x 4
    KitWindow* single = wn_define(10, 0, 16, 3, Border::none, 0x1E, 0x1E);
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(single, nullptr);
    const std::string text = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 7; ++col)
            for (size_t len : {size_t(1), size_t(3), size_t(7), size_t(8), size_t(15), text.size()}) {
                for (KitWindow* w : {whole, single}) {
                    wn_clear(w);
                    wn_puts(w, "*");
                    wn_goto(w, col, row);
                }
                wn_puts(whole, std::string_view(text).substr(0, len));
                for (size_t i = 0; i < len; ++i) wn_putc(single, static_cast<uint8_t>(text[i]));
                for (KitWindow* w : {whole, single}) wn_putc(w, '!');
                SCOPED_TRACE("from " + std::to_string(col) + "," + std::to_string(row) + ", " +
                             std::to_string(len) + " characters");
                for (int r = 0; r < 4; ++r) EXPECT_EQ(window_row(whole, r), window_row(single, r));
                EXPECT_EQ(wn_col(whole), wn_col(single));
                EXPECT_EQ(wn_row(whole), wn_row(single));
            }
}

TEST_F(KitScreen, FillingTheBottomRowKeepsItUntilMoreIsPrinted) {
    // A one-row bar filled to its last cell keeps its text.
    KitWindow* bar = wn_define(57, 20, 79, 20, Border::none, 0x30, 0x30); // 23 wide
    wn_show(bar);
    wn_clear(bar);
    wn_puts_at(bar, 14, 0, "12:34:56 ");
    EXPECT_EQ(screen_span(57 + 14, 20, 9), "12:34:56 ");
    wn_puts_at(bar, 14, 0, "12:34:57 "); // and can be written again at a position
    EXPECT_EQ(screen_span(57 + 14, 20, 9), "12:34:57 ");
    // A pop-up whose lines fill its interior: the wrap lays them out on their rows.
    KitWindow* pop = wn_define(0, 0, 5, 4, Border::double_line, 0x4F, 0x4F); // 4 x 3 inside
    wn_show(pop);
    wn_puts(pop, "abcd");
    wn_puts(pop, "efgh");
    wn_puts(pop, "ijkl");
    EXPECT_EQ(screen_span(1, 1, 4), "abcd");
    EXPECT_EQ(screen_span(1, 2, 4), "efgh");
    EXPECT_EQ(screen_span(1, 3, 4), "ijkl");
    // A scroll after a full bottom row, as a new line does it: the cursor had gone on to
    // the next row (the waiting scroll), and the new line moves it once more, so a blank
    // row follows the full one as it does in the middle of a window.
    wn_scroll_up(pop);
    EXPECT_EQ(screen_span(1, 1, 4), "ijkl");
    EXPECT_EQ(screen_span(1, 2, 4), "    ");
    EXPECT_EQ(screen_span(1, 3, 4), "    ");
    EXPECT_EQ(wn_col(pop), 0);
    EXPECT_EQ(wn_row(pop), 2);
    wn_puts(pop, "mn");
    EXPECT_EQ(screen_span(1, 1, 4), "ijkl");
    EXPECT_EQ(screen_span(1, 3, 4), "mn  ");
}

TEST_F(KitScreen, ControlBytesArePrintedAsGlyphs) {
    KitWindow* w = wn_define(0, 0, 79, 19, Border::none, 0x07, 0x07);
    wn_show(w);
    const std::string bytes = {'\x07', '\x08', '\x09', '\x0A', '\x0D', '\x1B', '\x00', '\x7F', '\xFF'};
    wn_puts(w, bytes);
    for (size_t i = 0; i < bytes.size(); ++i)
        EXPECT_EQ(screen_char(static_cast<int>(i), 0), static_cast<uint8_t>(bytes[i])) << i;
    EXPECT_EQ(wn_col(w), static_cast<int>(bytes.size()));
    EXPECT_EQ(wn_row(w), 0);
    wn_putc(w, 0x0D);
    EXPECT_EQ(wn_col(w), static_cast<int>(bytes.size()) + 1);
}

TEST_F(KitScreen, AttributeChangesOnlyLaterText) {
    KitWindow* w = wn_define(0, 0, 79, 0, Border::none, 0x07, 0x07);
    wn_show(w);
    wn_puts(w, "ab");
    wn_set_attr(w, 0x4F);
    EXPECT_EQ(wn_attr(w), 0x4F);
    wn_puts(w, "cd");
    EXPECT_EQ(wn_attr_at(w, 1, 0), 0x07);
    EXPECT_EQ(wn_attr_at(w, 2, 0), 0x4F);
    EXPECT_EQ(screen_attr(3, 0), 0x4F);
    wn_clear(w);
    EXPECT_EQ(screen_attr(0, 0), 0x4F);
    EXPECT_EQ(screen_char(0, 0), ' ');
    EXPECT_EQ(wn_col(w), 0);
}

struct BorderCase {
    Border border;
    std::string top, middle, bottom;
};

TEST_F(KitScreen, BordersAndCentredTitle) {
    const std::vector<BorderCase> cases = {
        {Border::double_line, "\xC9\xCD\xCD\xCDTi\xCD\xCD\xCD\xBB", "\xBA", "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC"},
        {Border::second, "\xDA\xC4\xC4\xC4Ti\xC4\xC4\xC4\xBF", "\xB3", "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9"},
    };
    for (const BorderCase& c : cases) {
        kit_init(Backend::headless);
        KitWindow* w = wn_define(20, 2, 29, 5, c.border, 0x1F, 0x1A); // outer 10 x 4
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(wn_width(w), 8);
        EXPECT_EQ(wn_height(w), 2);
        wn_set_title(w, "Ti");
        wn_show(w);
        wn_puts(w, "x");
        EXPECT_EQ(screen_span(20, 2, 10), c.top);
        EXPECT_EQ(screen_span(20, 3, 1), c.middle);
        EXPECT_EQ(screen_span(29, 4, 1), c.middle);
        EXPECT_EQ(screen_span(20, 5, 10), c.bottom);
        EXPECT_EQ(screen_span(21, 3, 2), "x ");
        EXPECT_EQ(screen_attr(20, 2), 0x1A);
        EXPECT_EQ(screen_attr(24, 2), 0x1A);
        EXPECT_EQ(screen_attr(21, 3), 0x1F);
    }
}

TEST_F(KitScreen, TitleWithOddRoomAndBorderAttributeChange) {
    KitWindow* w = wn_define(0, 0, 10, 2, Border::double_line, 0x07, 0x07); // 9 border columns
    wn_set_title(w, " Help ");
    wn_show(w);
    EXPECT_EQ(screen_span(0, 0, 11), "\xC9\xCD Help \xCD\xCD\xBB");
    wn_set_border_attr(w, 0x30);
    EXPECT_EQ(screen_attr(0, 0), 0x30);
    EXPECT_EQ(screen_attr(3, 0), 0x30);
}

TEST_F(KitScreen, ClosingRestoresWhatWasUnder) {
    KitWindow* back = wn_define(0, 0, 79, 24, Border::none, 0x00, 0x00);
    wn_show(back);
    KitWindow* main = wn_define(0, 0, 79, 19, Border::none, 0x07, 0x07);
    wn_show(main);
    for (int r = 0; r < 20; ++r) wn_puts_at(main, 0, r, "line " + std::to_string(r));
    const std::string before = screen_text();
    KitWindow* pop = wn_define(20, 5, 59, 10, Border::double_line, 0x4F, 0x4E);
    wn_show(pop);
    wn_puts(pop, "Are you sure?");
    EXPECT_NE(screen_text(), before);
    EXPECT_EQ(screen_span(21, 6, 13), "Are you sure?");
    // Printing under the pop-up changes the hidden cells only.
    wn_puts_at(main, 0, 7, "line 7 again");
    EXPECT_EQ(screen_span(0, 7, 12), "line 7 again");
    EXPECT_EQ(screen_span(21, 7, 4), "    ");
    wn_close(pop);
    wn_puts_at(main, 0, 7, "line 7      ");
    EXPECT_EQ(screen_text(), before);
}

TEST_F(KitScreen, RaiseBringsAShownWindowToTheTop) {
    KitWindow* a = wn_define(0, 0, 9, 0, Border::none, 0x07, 0x07);
    KitWindow* b = wn_define(0, 0, 9, 0, Border::none, 0x70, 0x70);
    wn_show(a);
    wn_puts(a, "aaaa");
    wn_show(b);
    wn_puts(b, "bbbb");
    EXPECT_EQ(screen_span(0, 0, 4), "bbbb");
    wn_raise(a);
    EXPECT_EQ(screen_span(0, 0, 4), "aaaa");
    EXPECT_EQ(screen_attr(0, 0), 0x07);
    wn_raise(b);
    EXPECT_EQ(screen_span(0, 0, 4), "bbbb");
    wn_close(b);
    EXPECT_EQ(screen_span(0, 0, 4), "aaaa");
    // A window that is defined but not shown is not on the screen.
    KitWindow* c = wn_define(0, 0, 9, 0, Border::none, 0x07, 0x07);
    wn_puts(c, "cccc");
    wn_raise(c);
    EXPECT_EQ(screen_span(0, 0, 4), "aaaa");
}

TEST_F(KitScreen, CentredTextAndPositions) {
    KitWindow* w = wn_define(0, 0, 79, 24, Border::second, 0x1F, 0x1F); // 78 wide inside
    wn_show(w);
    wn_puts_center(w, 3, "Press any key to begin.....");
    // Start column (78 - 27) / 2 = 25 inside, screen column 26.
    EXPECT_EQ(screen_span(26, 4, 27), "Press any key to begin.....");
    EXPECT_EQ(screen_span(25, 4, 1), " ");
    EXPECT_EQ(wn_col(w), 25 + 27);
    EXPECT_EQ(wn_row(w), 3);
    wn_puts_at(w, 5, 6, "xy");
    EXPECT_EQ(wn_char_at(w, 5, 6), 'x');
    EXPECT_EQ(wn_char_at(w, 6, 6), 'y');
    EXPECT_EQ(wn_col(w), 7);
    wn_goto(w, 500, 500); // kept inside the window
    EXPECT_EQ(wn_col(w), 77);
    EXPECT_EQ(wn_row(w), 22);
}

TEST_F(KitScreen, ScrollUpBlanksTheBottomRowInTheCurrentAttribute) {
    KitWindow* w = wn_define(0, 0, 3, 1, Border::none, 0x07, 0x07);
    wn_show(w);
    wn_puts(w, "abcdefg");
    wn_set_attr(w, 0x20);
    wn_scroll_up(w);
    EXPECT_EQ(window_row(w, 0), "efg ");
    EXPECT_EQ(window_row(w, 1), "    ");
    EXPECT_EQ(wn_attr_at(w, 0, 1), 0x20);
    EXPECT_EQ(wn_attr_at(w, 0, 0), 0x07);
}

TEST_F(KitScreen, WindowsThatCannotExist) {
    EXPECT_EQ(wn_define(10, 0, 9, 0, Border::none, 0, 0), nullptr);
    EXPECT_EQ(wn_define(0, 0, 1, 5, Border::double_line, 0, 0), nullptr); // no interior
    KitWindow* w = wn_define(-5, 23, 84, 27, Border::double_line, 0x07, 0x07); // partly off screen
    ASSERT_NE(w, nullptr);
    wn_show(w);
    EXPECT_EQ(screen_char(0, 24), ' ');
    EXPECT_EQ(screen_char(0, 23), 0xCD);
    // Calls on no window do nothing.
    wn_putc(nullptr, 'x');
    wn_close(nullptr);
    EXPECT_EQ(wn_width(nullptr), 0);
}

TEST_F(KitScreen, ScreenTextIsTwentyFiveRowsOfEighty) {
    std::string text = screen_text();
    EXPECT_EQ(text.size(), 25u * 80u + 24u);
    EXPECT_EQ(screen_row_text(24).size(), 80u);
    KitWindow* w = wn_define(0, 24, 79, 24, Border::none, 0x07, 0x07);
    wn_show(w);
    wn_puts(w, "bottom");
    EXPECT_EQ(screen_text().substr(24 * 81, 6), "bottom");
}

TEST_F(KitScreen, RedrawAllKeepsTheComposedScreen) {
    KitWindow* a = wn_define(0, 0, 79, 24, Border::none, 0x07, 0x07);
    wn_show(a);
    wn_puts(a, "hello");
    std::string before = screen_text();
    kit_redraw_all();
    EXPECT_EQ(screen_text(), before);
}

// ---- keyboard, idle function and waits ----

int g_idle_calls = 0;
void count_idle() { ++g_idle_calls; }

TEST_F(KitScreen, KeyQueueAndStarvedReads) {
    g_idle_calls = 0;
    kit_set_idle(count_idle);
    EXPECT_FALSE(kbd_hit());
    kbd_push('a');
    kbd_push_ext(scan::F1);
    kbd_push_text("Z\r");
    EXPECT_TRUE(kbd_hit());
    EXPECT_TRUE(kbd_hit()); // the check does not take the key
    EXPECT_EQ(kbd_get(), 'a');
    EXPECT_EQ(kbd_get(), 0);
    EXPECT_EQ(kbd_get(), scan::F1);
    EXPECT_EQ(kbd_get(), 'Z');
    EXPECT_EQ(kbd_get(), 13);
    EXPECT_EQ(kbd_starved_count(), 0);
    EXPECT_EQ(g_idle_calls, 0);
    EXPECT_EQ(kbd_get(), 27);
    EXPECT_EQ(kbd_starved_count(), 1);
    EXPECT_EQ(g_idle_calls, 1);
    kbd_push_text("\xE9"); // a CP437 byte stays itself
    EXPECT_EQ(kbd_get(), 0xE9);
    kit_set_idle(nullptr);
}

TEST_F(KitScreen, ClicksCarryTheirPositions) {
    kbd_push_click(12, 7);
    kbd_push_click(3, 4);
    EXPECT_EQ(kbd_get(), 0);
    EXPECT_EQ(kbd_get(), scan::MOUSE);
    EXPECT_EQ(kit_last_click().col, 12);
    EXPECT_EQ(kit_last_click().row, 7);
    EXPECT_EQ(kbd_get(), 0);
    EXPECT_EQ(kbd_get(), scan::MOUSE);
    EXPECT_EQ(kit_last_click().col, 3);
    EXPECT_EQ(kit_last_click().row, 4);
}

void nested_idle() {
    ++g_idle_calls;
    kit_idle(); // an idle function that waits itself does not recurse
}

TEST_F(KitScreen, WaitsRunTheIdleFunction) {
    g_idle_calls = 0;
    kit_set_idle(count_idle);
    kit_wait_ticks(20);
    EXPECT_EQ(g_idle_calls, 1);
    kit_idle();
    EXPECT_EQ(g_idle_calls, 2);
    kit_set_idle(nested_idle);
    kit_idle();
    EXPECT_EQ(g_idle_calls, 3);
    kit_set_idle(nullptr);
    kit_idle();
    EXPECT_EQ(g_idle_calls, 3);
}

TEST_F(KitScreen, RealWaitRunsTheIdleFunctionRepeatedly) {
    g_idle_calls = 0;
    kit_set_fast_waits(false);
    kit_set_idle(count_idle);
    kit_wait_ticks(2); // about 110 ms, in steps of at most 10 ms
    EXPECT_GE(g_idle_calls, 2);
    kit_set_idle(nullptr);
}

TEST_F(KitScreen, InitResetsTheKit) {
    KitWindow* w = wn_define(0, 0, 79, 24, Border::none, 0x70, 0x70);
    wn_show(w);
    kbd_push('x');
    kbd_get();
    kbd_get();
    ASSERT_EQ(kbd_starved_count(), 1);
    kbd_push('y');
    ASSERT_TRUE(kit_init(Backend::headless));
    EXPECT_FALSE(kbd_hit());
    EXPECT_EQ(kbd_starved_count(), 0);
    EXPECT_EQ(screen_attr(0, 0), 0x07);
    EXPECT_TRUE(kit_active());
    kit_end();
    EXPECT_FALSE(kit_active());
    kit_end();
}

} // namespace

namespace {

// The composed screen, glyphs and attributes, as one text.
std::string screen_cells() {
    std::string s;
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLS; ++c) {
            s.push_back(static_cast<char>(screen_char(c, r)));
            s.push_back(static_cast<char>(screen_attr(c, r)));
        }
    return s;
}

TEST_F(KitScreen, ShowingRaisingAndClosingWindowsComposeAsAFullRecompute) {
    // Overlapping windows, some partly off the screen, shown, raised and closed in an
    // order that leaves cells to windows two and three layers down.
    struct Rect {
        int c1, r1, c2, r2;
        Border border;
        uint8_t attr;
    };
    const Rect rects[] = {
        {0, 0, 79, 24, Border::none, 0x07},       {5, 2, 40, 15, Border::double_line, 0x1E},
        {30, 8, 70, 20, Border::second, 0x4F},    {-5, 10, 20, 30, Border::double_line, 0x2A},
        {35, 5, 90, 12, Border::none, 0x70},      {10, 4, 60, 18, Border::double_line, 0x5B},
    };
    std::vector<KitWindow*> w;
    for (const Rect& r : rects) {
        KitWindow* k = wn_define(r.c1, r.r1, r.c2, r.r2, r.border, r.attr, r.attr);
        ASSERT_NE(k, nullptr);
        wn_set_title(k, "T");
        wn_show(k);
        wn_clear(k);
        wn_puts(k, std::string(static_cast<size_t>(wn_width(k)) * 2, static_cast<char>('a' + w.size())));
        w.push_back(k);
    }
    auto check = [](const char* step) {
        std::string incremental = screen_cells();
        kit_redraw_all(); // recomputes the owner of every cell
        EXPECT_EQ(incremental, screen_cells()) << step;
    };
    check("all shown");
    wn_raise(w[1]);
    check("second raised");
    wn_close(w[5]);
    check("top closed");
    wn_raise(w[3]);
    check("fourth raised");
    wn_close(w[1]);
    check("raised one closed");
    wn_show(w[2]); // showing a shown window brings it to the top
    check("third shown again");
    wn_close(w[3]);
    wn_close(w[2]);
    check("two more closed");
    wn_close(w[4]);
    wn_close(w[0]);
    check("all closed");
    EXPECT_EQ(screen_char(0, 0), ' ');
    EXPECT_EQ(screen_attr(0, 0), 0x07);
}

// A window the layout does not move (a pop-up opened on a larger screen) comes back onto
// a smaller one whole, its text with it; one that fits stays where it is.
TEST_F(KitScreen, AWindowBeyondASmallerScreenMovesOntoIt) {
    kit_set_size(160, 50);
    KitWindow* far = wn_define(100, 40, 140, 44, Border::double_line, 0x1E, 0x1E);
    KitWindow* near = wn_define(2, 2, 20, 6, Border::double_line, 0x1E, 0x1E);
    ASSERT_NE(far, nullptr);
    ASSERT_NE(near, nullptr);
    wn_show(far);
    wn_show(near);
    wn_puts_at(far, 0, 0, "kept text");
    kit_set_size(80, 25);
    EXPECT_EQ(screen_char(39, 20), 0xC9);
    EXPECT_EQ(screen_char(79, 24), 0xBC);
    EXPECT_EQ(screen_row_text(21).substr(40, 9), "kept text");
    EXPECT_EQ(screen_char(2, 2), 0xC9);
    EXPECT_EQ(screen_char(20, 6), 0xBC);
}

} // namespace
