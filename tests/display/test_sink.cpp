// The sink of received text: a run handed whole reaches every outlet (screen, scrollback,
// log, priority window) as its bytes one by one would, in every window the kind of text
// goes to; a status text goes to the command window too, an echo to the transmit-echo
// window only; a line end the program makes goes to the outlets it names.
#include "display/sink.h"

#include <string>
#include <vector>

#include "core/ascii.h"
#include "display/output.h"
#include "display/overlay.h"
#include "display/scrollback.h"
#include "host/host_fixture.h"

using namespace hosttest;

namespace {

std::string g_logged[WINDOW_COUNT];
void keep_log(int n, std::string_view text) { g_logged[n] += text; }

// Everything one window's text went to, to compare two ways of feeding it.
struct Outlets {
    std::vector<std::string> screen, scrollback;
    int col = 0, row = 0;
    std::string log;
    bool operator==(const Outlets&) const = default;
};

void PrintTo(const Outlets& o, std::ostream* os) {
    for (const std::string& r : o.screen) *os << "\n screen |" << r << "|";
    *os << "\n cursor " << o.col << "," << o.row;
    for (const std::string& l : o.scrollback) *os << "\n scrollback |" << l << "|";
    *os << "\n log |" << o.log << "|";
}

std::vector<std::string> rows_of(KitWindow* w) {
    std::vector<std::string> rows;
    if (w)
        for (int r = 0; r < wn_height(w); ++r) rows.push_back(win_row(w, r));
    return rows;
}

Outlets outlets_of(int n) {
    Outlets o;
    o.screen = rows_of(g_wt.screen[n]);
    if (KitWindow* s = g_wt.screen[n]) o.col = wn_col(s), o.row = wn_row(s);
    if (sb_exists(n))
        for (int i = 0; i <= sb_fill_index(n); ++i) o.scrollback.push_back(sb_line(n, i));
    o.log = g_logged[n];
    return o;
}

class SinkTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        for (std::string& l : g_logged) l.clear();
        set_log_writer(keep_log);
        enter_host();
    }
    void TearDown() override {
        set_log_writer(nullptr);
        HostTest::TearDown();
    }
    // Window n logs, and the priority window follows it.
    void watch(int n) {
        set_window_logging(n, true);
        select_window(n);
        set_priority_window();
        ASSERT_EQ(g_overlay.pri_follows, n);
    }
};

// The HF unproto window, where the transmit-echo window can be opened.
const char HF = '2', UNPROTO = '0';

struct FeedCase {
    const char* name;
    SinkKind kind;
    bool own_window; // a stream window of its own, or the command window
};

void PrintTo(const FeedCase& c, std::ostream* os) { *os << c.name; }

class SinkRuns : public SinkTest, public ::testing::WithParamInterface<FeedCase> {};

// A frame's text handed in runs between its line ends and bells leaves every outlet of
// every window as the same text handed byte by byte does: lines, wraps, cursor, log,
// priority window and transmit-echo window alike.
TEST_P(SinkRuns, ReachEveryOutletAsTheirBytes) {
    const FeedCase& c = GetParam();
    const std::vector<std::string> pieces = {"first part ", "of a line", "\r", std::string(100, 'x'),
                                             "\r", "\a", "tail"};
    std::vector<Outlets> seen[2];
    std::vector<std::string> priority[2], echo[2];
    for (int runs = 0; runs < 2; ++runs) {
        if (runs) {
            // Everything afresh for the second feed.
            TearDown();
            SetUp();
        }
        set_window_logging(CMDWIN, true);
        const int n = c.own_window ? open_stream_window(HF, UNPROTO) : CMDWIN;
        if (c.own_window) ASSERT_NE(n, 0);
        watch(n);
        if (c.kind == SinkKind::echo) {
            open_xmitecho_window();
            ASSERT_TRUE(xmitecho_exists());
        }
        const SinkFrame f{c.kind, n};
        for (const std::string& p : pieces) {
            const bool special = p.size() == 1 && (p[0] == CR || p[0] == BEL);
            if (runs && !special)
                sink_text(f, reinterpret_cast<const uint8_t*>(p.data()), p.size());
            else
                for (char ch : p) sink_byte(f, static_cast<uint8_t>(ch));
        }
        seen[runs] = {outlets_of(CMDWIN), outlets_of(n)};
        priority[runs] = rows_of(g_overlay.pri_body);
        echo[runs] = rows_of(g_overlay.echo_body);
    }
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(priority[1], priority[0]);
    EXPECT_EQ(echo[1], echo[0]);
    // The text went somewhere: the run and the byte-by-byte feed are not both empty.
    const std::string line = c.kind == SinkKind::echo ? echo[0][0] : seen[0][1].screen[0];
    EXPECT_EQ(line.substr(0, 20), "first part of a line");
}

const FeedCase FEED_CASES[] = {
    {"PlainInItsWindow", SinkKind::plain, true},
    {"PlainInTheCommandWindow", SinkKind::plain, false},
    {"StatusOfAStream", SinkKind::status, true},
    {"StatusOfTheKam", SinkKind::status, false},
    {"Echo", SinkKind::echo, true},
};

INSTANTIATE_TEST_SUITE_P(Kinds, SinkRuns, ::testing::ValuesIn(FEED_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A status text of a stream shows in its window and in the command window, each line
// ended in both; the frame's end gives the command window its prompt. An echo reaches
// the transmit-echo window and nothing else.
TEST_F(SinkTest, StatusInBothWindowsEchoInItsOwn) {
    const int n = open_stream_window(HF, UNPROTO);
    watch(n);
    set_window_logging(CMDWIN, true);
    const SinkFrame status{SinkKind::status, n};
    for (char ch : std::string("*** CONNECTED to K1ABC\rnext")) sink_byte(status, static_cast<uint8_t>(ch));
    sink_frame_end(status, true);
    for (int w : {CMDWIN, n}) {
        EXPECT_EQ(row_of(w, 0), "*** CONNECTED to K1ABC") << w;
        EXPECT_EQ(row_of(w, 1), "next") << w;
        EXPECT_EQ(std::string(sb_line(w, 1)), "next") << w;
    }
    EXPECT_EQ(row_of(CMDWIN, 2), "hcmd:");
    EXPECT_EQ(row_of(n, 2), "");
    EXPECT_EQ(g_logged[n], "*** CONNECTED to K1ABC\nnext\n");

    open_xmitecho_window();
    ASSERT_TRUE(xmitecho_exists());
    const Outlets before = outlets_of(n), command = outlets_of(CMDWIN);
    const SinkFrame echo{SinkKind::echo, CMDWIN};
    for (char ch : std::string("sent")) sink_byte(echo, static_cast<uint8_t>(ch));
    sink_text(echo, reinterpret_cast<const uint8_t*>(" too"), 4);
    sink_frame_end(echo, true);
    EXPECT_EQ(win_row(g_overlay.echo_body, 0), "sent too");
    EXPECT_EQ(outlets_of(n), before);
    EXPECT_EQ(outlets_of(CMDWIN), command);
}

// A bell rings where its window is seen or followed by the priority window, never for
// a status text (its bell belongs to the link's notice).
TEST_F(SinkTest, BellRingsForAWindowInView) {
    const int a = open_stream_window('1', 'A');
    const int b = open_stream_window('1', 'B');
    select_window(a);
    struct {
        SinkFrame f;
        int rings;
    } cases[] = {{{SinkKind::plain, a}, 1}, {{SinkKind::plain, b}, 0}, {{SinkKind::status, a}, 0}};
    for (const auto& c : cases) {
        sounds.clear();
        reset_sound();
        sink_byte(c.f, BEL);
        EXPECT_EQ(beeps(), c.rings) << c.f.window;
    }
}

struct BreakCase {
    const char* name;
    uint8_t outlets;
};

void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

class BreakLine : public SinkTest, public ::testing::WithParamInterface<BreakCase> {};

// A line end the program makes reaches exactly the outlets it names.
TEST_P(BreakLine, ReachesTheOutletsNamed) {
    const uint8_t o = GetParam().outlets;
    const int n = open_stream_window('1', 'C');
    watch(n);
    for (char ch : std::string("ab")) win_putc(n, static_cast<uint8_t>(ch));
    win_break_line(n, o);
    win_putc(n, 'c');
    EXPECT_EQ(row_of(n, 0), (o & outlet::SCREEN) ? "ab" : "abc");
    EXPECT_EQ(std::string(sb_line(n, 0)), (o & outlet::SCROLLBACK) ? "ab" : "abc");
    EXPECT_EQ(g_logged[n], (o & outlet::LOG) ? "ab\nc" : "abc");
    EXPECT_EQ(win_row(g_overlay.pri_body, 0), (o & outlet::PRIORITY) ? "ab" : "abc");
}

const BreakCase BREAK_CASES[] = {
    {"Screen", outlet::SCREEN},         {"Scrollback", outlet::SCROLLBACK},
    {"Log", outlet::LOG},               {"Priority", outlet::PRIORITY},
    {"All", outlet::ALL},               {"None", 0},
};

INSTANTIATE_TEST_SUITE_P(Outlets, BreakLine, ::testing::ValuesIn(BREAK_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
