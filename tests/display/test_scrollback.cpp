// The scrollback buffer: what a window keeps of its text at different CAPBUFF values
// (checked against a plain model of the buffer that moves every line), the line rules
// of the output routines, memory that follows the text kept, the viewer's keys on the
// headless screen, searching the buffer and saving it to a file.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "display/scrollback.h"
#include "host/host_fixture.h"
#include "platform/dos/clock.h"
#include "platform/dos/textfile.h"

using namespace hosttest;

namespace {

// The buffer as a plain array of lines that moves every line when full: the behaviour
// the ring must match.
struct ModelBuffer {
    std::vector<std::string> lines;
    int fill = 0;
    explicit ModelBuffer(int cap) : lines(static_cast<size_t>(cap)) {}
    void add(uint8_t c) {
        std::string& cur = lines[static_cast<size_t>(fill)];
        if (c == 0x0D || cur.size() == 80) {
            if (cur.empty()) cur = " ";
            if (fill >= static_cast<int>(lines.size()) - 1) {
                lines.erase(lines.begin());
                lines.emplace_back();
            } else {
                ++fill;
            }
            lines[static_cast<size_t>(fill)].clear();
            if (c == 0x0D || c == 0x0A) return;
        } else if (c == 0x0A) {
            return;
        }
        if (c != 0) lines[static_cast<size_t>(fill)] += static_cast<char>(c);
    }
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string numbered(const char* fmt, int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, fmt, i);
    return buf;
}

class ScrollbackTest : public HostTest {
protected:
    std::vector<std::string> screens; // the screen each time the keys ran out
    std::string path;

    void TearDown() override {
        kit_set_idle(nullptr);
        HostTest::TearDown();
        clock_clear_fixed();
        if (!path.empty()) std::remove(path.c_str());
    }
    // Window 0 gets a new buffer of capbuff lines.
    void with_capbuff(int capbuff) {
        g_config.capbuff = static_cast<uint16_t>(capbuff);
        sb_create(CMDWIN);
    }
    void received(const std::string& s) {
        for (char ch : s) win_putc(CMDWIN, static_cast<uint8_t>(ch));
    }
    // Lines "line 0" to "line count-1" received, each ended by CR, then the unfinished
    // line "line count" when tail is set.
    void lines(int count, bool tail = true) {
        for (int i = 0; i < count; ++i) received(numbered("line %d\r", i));
        if (tail) received(numbered("line %d", count));
    }
    std::vector<std::string> stored(int n = CMDWIN) {
        std::vector<std::string> out;
        for (int i = 0; i <= sb_fill_index(n); ++i) out.emplace_back(sb_line(n, i));
        return out;
    }
    // Run the viewer on window 0 with keys queued; the screen is kept when they run out
    // (just before the ESC that the headless keyboard then gives).
    int view_with(const std::vector<int>& keys) {
        for (int k : keys) kbd_push(k);
        screens.clear();
        static ScrollbackTest* self;
        self = this;
        kit_set_idle([] { self->screens.push_back(screen_text()); });
        int r = view_scrollback(CMDWIN);
        kit_set_idle(nullptr);
        return r;
    }
    // Row r of the screen the viewer showed last, trailing blanks removed.
    std::string view_row(int r) const {
        if (screens.empty()) return "<no screen>";
        std::istringstream in(screens.back());
        std::string line;
        for (int i = 0; i <= r; ++i) std::getline(in, line);
        line.erase(line.find_last_not_of(' ') + 1);
        return line;
    }
    void temp_path() {
        char name[] = "/tmp/quorrel_sb_XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        std::remove(name); // the save creates it
        path = name; // of mixed case, kept by the name field
    }
};

constexpr int EXT = 0;

// ---- what the buffer keeps ----

struct CapCase {
    const char* name;
    int capbuff;
    int lines;          // finished lines received ("line 0" ...), then nothing
    bool exists;
    int fill;
    const char* first;  // line 0
    const char* before_last; // the last finished line (fill - 1), when fill > 0
};
void PrintTo(const CapCase& c, std::ostream* os) { *os << c.name; }

class Capacity : public ScrollbackTest, public ::testing::WithParamInterface<CapCase> {};

TEST_P(Capacity, KeepsTheLastLines) {
    const CapCase& c = GetParam();
    with_capbuff(c.capbuff);
    lines(c.lines, false);
    ASSERT_EQ(sb_exists(CMDWIN), c.exists);
    if (!c.exists) return;
    EXPECT_EQ(sb_fill_index(CMDWIN), c.fill);
    EXPECT_STREQ(sb_line(CMDWIN, 0), c.first);
    if (c.fill > 0) {
        EXPECT_STREQ(sb_line(CMDWIN, c.fill - 1), c.before_last);
    }
    EXPECT_STREQ(sb_line(CMDWIN, c.fill), ""); // the unfinished line, empty after CR
}

INSTANTIATE_TEST_SUITE_P(
    Capbuff, Capacity,
    ::testing::Values(CapCase{"Zero", 0, 5, false, 0, "", ""},
                      CapCase{"One", 1, 5, true, 0, "", ""},
                      CapCase{"Hundred", 100, 250, true, 99, "line 151", "line 249"},
                      CapCase{"Thousand", 1000, 250, true, 250, "line 0", "line 249"},
                      CapCase{"Largest", 65535, 250, true, 250, "line 0", "line 249"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScrollbackTest, CapbuffOneHoldsOnlyTheUnfinishedLine) {
    with_capbuff(1);
    received("first\rsecond");
    EXPECT_EQ(stored(), std::vector<std::string>{"second"});
    received("\r");
    EXPECT_EQ(stored(), std::vector<std::string>{""});
}

// The ring against the model, across many turns, with long, empty and odd lines.
class RingMatchesModel : public ScrollbackTest, public ::testing::WithParamInterface<int> {};

TEST_P(RingMatchesModel, AfterEveryLine) {
    const int cap = GetParam();
    with_capbuff(cap);
    ModelBuffer model(cap);
    uint32_t seed = 12345;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int len = static_cast<int>((seed >> 16) % 170); // some lines past 80
        std::string text;
        for (int k = 0; k < len; ++k) text += static_cast<char>('a' + (k + i) % 26);
        if (i % 7 == 0) text.clear();      // empty lines
        if (i % 11 == 0) text += "\n\0x";  // LF and NUL inside a line
        text += '\r';
        for (char ch : text) {
            sb_add_char(CMDWIN, static_cast<uint8_t>(ch));
            model.add(static_cast<uint8_t>(ch));
        }
        ASSERT_EQ(sb_fill_index(CMDWIN), model.fill) << "after line " << i;
        if (i % 97 == 0 || i > 2990) {
            std::vector<std::string> want(model.lines.begin(), model.lines.begin() + model.fill + 1);
            ASSERT_EQ(stored(), want) << "after line " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Capbuff, RingMatchesModel, ::testing::Values(1, 2, 63, 64, 65, 100, 1000),
                         [](const auto& info) { return "Cap" + std::to_string(info.param); });

struct LineRuleCase {
    const char* name;
    bool echo;          // the text is a local-echo line, else received characters
    std::string text;
    std::vector<std::string> want;
};
void PrintTo(const LineRuleCase& c, std::ostream* os) { *os << c.name; }

class LineRules : public ScrollbackTest, public ::testing::WithParamInterface<LineRuleCase> {};

TEST_P(LineRules, Stored) {
    const LineRuleCase& c = GetParam();
    g_config.normalecho = 1;
    if (c.echo)
        local_echo(c.text);
    else
        received(c.text);
    EXPECT_EQ(stored(), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineRules,
    ::testing::Values(
        // local_echo has no wrap at 79: the line is cut at 80.
        LineRuleCase{"EchoedLineOf85", true, std::string(80, 'x') + "yyyyy", {std::string(80, 'x'), "yyyyy", ""}},
        LineRuleCase{"CrCrIsOneBlank", false, "a\r\rb", {"a", " ", "b"}},
        LineRuleCase{"LfIsNeverStored", false, "a\r\nb\n\r\n\rc", {"a", "b", " ", "c"}},
        LineRuleCase{"NulAddsNothing", false, std::string("a\0b", 3), {"ab"}},
        // win_putc wraps at column 79 and cuts the stored line there too.
        LineRuleCase{"ReceivedWrapAt79", false, std::string(100, 'r'), {std::string(79, 'r'), std::string(21, 'r')}},
        LineRuleCase{"PercentKept", false, "100% %s %d\r", {"100% %s %d", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScrollbackTest, ClearingTheWindowKeepsTheBuffer) {
    lines(3);
    clear_current_window();
    EXPECT_EQ(stored().size(), 4u);
}

TEST_F(ScrollbackTest, AnalyzerWindowHasNone) {
    enter_host();
    g_link.analyzer_win = 2;
    g_wt.highest = 2;
    ASSERT_EQ(open_window(2), 0);
    EXPECT_FALSE(sb_exists(2));
    EXPECT_TRUE(sb_exists(MONWIN));
}

TEST_F(ScrollbackTest, ReleasedWithItsWindow) {
    enter_host();
    const int n = open_stream_window('1', 'B');
    ASSERT_TRUE(sb_exists(n));
    select_window(n);
    ASSERT_EQ(delete_window(), 0);
    EXPECT_FALSE(sb_exists(n));
    ASSERT_EQ(endhostmode(), 0);
    EXPECT_FALSE(sb_exists(MONWIN));
    EXPECT_TRUE(sb_exists(CMDWIN)); // the command window keeps its buffer for the run
}

// Memory follows the text kept: an empty buffer holds one block whatever CAPBUFF is,
// and a buffer grows a block at a time as lines arrive.
TEST_F(ScrollbackTest, StorageFollowsTheText) {
    for (int cap : {100, 65535}) {
        with_capbuff(cap);
        EXPECT_EQ(g_sb.buf[CMDWIN].blocks.size(), 1u) << cap;
    }
    lines(SB_BLOCK_LINES * 3, false);
    EXPECT_EQ(g_sb.buf[CMDWIN].blocks.size(), 4u);
    with_capbuff(100);
    lines(1000, false);
    EXPECT_EQ(g_sb.buf[CMDWIN].blocks.size(), 2u); // 100 lines need two blocks, no more
}

// ---- the viewer ----

TEST_F(ScrollbackTest, NoBufferBeeps) {
    with_capbuff(0);
    EXPECT_EQ(view_with({}), 0);
    EXPECT_EQ(beeps(), 1);
    EXPECT_TRUE(screens.empty()); // no viewer opened
}

TEST_F(ScrollbackTest, ViewerBarAndFirstPageMatchTheWindow) {
    lines(4); // lines 0-3 and "line 4" on rows 0-4 of the window
    view_with({});
    EXPECT_EQ(view_row(20), std::string(10, ' ') + " SCROLLBACK...press ESC to exit (S to Save) / ? n N search");
    for (int r = 0; r <= 4; ++r) EXPECT_EQ(view_row(r), numbered("line %d", r));
    EXPECT_EQ(view_row(5), "");
    for (int col : {0, 79}) EXPECT_EQ(screen_attr(col, 0), attr_of(g_colors.mainfg, g_colors.mainbg));
}

TEST_F(ScrollbackTest, ViewerColoursAndClose) {
    lines(2);
    kbd_push(EXT);
    kbd_push(scan::UP);
    screens.clear();
    static std::vector<uint8_t> attrs;
    attrs.clear();
    kit_set_idle([] {
        attrs.push_back(screen_attr(0, 0));
        attrs.push_back(screen_attr(40, 20));
    });
    EXPECT_EQ(view_scrollback(CMDWIN), 0);
    kit_set_idle(nullptr);
    ASSERT_GE(attrs.size(), 2u);
    EXPECT_EQ(attrs[0], attr_of(g_colors.sbfg, g_colors.sbbg));
    EXPECT_EQ(attrs[1], attr_of(g_colors.statfg, g_colors.statbg));
    // After ESC the window and its mode label are back.
    EXPECT_EQ(row_of(CMDWIN, 0), "line 0");
    EXPECT_NE(screen_row_text(20).find("NORMAL MODE"), std::string::npos);
}

TEST_F(ScrollbackTest, AfterClearOnlyTheUnfinishedLine) {
    lines(30);
    clear_current_window();
    view_with({});
    EXPECT_EQ(view_row(0), "line 30");
    EXPECT_EQ(view_row(1), "");
}

struct ViewCase {
    const char* name;
    int lines;               // finished lines before the unfinished last one (L)
    std::vector<int> keys;   // extended keys are 0 and the scan code
    std::vector<std::pair<int, std::string>> rows; // rows of the view at the end
    int beeps;
};
void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

class ViewerKeys : public ScrollbackTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(ViewerKeys, ShowTheLines) {
    const ViewCase& c = GetParam();
    lines(c.lines);
    ASSERT_EQ(view_with(c.keys), 0);
    for (const auto& [row, text] : c.rows) EXPECT_EQ(view_row(row), text) << "row " << row;
    EXPECT_EQ(beeps(), c.beeps);
}

const std::string TOP = "*** TOP OF BUFFER ***";
std::vector<int> repeat(int scan_code, int times) {
    std::vector<int> keys;
    for (int i = 0; i < times; ++i) {
        keys.push_back(EXT);
        keys.push_back(scan_code);
    }
    return keys;
}
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ViewerKeys,
    ::testing::Values(
        // 30 lines: the first page is lines 10-29; nine UP-ARROWs bring line 1 to the top.
        ViewCase{"ThirtyFirstPage", 29, {}, {{0, "line 10"}, {19, "line 29"}}, 0},
        ViewCase{"ThirtyUpToLine1", 29, repeat(scan::UP, 9), {{0, "line 1"}, {19, "line 20"}}, 0},
        ViewCase{"ThirtyUpToLine0", 29, repeat(scan::UP, 10), {{0, "line 0"}, {19, "line 19"}}, 0},
        ViewCase{"ThirtyUpToMarker", 29, repeat(scan::UP, 11), {{0, TOP}, {1, "line 0"}, {19, "line 18"}}, 0},
        ViewCase{"ThirtyUpAtTopBeeps", 29, repeat(scan::UP, 12), {{0, TOP}, {19, "line 18"}}, 1},
        ViewCase{"DownAtBottomBeeps", 29, repeat(scan::DOWN, 1), {{0, "line 10"}, {19, "line 29"}}, 1},
        ViewCase{"UpThenDown", 29, repeat(scan::UP, 3) + repeat(scan::DOWN, 2), {{0, "line 9"}, {19, "line 28"}}, 0},
        ViewCase{"DownDropsTheMarker", 29, repeat(scan::UP, 11) + repeat(scan::DOWN, 1),
                 {{0, "line 0"}, {19, "line 19"}}, 0},
        // 60 lines: HOME, then PgDn.
        ViewCase{"SixtyHome", 59, repeat(scan::HOME, 1), {{0, TOP}, {1, "line 0"}, {19, "line 18"}}, 0},
        ViewCase{"SixtyHomePgDn", 59, repeat(scan::HOME, 1) + repeat(scan::PGDN, 1),
                 {{0, "line 19"}, {19, "line 38"}}, 0},
        ViewCase{"SixtyHomeTwicePgDn", 59, repeat(scan::HOME, 1) + repeat(scan::PGDN, 2),
                 {{0, "line 39"}, {19, "line 58"}}, 0},
        // From lines 39-58 one line follows: PgDn behaves as END.
        ViewCase{"SixtyPgDnAsEnd", 59, repeat(scan::HOME, 1) + repeat(scan::PGDN, 3),
                 {{0, "line 40"}, {19, "line 59"}}, 0},
        ViewCase{"HomeAtTopBeeps", 59, repeat(scan::HOME, 2), {{0, TOP}}, 1},
        ViewCase{"SixtyPgUp", 59, repeat(scan::PGUP, 1), {{0, "line 20"}, {19, "line 39"}}, 0},
        // The page above lines 20-39 would start at line 0: HOME instead.
        ViewCase{"SixtyPgUpAsHome", 59, repeat(scan::PGUP, 2), {{0, TOP}, {1, "line 0"}, {19, "line 18"}}, 0},
        ViewCase{"PgUpAtTopBeeps", 59, repeat(scan::PGUP, 3), {{0, TOP}}, 1},
        ViewCase{"SixtyEnd", 59, repeat(scan::HOME, 1) + repeat(scan::END, 1),
                 {{0, "line 40"}, {19, "line 59"}}, 0},
        ViewCase{"EndAtBottomBeeps", 59, repeat(scan::END, 1), {{0, "line 40"}}, 1},
        ViewCase{"PgDnAtBottomBeeps", 59, repeat(scan::PGDN, 1), {{0, "line 40"}}, 1},
        // With L = 10 every view shows line L: lines 0 to 10 on their own rows, and END
        // has nothing to do.
        ViewCase{"EndWithTenLines", 10, repeat(scan::END, 1),
                 {{0, "line 0"}, {10, "line 10"}, {11, ""}}, 1},
        // A page of 19 lines arrives as text does, leaving row 0 empty.
        ViewCase{"ShortPageLeavesRowZeroEmpty", 57, repeat(scan::HOME, 1) + repeat(scan::PGDN, 2),
                 {{0, ""}, {1, "line 39"}, {19, "line 57"}}, 0},
        ViewCase{"OrdinaryKeyBeeps", 29, {'x', '5'}, {{0, "line 10"}}, 2},
        ViewCase{"OtherExtendedKeyIgnored", 29, repeat(scan::F1 + 4, 1) + repeat(scan::LEFT, 1),
                 {{0, "line 10"}}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- searching ----

// A buffer of 2001 lines "line 0" .. "line 2000" (the last unfinished), with a callsign
// in some of them.
class SearchTest : public ScrollbackTest {
protected:
    static constexpr int LAST = 2000;
    std::vector<std::vector<uint8_t>> attr_rows; // row attributes each time the keys ran out
    void SetUp() override {
        ScrollbackTest::SetUp();
        with_capbuff(5000);
        for (int i = 0; i <= LAST; ++i) {
            std::string text = numbered("line %d", i);
            if (i == 3 || i == 500 || i == 1200 || i == 1998) text += " de K1abc k1ABC";
            received(text + (i < LAST ? "\r" : ""));
        }
    }
    // Keys as typed: the text's characters, Enter as CR, ESC as 27.
    static std::vector<int> typed(const std::string& text) {
        std::vector<int> keys;
        for (char c : text) keys.push_back(static_cast<uint8_t>(c));
        return keys;
    }
    int search_with(const std::vector<int>& keys, int watch_row) {
        static SearchTest* self;
        static int row;
        self = this;
        row = watch_row;
        attr_rows.clear();
        for (int k : keys) kbd_push(k);
        screens.clear();
        kit_set_idle([] {
            self->screens.push_back(screen_text());
            std::vector<uint8_t> a;
            for (int c = 0; c < SCREEN_COLS; ++c) a.push_back(screen_attr(c, row));
            self->attr_rows.push_back(a);
        });
        int r = view_scrollback(CMDWIN);
        kit_set_idle(nullptr);
        return r;
    }
    std::string bar() const {
        std::string b = view_row(20);
        return b.substr(b.find_first_not_of(' '));
    }
    static std::string bar_with(const std::string& note) {
        return "SCROLLBACK...press ESC to exit (S to Save) " + note;
    }
};

struct SearchCase {
    const char* name;
    std::string keys;
    int row;              // the row where the found line shows
    std::string row_text; // what it shows
    std::string note;     // the bar after the last key
    int beeps;
};
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class Searches : public SearchTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(Searches, BringTheLineIntoView) {
    const SearchCase& c = GetParam();
    ASSERT_EQ(search_with(typed(c.keys), c.row), 0);
    EXPECT_EQ(view_row(c.row), c.row_text);
    EXPECT_EQ(bar(), bar_with(c.note));
    EXPECT_EQ(beeps(), c.beeps);
}

const std::string K1 = " de K1abc k1ABC";

INSTANTIATE_TEST_SUITE_P(
    Cases, Searches,
    ::testing::Values(
        // From the first page (lines 1981-2000) toward older lines, case-blind: '?' starts
        // at the view's bottom line, so the line in view (1998) is found first, where it is.
        SearchCase{"OlderFromTheViewsBottom", "?k1AbC\r", 17, "line 1998" + K1, "line 1999 of 2001", 0},
        // n goes on from the line found; the line found sits on the middle row.
        SearchCase{"NextOlderCentred", "?k1abc\rn", 10, "line 1200" + K1, "line 1201 of 2001", 0},
        SearchCase{"NextOlder", "?k1abc\rnn", 10, "line 500" + K1, "line 501 of 2001", 0},
        // Near the top of the buffer the first page shows it, under the marker.
        SearchCase{"NearTheTop", "?k1abc\rnnn", 4, "line 3" + K1, "line 4 of 2001", 0},
        // Past line 0 the search goes on from the newest line.
        SearchCase{"Wrapped", "?k1abc\rnnnn", 17, "line 1998" + K1, "search wrapped: line 1999 of 2001", 0},
        // N goes the other way: from line 500 toward newer lines.
        SearchCase{"OtherWay", "?k1abc\rnnN", 10, "line 1200" + K1, "line 1201 of 2001", 0},
        // A new search starts at the view's edge, not past the line found: the found line
        // itself (1200, on row 10 of lines 1190-1209) and the lines around it come first.
        SearchCase{"NewSearchNewerFromTheTop", "?k1abc\rn/line 1200\r", 10, "line 1200" + K1, "line 1201 of 2001",
                   0},
        SearchCase{"NewSearchOlderFromTheBottom", "?k1abc\rn?line 1205\r", 10, "line 1205", "line 1206 of 2001", 0},
        // '/' starts at the view's top line, so a line in view is found first.
        SearchCase{"NewerFromTheView", "/K1ABC\r", 17, "line 1998" + K1, "line 1999 of 2001", 0},
        SearchCase{"NewerWraps", "/K1ABC\rn", 4, "line 3" + K1, "search wrapped: line 4 of 2001", 0},
        // An empty field repeats the last text in the new key's direction.
        SearchCase{"EmptyFieldRepeats", "?k1abc\rn/\r", 17, "line 1998" + K1, "line 1999 of 2001", 0},
        // An empty field before any search: told as n tells it.
        SearchCase{"EmptyFieldWithNothingToRepeat", "/\r", 19, "line 2000", "no search yet", 1},
        SearchCase{"EmptyFieldOlderWithNothingToRepeat", "?\r", 19, "line 2000", "no search yet", 1},
        // Absent: a beep, "not found", and the view stays where it was.
        SearchCase{"NotFound", "?W9XYZ\r", 19, "line 2000", "not found", 1},
        SearchCase{"NotFoundKeepsTheView", "?k1abc\rn/W9XYZ\r", 10, "line 1200" + K1, "not found", 1},
        // ESC abandons the field: nothing is searched.
        SearchCase{"EscAbandons", "?k1abc\x1b", 19, "line 2000", "/ ? n N search", 0},
        SearchCase{"NothingToRepeat", "n", 19, "line 2000", "no search yet", 1},
        // The text may sit anywhere in a line, a longer one is nowhere.
        SearchCase{"InsideALine", "?e 17\r", 10, "line 1799", "line 1800 of 2001", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SearchTest, FoundTextStandsOut) {
    ASSERT_EQ(search_with(typed("?K1ABC\rn"), 10), 0);
    ASSERT_FALSE(attr_rows.empty());
    const std::vector<uint8_t>& a = attr_rows.back();
    const uint8_t plain = attr_of(g_colors.sbfg, g_colors.sbbg);
    const uint8_t found = attr_of(g_colors.sbbg, g_colors.sbfg);
    ASSERT_NE(found, plain);
    // "line 1200 de K1abc k1ABC": both occurrences, and nothing else.
    for (int c = 0; c < SCREEN_COLS; ++c) {
        const bool in_text = (c >= 13 && c < 18) || (c >= 19 && c < 24);
        EXPECT_EQ(a[static_cast<size_t>(c)], in_text ? found : plain) << "column " << c;
    }
}

// The found text differs from the view on every scheme a user may set: its colours are
// the view's reversed.
TEST_F(SearchTest, FoundTextStandsOutOnEveryBackground) {
    for (int bg = 0; bg < 16; ++bg) {
        g_colors.sbbg = static_cast<uint8_t>(bg);
        g_colors.sbfg = static_cast<uint8_t>((bg + 7) % 16);
        ASSERT_EQ(search_with(typed("?K1ABC\rn"), 10), 0);
        ASSERT_FALSE(attr_rows.empty());
        const uint8_t cell = attr_rows.back()[13];
        EXPECT_EQ(cell >> 4, g_colors.sbfg) << "background " << bg;
        EXPECT_EQ(cell & 15, g_colors.sbbg) << "background " << bg;
    }
}

// The last search is kept for the next opening of the viewer, which starts from its own
// first page: n finds the line in view.
TEST_F(SearchTest, RepeatAfterReopening) {
    ASSERT_EQ(search_with(typed("?k1abc\rn"), 10), 0);
    EXPECT_EQ(view_row(10), "line 1200" + K1);
    ASSERT_EQ(search_with(typed("n"), 10), 0);
    EXPECT_EQ(view_row(17), "line 1998" + K1);
    EXPECT_EQ(bar(), bar_with("line 1999 of 2001"));
}

// The view's text and which of its cells are highlighted, as the viewer left them.
class MarkTest : public ScrollbackTest {
protected:
    std::vector<std::string> marks; // per row: '#' for a highlighted cell, '.' for another
    int view_marking(const std::string& keys) {
        static MarkTest* self;
        self = this;
        for (char c : keys) kbd_push(static_cast<uint8_t>(c));
        screens.clear();
        kit_set_idle([] {
            self->screens.push_back(screen_text());
            self->marks.clear();
            const uint8_t found = attr_of(g_colors.sbbg, g_colors.sbfg);
            for (int r = 0; r < 20; ++r) {
                std::string m;
                for (int c = 0; c < SCREEN_COLS; ++c) m += screen_attr(c, r) == found ? '#' : '.';
                self->marks.push_back(m);
            }
        });
        const int r = view_scrollback(CMDWIN);
        kit_set_idle(nullptr);
        return r;
    }
    // The marks a row should have: '#' under each column range given.
    static std::string marked(std::vector<std::pair<int, int>> ranges) {
        std::string m(SCREEN_COLS, '.');
        for (auto [from, to] : ranges)
            for (int c = from; c < to; ++c) m[static_cast<size_t>(c)] = '#';
        return m;
    }
};

// Every occurrence on the screen is marked, not only those of the line found (which
// stays on row 10): as less, vim and tmux do.
TEST_F(MarkTest, EveryVisibleOccurrenceIsMarked) {
    with_capbuff(200);
    for (int i = 0; i < 100; ++i) received(numbered(i % 3 == 0 ? "line %02d K1ABC k1abc\r" : "line %02d\r", i));
    received("end");
    const auto every_row_marked_as_it_holds = [this] {
        ASSERT_EQ(marks.size(), 20u);
        int holding = 0;
        for (int r = 0; r < 20; ++r) {
            const std::string row = view_row(r);
            const bool holds = row.find("K1ABC") != std::string::npos;
            holding += holds;
            EXPECT_EQ(marks[static_cast<size_t>(r)], holds ? marked({{8, 13}, {14, 19}}) : marked({}))
                << "row " << r << ": " << row;
        }
        EXPECT_GE(holding, 6);
    };
    // From the first page toward older lines: 99, 96, 93, then 90, which goes to row 10.
    ASSERT_EQ(view_marking("?k1abc\rnnn"), 0);
    EXPECT_EQ(view_row(10), "line 90 K1ABC k1abc");
    every_row_marked_as_it_holds();
    // Scrolled a row, the marks go with the text.
    std::string keys = "?k1abc\rnnn";
    keys += '\0';
    keys += static_cast<char>(scan::DOWN);
    ASSERT_EQ(view_marking(keys), 0);
    EXPECT_EQ(view_row(9), "line 90 K1ABC k1abc");
    every_row_marked_as_it_holds();
}

// A received line longer than the window is stored in two lines (79 and the rest); a
// text cut by that wrap is found, and marked on both rows.
TEST_F(MarkTest, TextAcrossAWrapIsFoundAndMarkedOnBothRows) {
    with_capbuff(200);
    for (int i = 0; i < 40; ++i) received(numbered("line %02d\r", i));
    // 100 characters: "ACROSSWRAP" at column 73, cut after "ACROSS".
    const std::string dots = std::string(73, '.');
    received(dots + "ACROSSWRAP" + std::string(17, '.') + "\r");
    for (int i = 40; i < 60; ++i) received(numbered("line %02d\r", i));
    received("end");
    ASSERT_EQ(stored()[40], dots + "ACROSS");
    ASSERT_EQ(stored()[41], "WRAP" + std::string(17, '.'));
    ASSERT_EQ(view_marking("?acrosswrap\r"), 0);
    EXPECT_EQ(view_row(10), dots + "ACROSS");
    EXPECT_EQ(view_row(11), "WRAP" + std::string(17, '.'));
    EXPECT_NE(view_row(20).find("line 41 of 63"), std::string::npos) << view_row(20);
    ASSERT_EQ(marks.size(), 20u);
    EXPECT_EQ(marks[10], marked({{73, 79}}));
    EXPECT_EQ(marks[11], marked({{0, 4}}));
    // Toward newer lines too, a piece across the wrap.
    ASSERT_EQ(view_marking("/sswr\r"), 0);
    EXPECT_EQ(view_row(10), dots + "ACROSS");
    EXPECT_EQ(marks[10], marked({{77, 79}}));
    EXPECT_EQ(marks[11], marked({{0, 2}}));
    // Lines that CR ended are not joined: "end" and "line 59" hold no "59end".
    ASSERT_EQ(view_marking("?59end\r"), 0);
    EXPECT_NE(view_row(20).find("not found"), std::string::npos) << view_row(20);
}

// A miss is told on the terminal before its beep begins, a repeated miss too.
TEST_F(SearchTest, AMissIsShownBeforeItsBeep) {
    static std::vector<std::string> bar_at_beep;
    bar_at_beep.clear();
    g_speaker.on_record = [](const SpeakerEvent& e) {
        if (e.freq_hz == 500) bar_at_beep.push_back(screen_shown_row_text(20));
    };
    ASSERT_EQ(search_with(typed("?W9XYZ\rn"), 10), 0);
    g_speaker.on_record = nullptr;
    ASSERT_EQ(bar_at_beep.size(), 2u);
    for (const std::string& b : bar_at_beep) EXPECT_NE(b.find("not found"), std::string::npos) << b;
}

struct FindCase {
    const char* name;
    std::vector<std::string> lines; // the last one unfinished
    std::string text;
    int from, dir;
    int line, col;
    bool wrapped;
};
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class Find : public ScrollbackTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(Find, Lines) {
    const FindCase& c = GetParam();
    with_capbuff(100);
    // Stored as they stand (the window's own wrap at 79 left out).
    for (size_t i = 0; i < c.lines.size(); ++i)
        for (char ch : c.lines[i] + (i + 1 < c.lines.size() ? "\r" : ""))
            sb_add_char(CMDWIN, static_cast<uint8_t>(ch));
    const SbFound f = sb_search(CMDWIN, c.text, c.from, c.dir);
    EXPECT_EQ(f.line, c.line);
    if (c.line >= 0) {
        EXPECT_EQ(f.col, c.col);
    }
    EXPECT_EQ(f.wrapped, c.wrapped);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Find,
    ::testing::Values(
        FindCase{"FromTheStart", {"a", "xKAMx", "kam"}, "Kam", -1, 1, 1, 1, false},
        FindCase{"FromTheEnd", {"a", "xKAMx", "kam"}, "Kam", 3, -1, 2, 0, false},
        FindCase{"PastTheEnd", {"kam", "b", "c"}, "KAM", 1, 1, 0, 0, true},
        FindCase{"PastTheStart", {"a", "b", "kam"}, "kam", 1, -1, 2, 0, true},
        // The only line holding it is the one searched from: found again, past an end.
        FindCase{"OnlyTheStartLine", {"a", "kam", "c"}, "kam", 1, 1, 1, 0, true},
        FindCase{"Nowhere", {"a", "b", "c"}, "kam", 1, 1, -1, 0, false},
        FindCase{"LongerThanAnyLine", {"ab"}, "abc", -1, 1, -1, 0, false},
        FindCase{"LastColumns", {std::string(77, '.') + "end"}, "END", -1, 1, 0, 77, false},
        // Only ASCII letters change case; other bytes match as they are.
        FindCase{"OtherBytesAsTheyAre", {"\x81" "ber", "\x9a" "BER"}, "\x9a" "ber", -1, 1, 1, 0, false},
        FindCase{"EmptyTextIsNowhere", {"a"}, "", -1, 1, -1, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The search reads the text as it arrived: across the window's wrap (also once the ring
// has turned), and across a line that filled its 80 characters; never across a CR.
TEST_F(ScrollbackTest, SearchJoinsTheLinesAWrapCut) {
    with_capbuff(3);
    received("one\rtwo\rthree\r");
    received(std::string(73, '.') + "ACROSSWRAP" + std::string(17, '.') + "\r");
    ASSERT_EQ(stored(), (std::vector<std::string>{std::string(73, '.') + "ACROSS", "WRAP" + std::string(17, '.'), ""}));
    EXPECT_TRUE(sb_line_goes_on(CMDWIN, 0));
    EXPECT_FALSE(sb_line_goes_on(CMDWIN, 1));
    SbFound f = sb_search(CMDWIN, "acrosswrap", -1, 1);
    EXPECT_EQ(f.line, 0);
    EXPECT_EQ(f.col, 73);
    EXPECT_EQ(sb_search(CMDWIN, "SWRAP", 3, -1).line, 0);
    // 85 characters without the window's wrap: 80 stored, then 5.
    with_capbuff(10);
    for (char c : std::string(78, '-') + "FULLSTOP" + "\r") sb_add_char(CMDWIN, static_cast<uint8_t>(c));
    EXPECT_TRUE(sb_line_goes_on(CMDWIN, 0));
    f = sb_search(CMDWIN, "fullstop", -1, 1);
    EXPECT_EQ(f.line, 0);
    EXPECT_EQ(f.col, 78);
    // A CR ends the text: "ab" then "cd" hold no "bc".
    received("ab\rcd");
    EXPECT_EQ(sb_search(CMDWIN, "bc", -1, 1).line, -1);
}

// ---- saving ----

TEST_F(ScrollbackTest, SaveTwiceAppendsTwoBlocks) {
    clock_set_fixed(DosDateTime{1993, 12, 5, 14, 5, 9, 0});
    temp_path();
    received("first 100%\r\rlast");
    // S, a name (Ctrl-Y empties the field first), Enter; twice.
    std::vector<int> keys;
    for (int i = 0; i < 2; ++i) {
        keys.push_back('s');
        keys.push_back(25);
        for (char ch : path) keys.push_back(static_cast<uint8_t>(ch));
        keys.push_back(13);
    }
    ASSERT_EQ(view_with(keys), 0);
    const std::string block =
        "\r\nQuorrel:  scrollback buffer save opened at 05 Dec 1993 at 14:05:09\r\n\r\n"
        "first 100%\r\n \r\nlast\r\n"
        "\r\nQuorrel:  scrollback buffer save closed at 05 Dec 1993 at 14:05:09\r\n\r\n";
    EXPECT_EQ(read_file(path), block + block);
}

TEST_F(ScrollbackTest, SaveShowsWhereItWrites) {
    temp_path();
    received("x\r");
    std::vector<int> keys{'S', 25};
    for (char ch : path) keys.push_back(static_cast<uint8_t>(ch));
    keys.push_back(13); // Enter accepts the name (Tab completes it instead)
    view_with(keys);
    ASSERT_GE(screens.size(), 2u);
    const std::string& notice = screens[screens.size() - 2]; // during the pause
    EXPECT_NE(notice.find(" Now saving buffer to:"), std::string::npos) << notice;
    EXPECT_NE(notice.find(path), std::string::npos);
    EXPECT_TRUE(tf_exists(path));
}

TEST_F(ScrollbackTest, SaveEscWritesNothing) {
    temp_path();
    received("x\r");
    std::vector<int> keys{'s', 25};
    for (char ch : path) keys.push_back(static_cast<uint8_t>(ch));
    keys.push_back(27);
    view_with(keys);
    EXPECT_FALSE(tf_exists(path));
    // The pop-up closed at once: no pause, so the only idle run is the viewer's last.
    EXPECT_EQ(screens.size(), 1u);
}

TEST_F(ScrollbackTest, SaveToADirectoryFails) {
    received("x\r");
    std::vector<int> keys{'s', 25};
    for (char ch : std::string("/tmp")) keys.push_back(ch);
    keys.push_back(13);
    view_with(keys);
    ASSERT_GE(screens.size(), 2u);
    EXPECT_NE(screens[screens.size() - 2].find(" ERROR OPENING FILE:"), std::string::npos);
    EXPECT_NE(screens[screens.size() - 2].find(" Is a directory"), std::string::npos);
    EXPECT_EQ(sb_fill_index(CMDWIN), 1); // the buffer is unchanged
}

TEST_F(ScrollbackTest, SaveThatCannotBeWrittenIsTold) {
    received("x\r");
    std::vector<int> keys{'s', 25};
    for (char ch : std::string("/dev/full")) keys.push_back(ch);
    keys.push_back(13);
    view_with(keys);
    ASSERT_GE(screens.size(), 2u);
    const std::string& notice = screens[screens.size() - 2];
    EXPECT_NE(notice.find(" ERROR WRITING FILE:"), std::string::npos) << notice;
    EXPECT_NE(notice.find(" No space left on device"), std::string::npos) << notice;
}

// Control codes received from the line are written as tokens, never as themselves.
TEST_F(ScrollbackTest, SavedLinesCarryNoControlCodes) {
    clock_set_fixed(DosDateTime{1993, 12, 5, 14, 5, 9, 0});
    temp_path();
    received("a\x1b[2Jb\x07\x9b" "c\xe9\x7f" "d\r");
    std::vector<int> keys{'s', 25};
    for (char ch : path) keys.push_back(static_cast<uint8_t>(ch));
    keys.push_back(13);
    view_with(keys);
    const std::string text = read_file(path);
    EXPECT_NE(text.find("a[^[][2Jb[^G][x9B]c\xe9[^?]d\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

} // namespace
