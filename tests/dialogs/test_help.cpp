// The two help pages: their rows, the CP437 line drawing, and the keys that turn them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "dialog_fixture.h"
#include "dialogs/dialogs.h"

using namespace dialogtest;

namespace {

constexpr char DH = '\xCD', SH = '\xC4', SV = '\xB3';

class HelpTest : public DialogTest {};

TEST_F(HelpTest, EveryRowIsFullWidth) {
    for (int page = 0; page < 2; ++page) {
        const HelpPage& p = help_page(page);
        ASSERT_EQ(p.rows.size(), 19u) << page;
        for (size_t i = 0; i < p.rows.size(); ++i) EXPECT_EQ(p.rows[i].size(), 78u) << page << ":" << i;
    }
}

TEST_F(HelpTest, GeneralPageRows) {
    const HelpPage& p = help_page(0);
    EXPECT_EQ(p.title, "< Quorrel --- Main Command Listing >");
    EXPECT_EQ(p.hint, "Press PgUp/PgDn for commands specific to HOST MODE");
    struct Row {
        int n;
        const char* text;
    };
    const Row rows[] = {
        {0, "       These commands are available in both NORMAL MODE and HOST MODE"},
        {1, ""},
        {2, " ALT-B      Send 'brag' file"},
        {7, " ALT-H      Enter/exit HOST MODE    <<<--------------- Host Mode Toggle"},
        {11, " ALT-M      Show free memory available to Quorrel"},
        {16, " F1         This help screen"},
        {17, " UP-ARROW   Scrollback"},
    };
    for (const Row& r : rows) {
        std::string want = r.text;
        want.resize(78, ' ');
        EXPECT_EQ(p.rows[static_cast<size_t>(r.n)], want) << r.n;
    }
    EXPECT_EQ(p.rows[18], std::string(78, DH));
}

TEST_F(HelpTest, HostPageTableAndLineDrawing) {
    const HelpPage& p = help_page(1);
    EXPECT_EQ(p.title, "< Quorrel --- HOST MODE Command Listing >");
    EXPECT_EQ(p.hint, "Press PgUp for general commands");
    const auto& r = p.rows;
    // Row 0 runs across the whole width, with no divider.
    EXPECT_EQ(r[0].substr(0, 54), "                        COMMANDS SPECIFIC TO HOST MODE");
    EXPECT_EQ(r[0].find(SV), std::string::npos);
    // The rules and their junctions at column 44.
    EXPECT_EQ(r[1], std::string(44, SH) + '\xC2' + std::string(33, SH));
    EXPECT_EQ(r[7], std::string(44, SH) + '\xC5' + std::string(33, SH));
    EXPECT_EQ(r[12], std::string(44, SH) + '\xC5' + std::string(33, SH));
    EXPECT_EQ(r[18], std::string(44, DH) + '\xCF' + std::string(33, DH));
    // Every table row has the divider at column 44 and its right text from column 45.
    for (int i : {2, 3, 4, 5, 6, 8, 9, 10, 11, 13, 14, 15, 16, 17}) EXPECT_EQ(r[static_cast<size_t>(i)][44], SV) << i;
    struct Cell {
        int row;
        const char* left;
        const char* right;
    };
    const Cell cells[] = {
        {2, " COMMANDS AFFECTING CURRENT WINDOW", " WINDOW SELECTION COMMANDS"},
        {6, "    ALT-Z Change window's connect info", ""},
        {8, " COMMANDS AFFECTING AMTOR XMITECHO WINDOW", " OTHER COMMANDS"},
        {10, "    ALT-2 Toggle display of XMITECHO window", "    ALT-S HF non-packet commands"},
        {15, "    ALT-- Toggle display of priority window", "  they would in normal command"},
        {16, "    ALT-0 DELETE priority window", "  mode on the TNC."},
        {17, "", ""},
    };
    for (const Cell& c : cells) {
        std::string left = c.left, right = c.right;
        left.resize(44, ' ');
        right.resize(33, ' ');
        EXPECT_EQ(r[static_cast<size_t>(c.row)], left + SV + right) << c.row;
    }
}

TEST_F(HelpTest, PageOnScreen) {
    show_help(); // no key queued: the picture shows page 1, then ESC closes it
    const Shot& s = last_shot();
    const HelpPage& p = help_page(0);
    EXPECT_NE(s.rows[0].find(p.title), std::string::npos);
    for (size_t i = 0; i < p.rows.size(); ++i)
        EXPECT_EQ(s.span(1, static_cast<int>(i) + 1, 78), p.rows[i]) << i;
    EXPECT_EQ(s.span(centred_col(1, 78, p.hint), 20, static_cast<int>(p.hint.size())), p.hint);
    EXPECT_EQ(s.span(1, 21, 78), std::string(78, DH));
    EXPECT_EQ(s.span(1, 22, 78), std::string(78, ' '));
    EXPECT_EQ(s.attr(10, 10), attr_of(g_colors.helpfg, g_colors.helpbg));
    EXPECT_EQ(s.attr(0, 0), attr_of(g_colors.helpfg, g_colors.helpbg));
}

struct TurnCase {
    const char* name;
    std::vector<int> scans;
    int page_seen;
};

class HelpTurnTest : public DialogTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(HelpTurnTest, KeysTurnThePages) {
    const TurnCase& c = GetParam();
    for (int sc : c.scans) kbd_push_ext(sc);
    show_help();
    ASSERT_EQ(shots().size(), 1u); // every key turned a page; the last wait is pictured
    const Shot& s = shots()[0];
    const HelpPage& p = help_page(c.page_seen);
    EXPECT_NE(s.rows[0].find(p.title), std::string::npos) << s.rows[0];
    EXPECT_EQ(s.span(1, 1, 78), p.rows[0]);
    EXPECT_EQ(s.span(centred_col(1, 78, p.hint), 20, static_cast<int>(p.hint.size())), p.hint);
}

const TurnCase TURNS[] = {
    {"None", {}, 0},
    {"PgDn", {scan::PGDN}, 1},
    {"PgDnPgDn", {scan::PGDN, scan::PGDN}, 0},
    {"PgUp", {scan::PGUP}, 1},
    {"Down", {scan::DOWN}, 1},
    {"UpUp", {scan::UP, scan::UP}, 0},
    {"End", {scan::END}, 1},
    {"EndEnd", {scan::END, scan::END}, 1},
    {"EndHome", {scan::END, scan::HOME}, 0},
    {"Home", {scan::HOME}, 0},
};
INSTANTIATE_TEST_SUITE_P(Turns, HelpTurnTest, ::testing::ValuesIn(TURNS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HelpTest, OtherKeysClose) {
    const Shot before = take_shot();
    struct Case {
        std::vector<int> codes;
    };
    const Case cases[] = {{{'q'}}, {{'\r'}}, {{27}}, {{0, scan::F1 + 1}}, {{0, scan::LEFT}},
                          {{0, scan::PGDN, 'x'}}};
    for (const Case& c : cases) {
        for (int k : c.codes) kbd_push(k);
        show_help();
        EXPECT_TRUE(shots().empty()) << c.codes[0];
        EXPECT_FALSE(kbd_hit()) << c.codes[0];
        EXPECT_EQ(take_shot().rows, before.rows);
    }
}

} // namespace
