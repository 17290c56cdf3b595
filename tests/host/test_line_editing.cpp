// Editing the input line: the cursor keys and control keys that edit it, the control
// keys that still go into it, the recall of lines sent, the length limit with the
// cursor inside the line, and the line's character set.
#include "host/host_fixture.h"
#include "platform/kit/cp437.h"

using namespace hosttest;

namespace {

// One key: a character code (an ASCII code, a CP437 code, or KEY_UNICODE with a code
// point), or an extended key's scan code.
struct Key {
    int code;
    int scan;
};
std::vector<Key> text(const std::string& s) {
    std::vector<Key> v;
    for (char c : s) v.push_back({static_cast<uint8_t>(c), 0});
    return v;
}
Key ctrl(char letter) { return {letter - 'A' + 1, 0}; }
Key ext(int scan) { return {0, scan}; }
Key code(int c) { return {c, 0}; }

std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<Key> operator+(std::vector<Key> a, Key k) {
    a.push_back(k);
    return a;
}
std::vector<Key> times(int n, Key k) { return std::vector<Key>(static_cast<size_t>(n), k); }

class LineEditing : public HostTest {
protected:
    // Keys as the main loop hands them on: characters to type_key, extended keys to the
    // dispatch table.
    void press(const std::vector<Key>& keys) {
        for (const Key& k : keys) {
            if (k.code != 0)
                type_key(k.code);
            else
                dispatch_extended(k.scan);
        }
    }
    std::string input_row(int row) { return win_row(g_wt.input, row); }
};

struct EditCase {
    const char* name;
    std::vector<Key> keys;
    std::string line;   // the line afterwards
    size_t cursor;      // where typing goes in
};

// A case by its name, not as a dump of its keys.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class EditKeys : public LineEditing, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditKeys, LineCursorAndWhatIsSent) {
    const EditCase& c = GetParam();
    press(c.keys);
    EXPECT_EQ(g_typing.line, c.line);
    EXPECT_EQ(g_typing.cursor, c.cursor);
    EXPECT_TRUE(captured().empty()) << show(captured()); // nothing goes out per key
    EXPECT_EQ(beeps(), 0);
    press(text("\r"));
    EXPECT_EQ(show(captured()), show(bytes_of(c.line + "\r")));
}

const EditCase EDIT_CASES[] = {
    {"LeftThenType", text("abd") + ext(scan::LEFT) + text("c"), "abcd", 3},
    {"RightThenType", text("abc") + ext(scan::LEFT) + ext(scan::LEFT) + ext(scan::RIGHT) + text("X"), "abXc", 3},
    {"LeftStopsAtStart", text("b") + times(3, ext(scan::LEFT)) + text("a"), "ab", 1},
    {"RightStopsAtEnd", text("a") + times(3, ext(scan::RIGHT)) + text("b"), "ab", 2},
    {"CtrlAToStart", text("bc") + ctrl('A') + text("a"), "abc", 1},
    {"CtrlEToEnd", text("ac") + ctrl('A') + ctrl('E') + text("d"), "acd", 3},
    {"HomeAndEndInNormalMode", text("bc") + ext(scan::HOME) + text("a") + ext(scan::END) + text("d"), "abcd", 4},
    {"BackspaceAtCursor", text("abXc") + ext(scan::LEFT) + text("\b"), "abc", 2},
    {"BackspaceAtStartNothing", text("ab") + ctrl('A') + text("\b"), "ab", 0},
    {"DelAtCursor", text("abXc") + times(2, ext(scan::LEFT)) + ext(scan::DEL), "abc", 2},
    {"DelAtEndNothing", text("ab") + ext(scan::DEL), "ab", 2},
    {"CtrlUCutsBefore", text("hello world") + times(5, ext(scan::LEFT)) + ctrl('U'), "world", 0},
    {"CtrlKCutsAfter", text("hello world") + times(5, ext(scan::LEFT)) + ctrl('K'), "hello ", 6},
    {"CtrlWCutsWordBefore", text("connect W1AW") + ctrl('W'), "connect ", 8},
    {"CtrlWTakesBlanksBefore", text("c w1aw  ") + ctrl('W'), "c ", 2},
    {"CtrlWInsideLine", text("ab cd ef") + times(3, ext(scan::LEFT)) + ctrl('W'), "ab  ef", 3},
    {"CtrlWAtStartNothing", text("ab") + ctrl('A') + ctrl('W'), "ab", 0},
    {"CtrlLeftWordBack", text("one two") + ext(scan::CTRL_LEFT) + text("X"), "one Xtwo", 5},
    {"CtrlRightWordOn", text("one two") + ctrl('A') + ext(scan::CTRL_RIGHT) + text("Y"), "oneY two", 4},
    {"EmptyLineEditsNothing",
     text("") + ext(scan::LEFT) + ctrl('K') + ctrl('U') + ctrl('W') + text("\b") + ext(scan::DEL), "", 0},
    // Control keys without an editing meaning go into the line (and to the KAM) as
    // before: Ctrl-V (the KAM's pass character), Ctrl-X, Ctrl-Z, Ctrl-R, Tab, ESC.
    {"OtherControlKeysAreKept",
     text("a\x16" "b\x18" "c\x1A" "d\x12" "e\t" "f\x1B") + ctrl('B') + ctrl('D') + ctrl('F'),
     "a\x16" "b\x18" "c\x1A" "d\x12" "e\t" "f\x1B" "\x02\x04\x06", 15},
    {"ControlKeysInsertAtCursor", text("ab") + ext(scan::LEFT) + text("\x16"), "a\x16" "b", 2},
};

INSTANTIATE_TEST_SUITE_P(Keys, EditKeys, ::testing::ValuesIn(EDIT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LineEditing, HomeInHostModeStaysTheCommandWindowKey) {
    enter_host();
    g_wt.current = 2; // any stream window
    select_window(CMDWIN);
    int n = open_stream_window('1', 'B');
    select_window(n);
    press(text("ab") + ext(scan::HOME) + text("c"));
    EXPECT_EQ(g_wt.current, CMDWIN);
    EXPECT_EQ(g_typing.line, "abc"); // the line stays as typed; Ctrl-A goes to its start
    press(text("") + ctrl('A') + text("X"));
    EXPECT_EQ(g_typing.line, "Xabc");
}

TEST_F(LineEditing, ScreenShowsLineMarkAndCursorWhereTypingGoes) {
    press(text("abc") + ext(scan::LEFT) + ext(scan::LEFT));
    EXPECT_EQ(input_row(0), "abc_");
    EXPECT_EQ(wn_col(g_wt.input), 1);
    EXPECT_EQ(wn_row(g_wt.input), 0);
    press(text("X"));
    EXPECT_EQ(input_row(0), "aXbc_");
    EXPECT_EQ(wn_col(g_wt.input), 2);
    press(text("") + ctrl('A') + ctrl('K'));
    EXPECT_EQ(input_row(0), "_"); // what the line showed is blanked
    EXPECT_EQ(wn_col(g_wt.input), 0);
    press(text("de") + ctrl('A') + text("\r"));
    EXPECT_EQ(input_row(0), "de"); // the line stays, without its mark
    EXPECT_EQ(input_row(1), "_");
    EXPECT_EQ(wn_col(g_wt.input), 0);
    EXPECT_EQ(wn_row(g_wt.input), 1);
    EXPECT_EQ(show(captured()), "de<0D>");
}

TEST_F(LineEditing, LineOnTheLastRowScrollsOnlyWhenItEnds) {
    for (int i = 0; i < 3; ++i) press(text("line" + std::to_string(i) + "\r"));
    EXPECT_EQ(wn_row(g_wt.input), 3);
    press(text(std::string(78, 'w')) + times(40, ext(scan::LEFT)) + ext(scan::DEL));
    EXPECT_EQ(input_row(3), std::string(77, 'w') + "_"); // 78 cells: no wrap, no scroll
    EXPECT_EQ(input_row(0), "line0");
    EXPECT_EQ(wn_col(g_wt.input), 38);
    press(text("\r"));
    EXPECT_EQ(input_row(2), std::string(77, 'w'));
    EXPECT_EQ(input_row(3), "_");
    EXPECT_EQ(input_row(0), "line1");
}

// In an input line window narrower than a line, the line wraps onto the next rows and the
// window scrolls when the line would reach past its last row; editing redraws it where
// it began, and the cursor follows onto the row it is on.
TEST_F(LineEditing, LineWiderThanTheWindowWrapsAndScrolls) {
    KitWindow* narrow = wn_define(0, 21, 19, 24, Border::none, 0x07, 0x07); // 20 x 4
    ASSERT_NE(narrow, nullptr);
    wn_show(narrow);
    KitWindow* wide = g_wt.input;
    g_wt.input = narrow;
    press(text("one\rtwo\rthree\r"));
    EXPECT_EQ(wn_row(narrow), 3);
    press(text(std::string(20, 'a') + std::string(15, 'b'))); // 35 characters and the mark: 2 rows
    EXPECT_EQ(input_row(0), "two"); // scrolled up one row to make room
    EXPECT_EQ(input_row(2), std::string(20, 'a'));
    EXPECT_EQ(input_row(3), std::string(15, 'b') + "_");
    EXPECT_EQ(wn_row(narrow), 3);
    EXPECT_EQ(wn_col(narrow), 15);
    press(text("") + ctrl('A') + ext(scan::RIGHT) + text("X"));
    EXPECT_EQ(input_row(2), "aX" + std::string(18, 'a'));
    EXPECT_EQ(input_row(3), "a" + std::string(15, 'b') + "_");
    EXPECT_EQ(wn_row(narrow), 2);
    EXPECT_EQ(wn_col(narrow), 2);
    press(text("") + ctrl('K'));
    EXPECT_EQ(input_row(2), "aX_");
    EXPECT_EQ(input_row(3), ""); // what the line showed is blanked
    press(text("\r"));
    EXPECT_EQ(input_row(2), "aX");
    EXPECT_EQ(input_row(3), "_");
    g_wt.input = wide;
    wn_close(narrow);
}

TEST_F(LineEditing, RecallOfEarlierLines) {
    press(text("one\rtwo\rtwo\r"));
    captured().clear();
    press(text("dr"));
    press(text("") + ctrl('P'));
    EXPECT_EQ(g_typing.line, "two");
    EXPECT_EQ(g_typing.cursor, 3u);
    EXPECT_EQ(input_row(3), "two_");
    press(text("") + ctrl('P'));
    EXPECT_EQ(g_typing.line, "one"); // a line sent twice in a row is kept once
    press(text("") + ctrl('P'));
    EXPECT_EQ(g_typing.line, "one");
    EXPECT_EQ(beeps(), 1); // nothing earlier
    press(text("") + ctrl('N'));
    EXPECT_EQ(g_typing.line, "two");
    press(text("") + ctrl('N'));
    EXPECT_EQ(g_typing.line, "dr"); // back to the line being typed
    press(text("") + ctrl('N'));
    EXPECT_EQ(beeps(), 2);
    EXPECT_TRUE(captured().empty());
    // A recalled line, edited, goes out like a typed one and joins the history.
    press(text("") + ctrl('P') + ctrl('P') + ext(scan::LEFT) + text("x\r"));
    EXPECT_EQ(show(captured()), "onxe<0D>");
    press(text("") + ctrl('P'));
    EXPECT_EQ(g_typing.line, "onxe");
}

TEST_F(LineEditing, HistoryKeepsTheLatestLines) {
    for (size_t i = 0; i < TYPING_HISTORY_MAX + 5; ++i) press(text(std::to_string(i) + "\r"));
    EXPECT_EQ(g_typing.history.size(), TYPING_HISTORY_MAX);
    EXPECT_EQ(g_typing.history.front(), "5");
    EXPECT_EQ(g_typing.history.back(), std::to_string(TYPING_HISTORY_MAX + 4));
}

TEST_F(LineEditing, FullLineWithTheCursorInside) {
    // 77 characters, the cursor at the start: one more fits.
    press(text(std::string(77, 'k')) + ctrl('A') + text("a"));
    EXPECT_EQ(g_typing.line, "a" + std::string(77, 'k'));
    EXPECT_EQ(g_typing.cursor, 1u);
    EXPECT_TRUE(captured().empty());
    // Inside a full line a character has no room: refused with a beep, the line stays.
    press(text("b"));
    EXPECT_EQ(beeps(), 1);
    EXPECT_EQ(g_typing.line, "a" + std::string(77, 'k'));
    // The editing keys, and BS inside the line, edit a full line; they do not end it.
    press(text("") + ctrl('E') + ext(scan::LEFT) + ctrl('A') + ext(scan::RIGHT) + ext(scan::END) + ctrl('A') +
          ext(scan::RIGHT) + ext(scan::RIGHT) + text("\b"));
    EXPECT_TRUE(captured().empty());
    EXPECT_EQ(g_typing.line, "a" + std::string(76, 'k'));
    EXPECT_EQ(g_typing.cursor, 1u);
    // At the end of a full line, a key typed on ends it and is lost, as ever.
    press(text("c") + ctrl('E') + text("d"));
    EXPECT_EQ(show(captured()), show(bytes_of("ac" + std::string(76, 'k') + "\r")));
    EXPECT_EQ(g_typing.line, "");
    captured().clear();
    press(text(std::string(78, 'm')) + ctrl('U'));
    EXPECT_EQ(g_typing.line, "");
    EXPECT_TRUE(captured().empty());
}

TEST_F(LineEditing, MonitorWindowFullLineStillEdits) {
    enter_host();
    select_window(MONWIN);
    press(text(std::string(78, 'm')) + text("q"));
    EXPECT_EQ(beeps(), 1);
    press(text("") + ctrl('A') + ext(scan::DEL) + ctrl('E') + ctrl('W'));
    EXPECT_EQ(beeps(), 1);
    EXPECT_EQ(g_typing.line, "");
    EXPECT_TRUE(captured().empty());
}

struct CharsetCase {
    const char* name;
    LineCharset charset;
    std::vector<Key> keys;
    std::string line;  // the bytes sent
    std::string shown; // the input line's glyphs, mark included
    int beeps;
};

void PrintTo(const CharsetCase& c, std::ostream* os) { *os << c.name; }

class LineCharsets : public LineEditing, public ::testing::WithParamInterface<CharsetCase> {};

// A typed letter becomes the line character set's code for it (and a letter the set
// lacks is refused with a beep); the input line shows each character as its glyph.
TEST_P(LineCharsets, TypedLettersBecomeTheSetsBytes) {
    const CharsetCase& c = GetParam();
    g_config.charset = c.charset;
    press(c.keys);
    EXPECT_EQ(show(bytes_of(g_typing.line)), show(bytes_of(c.line)));
    EXPECT_EQ(input_row(0), c.shown);
    EXPECT_EQ(beeps(), c.beeps);
    press(text("\r"));
    EXPECT_EQ(show(captured()), show(bytes_of(c.line + "\r")));
}

constexpr int E_ACUTE = 0x82;                    // é as the keyboard gives it (CP437)
constexpr int L_STROKE = KEY_UNICODE | 0x0142;   // ł: no CP437 code
constexpr int EURO = KEY_UNICODE | 0x20AC;       // €: neither CP437 nor Latin-1
constexpr int A_GRAVE_CAP = KEY_UNICODE | 0x00C0; // À: Latin-1, not CP437

const CharsetCase CHARSET_CASES[] = {
    {"Cp437", LineCharset::cp437, text("Br") + code(E_ACUTE) + code(L_STROKE) + code(EURO), "Br\x82", "Br\x82_", 2},
    {"Latin1", LineCharset::latin1, text("Br") + code(E_ACUTE) + code(A_GRAVE_CAP) + code(EURO) + code(L_STROKE),
     "Br\xE9\xC0", "Br\x82" "A_", 2},
    {"Utf8", LineCharset::utf8, text("Br") + code(E_ACUTE) + code(L_STROKE) + code(EURO),
     "Br\xC3\xA9\xC5\x82\xE2\x82\xAC", "Br\x82l\xFE_", 0},
    // The cursor moves, and BS and Del delete, by whole characters.
    {"Utf8Editing", LineCharset::utf8,
     text("a") + code(E_ACUTE) + code(L_STROKE) + text("b") + ext(scan::LEFT) + text("\b") + ext(scan::LEFT) +
         ext(scan::DEL) + text("c"),
     "acb", "acb_", 0},
    {"Latin1Editing", LineCharset::latin1, text("a") + code(E_ACUTE) + text("b") + ext(scan::LEFT) + text("\b"),
     "ab", "ab_", 0},
};

INSTANTIATE_TEST_SUITE_P(Sets, LineCharsets, ::testing::ValuesIn(CHARSET_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LineEditing, Utf8LineLimitCountsBytes) {
    g_config.charset = LineCharset::utf8;
    press(text(std::string(77, 'u')));
    press({code(E_ACUTE)}); // two bytes do not fit in the one left: the line ends
    EXPECT_EQ(show(captured()), show(bytes_of(std::string(77, 'u') + "\r")));
    EXPECT_EQ(g_typing.line, "");
}

} // namespace
