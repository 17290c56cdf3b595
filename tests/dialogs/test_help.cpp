// The two help pages: their rows, the CP437 line drawing, and the keys that turn them.
#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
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

// Both pages, row by row, as the listing reads: a text across the whole width, a table
// row (its left text in 44 columns, the divider, its right text in 33), or a rule.
enum class Kind { text, cells, rule };
struct HelpRow {
    int page, row;
    Kind kind;
    const char* left;  // text, or left cell
    const char* right; // right cell
    char line = 0, junction = 0; // a rule's lines and the junction at column 44
};

HelpRow text(int page, int row, const char* t) { return {page, row, Kind::text, t, ""}; }
HelpRow cells(int row, const char* l, const char* r) { return {1, row, Kind::cells, l, r}; }
HelpRow rule(int page, int row, char line, char junction) { return {page, row, Kind::rule, "", "", line, junction}; }

const HelpRow HELP_ROWS[] = {
    text(0, 0, "       These commands are available in both NORMAL MODE and HOST MODE"),
    text(0, 1, ""),
    text(0, 2, " ALT-B      Send 'brag' file"),
    text(0, 3, " ALT-C      Clear current window"),
    text(0, 4, " ALT-E      Toggle local echo for current mode"),
    text(0, 5, " ALT-F      Send macro (command) file to KAM"),
    text(0, 6, " ALT-G      Log QSO to file"),
    text(0, 7, " ALT-H      Enter/exit HOST MODE    <<<--------------- Host Mode Toggle"),
    text(0, 8, " ALT-I      Program information for Quorrel"),
    text(0, 9, " ALT-K      Change function key definitions"),
    text(0, 10, " ALT-L      Toggle logging of current window to file"),
    text(0, 11, " ALT-M      Show free memory available to Quorrel"),
    text(0, 12, " ALT-P      Change communications port setup"),
    text(0, 13, " ALT-R      Run external DOS command"),
    text(0, 14, " ALT-X      End program"),
    text(0, 15, " ALT-Y      Set time on KAM"),
    text(0, 16, " F1         This help screen"),
    text(0, 17, " UP-ARROW   Scrollback"),
    rule(0, 18, DH, DH),
    text(1, 0, "                        COMMANDS SPECIFIC TO HOST MODE"),
    rule(1, 1, SH, '\xC2'),
    cells(2, " COMMANDS AFFECTING CURRENT WINDOW", " WINDOW SELECTION COMMANDS"),
    cells(3, "    ALT-D Delete window for window", "    HOME Command window"),
    cells(4, "    ALT-N Change stream for window", "    PgDn Next window"),
    cells(5, "    ALT-T Change PACLEN for window", "    PgUp Previous window"),
    cells(6, "    ALT-Z Change window's connect info", ""),
    rule(1, 7, SH, '\xC5'),
    cells(8, " COMMANDS AFFECTING AMTOR XMITECHO WINDOW", " OTHER COMMANDS"),
    cells(9, "    ALT-1 Activate XMITECHO window", "    ALT-A Protocol analyzer"),
    cells(10, "    ALT-2 Toggle display of XMITECHO window", "    ALT-S HF non-packet commands"),
    cells(11, "    ALT-3 Delete XMITECHO window", "    ALT-W Add new stream window"),
    rule(1, 12, SH, '\xC5'),
    cells(13, " COMMANDS AFFECTING PRIORITY WINDOW", "  In addition, under COMMAND"),
    cells(14, "    ALT-= Set to monitor current window", "  WINDOW, |n and ~n work as"),
    cells(15, "    ALT-- Toggle display of priority window", "  they would in normal command"),
    cells(16, "    ALT-0 DELETE priority window", "  mode on the TNC."),
    cells(17, "", ""),
    rule(1, 18, DH, '\xCF'),
};

std::string padded_to(const char* t, size_t width) {
    std::string s = t;
    s.resize(width, ' ');
    return s;
}

std::string expected_row(const HelpRow& r) {
    switch (r.kind) {
    case Kind::text: return padded_to(r.left, 78);
    case Kind::cells: return padded_to(r.left, 44) + SV + padded_to(r.right, 33);
    case Kind::rule: return std::string(44, r.line) + r.junction + std::string(33, r.line);
    }
    return {};
}

TEST_F(HelpTest, BothPagesRowByRow) {
    ASSERT_EQ(std::size(HELP_ROWS), 38u);
    for (const HelpRow& r : HELP_ROWS)
        EXPECT_EQ(help_page(r.page).rows.at(static_cast<size_t>(r.row)), expected_row(r))
            << "page " << r.page + 1 << " row " << r.row;
    EXPECT_EQ(help_page(0).title, "< Quorrel --- Main Command Listing >");
    EXPECT_EQ(help_page(0).hint, "Press PgUp/PgDn for commands specific to HOST MODE");
    EXPECT_EQ(help_page(1).title, "< Quorrel --- HOST MODE Command Listing >");
    EXPECT_EQ(help_page(1).hint, "Press PgUp for general commands");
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

// A case by its name, not as a dump of its bytes.
void PrintTo(const TurnCase& c, std::ostream* os) { *os << c.name << " (page " << c.page_seen + 1 << ")"; }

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

namespace {

TEST_F(HelpTest, EditingPageFromRightArrow) {
    const HelpPage& p = help_page(2);
    ASSERT_EQ(p.rows.size(), 19u);
    for (const std::string& r : p.rows) EXPECT_EQ(r.size(), 78u) << r;
    // Every editing key of the input line is on it, the function keys, and what goes to
    // the KAM.
    const char* keys[] = {"LEFT, RIGHT", "CTRL-LEFT, CTRL-RIGHT", "CTRL-A", "CTRL-E, END", "BACKSPACE, DEL",
                          "CTRL-U, CTRL-K", "CTRL-W", "CTRL-P, CTRL-N", "CTRL-C goes to the KAM at once",
                          "F2-F10, SHIFT-F1-F10, CTRL-F1-F10, ALT-F1-F10  Send a function key's text"};
    for (const char* k : keys) {
        bool found = false;
        for (const std::string& r : p.rows) found = found || r.find(k) != std::string::npos;
        EXPECT_TRUE(found) << k;
    }

    kbd_push_ext(scan::RIGHT);
    show_help();
    ASSERT_EQ(shots().size(), 1u);
    const Shot& s = shots()[0];
    EXPECT_NE(s.rows[0].find(p.title), std::string::npos) << s.rows[0];
    EXPECT_EQ(s.span(1, 1, 78), p.rows[0]);
    EXPECT_EQ(s.span(1, 23, 78), std::string(78, ' ')); // no pointer to itself
}

TEST_F(HelpTest, CommandListingsPointToTheEditingPage) {
    for (int scans : {0, 1}) {
        if (scans) kbd_push_ext(scan::PGDN);
        show_help();
        const Shot& s = shots().back();
        EXPECT_NE(s.rows[23].find("Press RIGHT-ARROW for the keys that edit the input line"), std::string::npos);
    }
    // From the editing page PgUp goes back to the first listing.
    shots().clear();
    kbd_push_ext(scan::RIGHT);
    kbd_push_ext(scan::PGUP);
    show_help();
    ASSERT_EQ(shots().size(), 1u);
    EXPECT_NE(shots()[0].rows[0].find(help_page(0).title), std::string::npos);
}

} // namespace
