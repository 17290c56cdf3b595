// The ncurses backend's output replayed into a terminal emulator: after every refresh of
// a scroll-heavy sequence (a flooded window, pop-ups over it, colours on black and
// otherwise, clears), what the terminal shows equals the composed screen, glyphs and
// colours, on terminals with and without back-colour erase; on terminals without
// colours (vt100, vt102, whose descriptions carry padding) the glyphs and the reverse
// video that stands for a background.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "platform/kit/cp437.h"
#include "platform/kit/kit.h"
#include "platform/kit/kit_internal.h"
#include "vt_screen.h"

namespace {

struct TerminalCase {
    const char* term;
    bool bce;
    bool colours = true;
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.term; }

// The PC's colour numbers as terminal colour numbers (the 16 ANSI colours).
int terminal_colour(int pc) {
    static constexpr int ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return ANSI[pc & 7] + ((pc & 8) ? 8 : 0);
}

// Take the shown cell's foreground for the wanted one.
void got_fg_free(VtCell& want, const VtCell& got) { want.fg = got.fg; }

class KitTerminal : public ::testing::TestWithParam<TerminalCase> {
protected:
    void SetUp() override {
        setenv("LC_ALL", "C.UTF-8", 1);
        setenv("LINES", "25", 1);
        setenv("COLUMNS", "80", 1);
        out_ = std::tmpfile();
        in_ = std::fopen("/dev/null", "r");
        ASSERT_NE(out_, nullptr);
        ASSERT_NE(in_, nullptr);
        ASSERT_TRUE(kit_init_terminal(GetParam().term, out_, in_));
        kit_set_fast_waits(true);
    }
    void TearDown() override {
        kit_end();
        std::fclose(out_);
        std::fclose(in_);
        unsetenv("LC_ALL");
        unsetenv("LINES");
        unsetenv("COLUMNS");
    }

    // What the backend wrote since the last look.
    std::string new_output() {
        std::fflush(out_);
        std::string bytes;
        std::fseek(out_, static_cast<long>(read_), SEEK_SET);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, out_)) > 0) bytes.append(buf, n);
        read_ += bytes.size();
        std::fseek(out_, 0, SEEK_END);
        return bytes;
    }

    // Refresh, replay the output, and compare every cell with the composed screen; also
    // one write for the refresh.
    void refresh_and_compare(const std::string& when) {
        CursesStats before = curses_stats();
        kit_refresh(true);
        CursesStats after = curses_stats();
        EXPECT_LE(after.writes - before.writes, 1u) << when;
        const std::string bytes = new_output();
        // Padding ("$<5>") is the terminal library's to expand, never text for the screen.
        ASSERT_EQ(bytes.find("$<"), std::string::npos) << when;
        vt_.feed(bytes);
        ASSERT_TRUE(vt_.errors().empty()) << when << ": " << vt_.errors().front();
        int wrong = 0;
        for (int r = 0; r < SCREEN_ROWS; ++r)
            for (int c = 0; c < SCREEN_COLS; ++c) {
                const VtCell& got = vt_.at(c, r);
                uint8_t attr = screen_attr(c, r);
                VtCell want;
                want.ch = cp437_to_unicode(screen_char(c, r));
                if (GetParam().colours) {
                    want.fg = terminal_colour(attr & 15);
                    want.bg = terminal_colour(attr >> 4);
                } else {
                    // Without colours: a background other than black in reverse video,
                    // a bright foreground in bold.
                    want.reverse = (attr >> 4) != 0 && (attr >> 4) != 8;
                    want.bold = (attr & 8) != 0;
                }
                // A blank shows its background only: its foreground is not compared.
                if (want.ch == U' ' && got.ch == U' ') {
                    got_fg_free(want, got);
                    want.bold = got.bold;
                }
                if (got == want) continue;
                if (++wrong <= 3)
                    ADD_FAILURE() << when << ": cell " << c << "," << r << " shows U+" << std::hex
                                  << static_cast<int>(got.ch) << " fg " << std::dec << got.fg << " bg "
                                  << got.bg << ", the screen has U+" << std::hex
                                  << static_cast<int>(want.ch) << " fg " << std::dec << want.fg
                                  << " bg " << want.bg;
            }
        ASSERT_EQ(wrong, 0) << when;
    }

    std::FILE* out_ = nullptr;
    std::FILE* in_ = nullptr;
    size_t read_ = 0;
    VtScreen vt_{80, 25, GetParam().bce};
};

TEST_P(KitTerminal, EveryRefreshShowsTheComposedScreen) {
    // The program's layout: a black background, a stream window of 19 rows, a status
    // bar and a typing window.
    KitWindow* back = wn_define(0, 0, 79, 24, Border::none, 0x07, 0x07);
    KitWindow* text = wn_define(0, 0, 79, 18, Border::none, 0x0F, 0x0F);
    KitWindow* bar = wn_define(0, 19, 79, 19, Border::none, 0x30, 0x30);
    KitWindow* typing = wn_define(0, 20, 79, 24, Border::double_line, 0x1E, 0x1B);
    for (KitWindow* w : {back, text, bar, typing}) {
        wn_show(w);
        wn_clear(w);
    }
    wn_puts(bar, "F1=HELP COM1 115200                  VHF/B");
    wn_puts(typing, "typed text");
    refresh_and_compare("layout");

    // A flood: lines of different lengths and colours, some on black, one refresh for
    // every few lines, so that the terminal scrolls by one row and by several.
    const uint8_t colours[] = {0x0F, 0x0A, 0x1E, 0x07, 0x4F, 0x70};
    for (int line = 0; line < 90; ++line) {
        wn_set_attr(text, colours[line % 6]);
        std::string t = "line " + std::to_string(line) + " ";
        t.append(static_cast<size_t>((line * 7) % 70), static_cast<char>('a' + line % 26));
        wn_puts(text, t);
        if (line % 3 == 0) wn_putc(text, 0xB3); // a graphic glyph
        wn_putc(text, '\r');
        wn_scroll_up(text);
        wn_goto(text, 0, wn_height(text) - 1);
        if (line % (1 + line % 4) == 0) refresh_and_compare("flood line " + std::to_string(line));
    }

    // A pop-up over the scrolling window, text going on under it, then closed.
    KitWindow* pop = wn_define(20, 5, 59, 12, Border::double_line, 0x4E, 0x4F);
    wn_show(pop);
    wn_set_title(pop, " Notice ");
    wn_puts(pop, "A window over the flood");
    refresh_and_compare("pop-up shown");
    for (int line = 0; line < 12; ++line) {
        wn_set_attr(text, colours[line % 6]);
        wn_puts(text, "under the pop-up " + std::to_string(line));
        wn_scroll_up(text);
        wn_goto(text, 0, wn_height(text) - 1);
        refresh_and_compare("under the pop-up " + std::to_string(line));
    }
    wn_close(pop);
    refresh_and_compare("pop-up closed");
    // Another, opened and moved about over a screen the terminal already shows.
    KitWindow* menu = wn_define(50, 2, 69, 9, Border::second, 0x70, 0x7F);
    wn_show(menu);
    wn_puts(menu, "a menu");
    refresh_and_compare("menu shown");
    KitWindow* help = wn_define(5, 10, 44, 16, Border::none, 0x1F, 0x1F);
    wn_show(help);
    wn_clear(help);
    wn_puts(help, "help over the text");
    refresh_and_compare("help shown");
    wn_raise(menu);
    refresh_and_compare("menu raised");
    wn_close(help);
    refresh_and_compare("help closed");
    wn_close(menu);
    refresh_and_compare("menu closed");

    // The whole window scrolled further than it is tall, then cleared in a colour.
    for (int i = 0; i < 25; ++i) wn_scroll_up(text);
    refresh_and_compare("scrolled past its height");
    wn_set_attr(text, 0x1F);
    wn_clear(text);
    wn_puts(text, "cleared in blue");
    refresh_and_compare("cleared");
    EXPECT_GT(curses_stats().scrolls, 0u) << "the terminal was never asked to scroll";
}

INSTANTIATE_TEST_SUITE_P(Terminals, KitTerminal,
                         ::testing::Values(TerminalCase{"xterm-256color", true},
                                           TerminalCase{"tmux-256color", false},
                                           TerminalCase{"screen-256color", false},
                                           TerminalCase{"vt100", false, false},
                                           TerminalCase{"vt102", false, false}),
                         [](const ::testing::TestParamInfo<TerminalCase>& info) {
                             std::string name = info.param.term;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// A terminal that cannot take the screen is named, with what it lacks; one that can
// has no problem.
TEST(KitTerminalProblem, NamesTermAndWhatIsMissing) {
    struct Case {
        const char* term;
        bool is_terminal;
        std::vector<std::string> said; // empty: the terminal can be used
    };
    const Case cases[] = {
        {nullptr, true, {"TERM is not set", "needs cursor addressing"}},
        {"", true, {"TERM is not set", "needs cursor addressing"}},
        {"dumb", true, {"TERM=dumb", "needs cursor addressing", "lacks"}},
        {"no-such-terminal-here", true, {"TERM=no-such-terminal-here", "not known"}},
        {"xterm-256color", false, {"needs a terminal", "not one"}},
        {"xterm-256color", true, {}},
        {"vt100", true, {}},
    };
    for (const Case& c : cases) {
        const std::string problem = kit_terminal_problem_of(c.term, c.is_terminal);
        const std::string which = c.term ? c.term : "(unset)";
        if (c.said.empty()) {
            EXPECT_EQ(problem, "") << which;
        }
        for (const std::string& part : c.said)
            EXPECT_NE(problem.find(part), std::string::npos) << which << ": " << problem;
    }
}

} // namespace
