// The small pop-ups and questions: local echo, free memory, program information, the
// too-many-windows notice, the drop-connects warning and the exit question.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/config.h"
#include "dialog_fixture.h"
#include "dialogs/dialogs.h"
#include "display/windows.h"
#include "core/link.h"

using namespace dialogtest;

namespace {

constexpr uint8_t TOP_LEFT = 0xC9, TOP_RIGHT = 0xBB, BOTTOM_LEFT = 0xC8, BOTTOM_RIGHT = 0xBC;

// The four outer corners of a double-bordered pop-up in a picture.
void expect_corners(const Shot& s, int c1, int r1, int c2, int r2) {
    EXPECT_EQ(s.ch(c1, r1), TOP_LEFT) << c1 << "," << r1;
    EXPECT_EQ(s.ch(c2, r1), TOP_RIGHT) << c2 << "," << r1;
    EXPECT_EQ(s.ch(c1, r2), BOTTOM_LEFT) << c1 << "," << r2;
    EXPECT_EQ(s.ch(c2, r2), BOTTOM_RIGHT) << c2 << "," << r2;
    // Nothing of the pop-up outside its corners.
    if (c1 > 0) {
        EXPECT_NE(s.ch(c1 - 1, r1), 0xCD);
    }
    if (c2 < 79) {
        EXPECT_NE(s.ch(c2 + 1, r1), 0xCD);
    }
}

class PopupTest : public DialogTest {};

// ---- local echo ---------------------------------------------------------------------

struct EchoCase {
    const char* name;
    bool host;
    uint8_t normal_before, host_before;
    const char* shown;
    uint8_t normal_after, host_after;
};

class LocalEchoTest : public DialogTest, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(LocalEchoTest, FlipsTheCurrentModesEchoAndSaysSo) {
    const EchoCase& c = GetParam();
    if (c.host) enter_host();
    g_config.normalecho = c.normal_before;
    g_config.hostecho = c.host_before;
    const Shot before = take_shot();

    toggle_local_echo();

    EXPECT_EQ(g_config.normalecho, c.normal_after);
    EXPECT_EQ(g_config.hostecho, c.host_after);
    ASSERT_EQ(shots().size(), 1u); // one timed pause, no key wait
    const Shot& s = shots()[0];
    expect_corners(s, 25, 7, 45, 9);
    const std::string text = c.shown;
    EXPECT_EQ(s.span(26, 8, static_cast<int>(text.size())), text);
    EXPECT_EQ(s.attr(26, 8), popup_attr());
    EXPECT_EQ(kbd_starved_count(), 0);
    // Up while the program goes on, for about a second.
    clock_skip_ms(20 * 10000 / 182 - 50);
    kit_notice_tick();
    EXPECT_EQ(take_shot().rows, s.rows);
    clock_skip_ms(51);
    kit_notice_tick();
    EXPECT_EQ(take_shot().rows, before.rows); // closed again
}

const EchoCase ECHO_CASES[] = {
    {"NormalOff", false, 0, 1, " local echo is ON", 1, 1},
    {"NormalOn", false, 1, 1, " local echo is OFF", 0, 1},
    {"HostOn", true, 0, 1, " local echo is OFF", 0, 0},
    {"HostOff", true, 1, 0, " local echo is ON", 1, 1},
    {"HostAnyNonZero", true, 0, 7, " local echo is OFF", 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Modes, LocalEchoTest, ::testing::ValuesIn(ECHO_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- free memory --------------------------------------------------------------------

TEST_F(PopupTest, FreeMemoryTextOf24CharactersRunsFrom26To54) {
    const std::string text = free_memory_text(123);
    ASSERT_EQ(text, "123 bytes of free RAM");
    ASSERT_EQ(text.size(), 21u);
    const std::string text24 = free_memory_text(123456);
    ASSERT_EQ(text24.size(), 24u);
    KitWindow* w = free_memory_show(text24);
    ASSERT_NE(w, nullptr);
    const Shot s = take_shot();
    expect_corners(s, 26, 3, 54, 5);
    // Interior columns 27-53: the text centred on row 4.
    EXPECT_EQ(s.span(centred_col(27, 27, text24), 4, 24), text24);
    EXPECT_EQ(s.attr(40, 4), popup_attr());
    popup_close(w);
}

TEST_F(PopupTest, FreeMemoryWidthFollowsTheText) {
    struct Case {
        unsigned long bytes;
        int col1, col2;
    };
    // h = (length + 1) / 2; from 38 - h to 42 + h.
    const Case cases[] = {{1, 28, 52}, {12, 28, 52}, {123, 27, 53}, {1234567890UL, 24, 56}};
    for (const Case& c : cases) {
        const std::string text = free_memory_text(c.bytes);
        KitWindow* w = free_memory_show(text);
        const Shot s = take_shot();
        expect_corners(s, c.col1, 3, c.col2, 5);
        EXPECT_NE(s.rows[4].find(text), std::string::npos) << text;
        popup_close(w);
    }
}

TEST_F(PopupTest, FreeMemoryShowsWhatTheSystemCanGiveUntilAKey) {
    push_keys({0, scan::F1 + 1}); // an extended key answers whole
    const Shot before = take_shot();
    show_free_memory();
    EXPECT_FALSE(kbd_hit());
    EXPECT_EQ(take_shot().rows, before.rows);

    show_free_memory(); // no key queued: the picture is taken while it waits
    const Shot& s = last_shot();
    std::smatch m;
    const std::string row = s.rows[4];
    ASSERT_TRUE(std::regex_search(row, m, std::regex("([0-9]+) bytes of free RAM"))) << row;
    EXPECT_GT(std::stoull(m[1].str()), 0ull);
}

// ---- program information ------------------------------------------------------------

TEST_F(PopupTest, ProgramInfoHas22CentredLinesUnderItsTitle) {
    const auto& lines = info_lines();
    ASSERT_EQ(lines.size(), 22u);
    push_keys({0, scan::F1});
    show_info();
    EXPECT_FALSE(kbd_hit()); // both codes of the extended key were taken
    EXPECT_TRUE(shots().empty());

    show_info();
    const Shot& s = last_shot();
    expect_corners(s, 0, 0, 79, 24);
    EXPECT_NE(s.rows[0].find("< Quorrel --- Program Info >"), std::string::npos);
    for (size_t i = 0; i < lines.size(); ++i) {
        ASSERT_LE(lines[i].size(), 78u);
        const int row = static_cast<int>(i) + 1;
        EXPECT_EQ(s.span(centred_col(1, 78, lines[i]), row, static_cast<int>(lines[i].size())), lines[i]);
    }
    EXPECT_EQ(s.attr(40, 12), attr_of(g_colors.helpfg, g_colors.helpbg));
    // The program, its version, how to reach the project and the simulator.
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    for (const char* what : {"Quorrel", "Version 1.00", "issue tracker", "kamsim", "COM1 sim"})
        EXPECT_NE(all.find(what), std::string::npos) << what;
}

// ---- too many windows ---------------------------------------------------------------

TEST_F(PopupTest, TooManyWindowsFillsThreeRowsForFiveSeconds) {
    too_many_windows();
    ASSERT_EQ(shots().size(), 1u);
    const Shot& s = shots()[0];
    expect_corners(s, 20, 7, 60, 11);
    EXPECT_EQ(s.span(21, 8, 39), "     SORRY, BUT I CAN'T OPEN           ");
    EXPECT_EQ(s.span(21, 9, 39), "   THIS WINDOW FOR YOU....YOU HAVE     ");
    EXPECT_EQ(s.span(21, 10, 39), "   TOO MANY WINDOWS OPEN ALREADY!!!    ");
    EXPECT_EQ(kbd_starved_count(), 0); // no key needed
}

// The notice does not hold the program: it returns at once, and the notice stays up
// while time goes by, its 90 ticks of 18.2 a second (4945 ms), and goes at the first
// look after them.
TEST_F(PopupTest, TooManyWindowsStaysNinetyTicksWithoutHoldingTheProgram) {
    constexpr int STEP_MS = 50;
    constexpr uint64_t NINETY_TICKS_MS = 90 * 10000 / 182;
    static int idle_runs;
    idle_runs = 0;
    kit_set_fast_waits(false);
    kit_set_idle([] { ++idle_runs; });
    const uint64_t start = monotonic_ms();
    too_many_windows();
    kit_set_fast_waits(true);
    EXPECT_EQ(idle_runs, 0) << "it waited";
    uint64_t gone_after = 0;
    for (int step = 0; step < 200; ++step) {
        if (screen_row_text(10).find("TOO MANY WINDOWS OPEN ALREADY!!!") == std::string::npos) {
            gone_after = monotonic_ms() - start;
            break;
        }
        clock_skip_ms(STEP_MS);
        kit_notice_tick();
    }
    EXPECT_GE(gone_after, NINETY_TICKS_MS);
    EXPECT_LT(gone_after, NINETY_TICKS_MS + STEP_MS + 5) << "it stayed on after its time";
    EXPECT_FALSE(kit_notice_up());
}

// ---- drop connects ------------------------------------------------------------------

TEST_F(PopupTest, DropConnectsWarnsWithThreeBeeps) {
    EXPECT_EQ(confirm_drop_connects(), 0); // ESC: keep host mode
    EXPECT_EQ(beeps(), 3);
    const Shot& s = last_shot();
    expect_corners(s, 20, 7, 60, 11);
    EXPECT_EQ(s.span(21, 8, 33), "     WARNING:  CONNECTS ACTIVE!!!");
    EXPECT_EQ(s.span(21, 9, 37), "   This will drop those connects.....");
    EXPECT_EQ(s.span(21, 10, 38), "  Do you REALLY want to do this? [y/N]");
}

TEST_F(PopupTest, DropConnectsOnlyYesGoesOn) {
    struct Case {
        std::vector<int> keys;
        int result;
    };
    const Case cases[] = {
        {{'y'}, 1}, {{'Y'}, 1}, {{'n'}, 0}, {{'\r'}, 0}, {{27}, 0}, {{'x'}, 0}, {{0, scan::F1}, 0},
    };
    for (const Case& c : cases) {
        for (int k : c.keys) kbd_push(k);
        EXPECT_EQ(confirm_drop_connects(), c.result) << c.keys[0];
        EXPECT_FALSE(kbd_hit());
    }
}

// ---- exit question ------------------------------------------------------------------

struct ExitLayout {
    const char* name;
    bool host, endhost, connects;
    const char* rows[3];
    bool beeps;
};

class ExitLayoutTest : public DialogTest, public ::testing::WithParamInterface<ExitLayout> {};

TEST_P(ExitLayoutTest, ShowsItsRowsCentred) {
    const ExitLayout& c = GetParam();
    if (c.host) {
        enter_host();
        if (c.connects) {
            int n = open_stream_window('1', 'B');
            ASSERT_GT(n, 1);
            set_connected(n, true);
        }
    }
    g_config.endhost = c.endhost;

    EXPECT_EQ(confirm_exit(), 1); // the wait reads ESC, which abandons the question
    EXPECT_EQ(beeps(), c.beeps ? 3 : 0);
    const Shot& s = last_shot();
    expect_corners(s, 18, 7, 62, 12);
    for (int r = 0; r < 4; ++r) {
        const std::string want = r < 3 ? c.rows[r] : "";
        const std::string row = s.span(19, 8 + r, 43);
        if (want.empty()) {
            EXPECT_EQ(row, std::string(43, ' ')) << "row " << r;
        } else {
            EXPECT_EQ(s.span(centred_col(19, 43, want), 8 + r, static_cast<int>(want.size())), want)
                << "row " << r;
        }
    }
    EXPECT_EQ(g_config.endhost, c.endhost);
}

const char* Q = "Do you REALLY want to do exit now? [Y/n]";
const char* H = "(Press 'h' to exit & leave KAM in HOST)";
const ExitLayout EXIT_LAYOUTS[] = {
    {"Normal", false, false, false, {"", Q, ""}, false},
    {"NormalEndhost", false, true, false, {"", Q, ""}, false},
    {"Host", true, false, false, {"", Q, H}, false},
    {"HostEndhost", true, true, false, {"", Q, ""}, false},
    {"HostConnects", true, false, true, {Q, H, "You have connects active:  I'd use 'h'"}, true},
    {"HostConnectsEndhost", true, true, true, {Q, "", "You have connects active...."}, true},
};
INSTANTIATE_TEST_SUITE_P(Layouts, ExitLayoutTest, ::testing::ValuesIn(EXIT_LAYOUTS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PopupTest, ConnectsCountFromTheMonitorWindowUp) {
    enter_host();
    // Window 0's connected flag is not a stream's connect.
    set_connected(CMDWIN, true);
    bool beeps = true;
    auto rows = exit_question_rows(beeps);
    EXPECT_FALSE(beeps);
    EXPECT_EQ(rows[1], Q);
}

struct ExitKey {
    const char* name;
    bool host;
    std::vector<int> keys;
    int result;
    bool endhost_after;
};

class ExitKeyTest : public DialogTest, public ::testing::WithParamInterface<ExitKey> {};

TEST_P(ExitKeyTest, Answers) {
    const ExitKey& c = GetParam();
    if (c.host) enter_host();
    for (int k : c.keys) kbd_push(k);
    EXPECT_EQ(confirm_exit(), c.result);
    EXPECT_EQ(g_config.endhost, c.endhost_after);
    EXPECT_FALSE(kbd_hit());
}

const ExitKey EXIT_KEYS[] = {
    {"NormalN", false, {'n'}, 1, false},
    {"NormalUpperN", false, {'N'}, 1, false},
    {"NormalY", false, {'y'}, 0, false},
    {"NormalEnter", false, {'\r'}, 0, false},
    {"NormalH", false, {'h'}, 0, false},
    {"HostN", true, {'n'}, 1, false},
    {"HostH", true, {'h'}, 0, true},
    {"HostUpperH", true, {'H'}, 0, true},
    {"HostEnter", true, {'\r'}, 0, false},
    {"HostExtendedKey", true, {0, scan::F1}, 0, false},
    // ESC abandons the question: the program goes on, the KAM stays as it is.
    {"NormalEsc", false, {27}, 1, false},
    {"HostEsc", true, {27}, 1, false},
};
INSTANTIATE_TEST_SUITE_P(Keys, ExitKeyTest, ::testing::ValuesIn(EXIT_KEYS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PopupTest, QuestionsLeaveTheScreenAsItWas) {
    enter_host();
    win_puts(CMDWIN, "some text in the command window");
    const Shot before = take_shot();
    kbd_push('n');
    confirm_exit();
    kbd_push('n');
    confirm_drop_connects();
    EXPECT_EQ(take_shot().rows, before.rows);
    EXPECT_EQ(take_shot().attrs, before.attrs);
}

} // namespace
