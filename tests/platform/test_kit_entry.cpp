// Entry fields and menus on the headless screen.
#include <string>
#include <vector>

#include "kit_fixture.h"

namespace {

// A key script: text and extended keys.
struct Key {
    int scan;       // extended key, or 0
    const char* text;
};
Key ext(int s) { return {s, nullptr}; }
Key txt(const char* t) { return {0, t}; }

void push_keys(const std::vector<Key>& keys) {
    for (const Key& k : keys) {
        if (k.text) kbd_push_text(k.text);
        else kbd_push_ext(k.scan);
    }
}

struct EntryCase {
    const char* name;
    Picture pic;
    int width, max_len;
    std::string start;
    std::vector<Key> keys;
    EntryEnd end;
    std::string result;
};

const int LEFT = scan::LEFT, RIGHT = scan::RIGHT, HOME = scan::HOME, END = scan::END;
const int INS = scan::INS, DEL = scan::DEL;

class KitEntry : public KitTest {
protected:
    KitWindow* w = nullptr;
    void SetUp() override {
        KitTest::SetUp();
        w = wn_define(10, 5, 69, 9, Border::double_line, 0x1F, 0x1F);
        wn_show(w);
    }
};

TEST_F(KitEntry, EditingTable) {
    const std::vector<EntryCase> cases = {
        {"typing appends", Picture::any, 10, 10, "", {txt("abc\r")}, EntryEnd::enter, "abc"},
        {"starts after the text", Picture::any, 10, 10, "ab", {txt("c\r")}, EntryEnd::enter, "abc"},
        {"home then insert", Picture::any, 10, 10, "bc", {ext(HOME), txt("a\r")}, EntryEnd::enter, "abc"},
        {"left inserts before", Picture::any, 10, 10, "ac", {ext(LEFT), txt("b\r")}, EntryEnd::enter, "abc"},
        {"right at end stays", Picture::any, 10, 10, "ab", {ext(RIGHT), txt("c\r")}, EntryEnd::enter, "abc"},
        {"ins toggles overwrite", Picture::any, 10, 10, "abc", {ext(HOME), ext(INS), txt("XY\r")}, EntryEnd::enter, "XYc"},
        {"overwrite past end appends", Picture::any, 10, 10, "ab", {ext(INS), txt("cd\r")}, EntryEnd::enter, "abcd"},
        {"ins twice is insert again", Picture::any, 10, 10, "bc", {ext(HOME), ext(INS), ext(INS), txt("a\r")}, EntryEnd::enter, "abc"},
        {"del removes under cursor", Picture::any, 10, 10, "abc", {ext(HOME), ext(DEL), txt("\r")}, EntryEnd::enter, "bc"},
        {"del at end does nothing", Picture::any, 10, 10, "abc", {ext(DEL), txt("\r")}, EntryEnd::enter, "abc"},
        {"backspace removes before", Picture::any, 10, 10, "abc", {txt("\b\b"), txt("\r")}, EntryEnd::enter, "a"},
        {"backspace at start", Picture::any, 10, 10, "abc", {ext(HOME), txt("\b\r")}, EntryEnd::enter, "abc"},
        {"end after home", Picture::any, 10, 10, "abc", {ext(HOME), ext(END), txt("d\r")}, EntryEnd::enter, "abcd"},
        {"ctrl-y empties", Picture::any, 10, 10, "abc", {txt("\x19xy\r")}, EntryEnd::enter, "xy"},
        {"full field takes no more", Picture::any, 5, 5, "abcde", {txt("f"), ext(HOME), txt("g\r")}, EntryEnd::enter, "abcde"},
        {"overwrite in a full field", Picture::any, 5, 5, "abcde", {ext(HOME), ext(INS), txt("X\r")}, EntryEnd::enter, "Xbcde"},
        {"start text cut at max_len", Picture::any, 5, 5, "abcdefgh", {txt("\r")}, EntryEnd::enter, "abcde"},
        {"digits only", Picture::digit, 10, 10, "", {txt("1a2-3 .4\r")}, EntryEnd::enter, "1234"},
        {"lower case", Picture::lower, 10, 10, "", {txt("A.CFG b\r")}, EntryEnd::enter, "a.cfg b"},
        {"any keeps case and glyphs", Picture::any, 10, 10, "", {txt("A\xB1z~\r")}, EntryEnd::enter, "A\xB1z~"},
        {"control codes ignored", Picture::any, 10, 10, "", {txt("a\x01\x07" "b\r")}, EntryEnd::enter, "ab"},
        {"other extended keys ignored", Picture::any, 10, 10, "a", {ext(scan::F1), ext(scan::ALT_1), txt("b\r")}, EntryEnd::enter, "ab"},
        {"tab ends", Picture::any, 10, 10, "a", {txt("b\t")}, EntryEnd::tab, "ab"},
        {"up ends", Picture::any, 10, 10, "a", {txt("b"), ext(scan::UP)}, EntryEnd::up, "ab"},
        {"down ends", Picture::any, 10, 10, "a", {txt("b"), ext(scan::DOWN)}, EntryEnd::down, "ab"},
        {"pgup ends", Picture::any, 10, 10, "a", {txt("b"), ext(scan::PGUP)}, EntryEnd::pgup, "ab"},
        {"pgdn ends", Picture::any, 10, 10, "a", {txt("b"), ext(scan::PGDN)}, EntryEnd::pgdn, "ab"},
        {"esc leaves the text", Picture::any, 10, 10, "keep", {txt("\x19gone\x1b")}, EntryEnd::esc, "keep"},
        {"no keys reads esc", Picture::any, 10, 10, "keep", {txt("x")}, EntryEnd::esc, "keep"},
        {"long field", Picture::lower, 8, 48, "", {txt("C:\\QUORREL\\LOGS\\MONITOR.LOG\r")}, EntryEnd::enter, "c:\\quorrel\\logs\\monitor.log"},
    };
    // The editing keys themselves, typing going in after the text it starts with.
    EntryOptions editing;
    editing.first_key_replaces = false;
    for (const EntryCase& c : cases) {
        push_keys(c.keys);
        std::string text = c.start;
        EntryEnd end = wn_entry(w, 2, 1, c.width, c.max_len, c.pic, 0x70, text, editing);
        EXPECT_EQ(end, c.end) << c.name;
        EXPECT_EQ(text, c.result) << c.name;
        EXPECT_FALSE(kbd_hit()) << c.name; // the ending key was the last one
    }
}

// A field that offers a value takes a new one: the first printable key replaces the
// offered text; a cursor or editing key first keeps it for editing.
TEST_F(KitEntry, OfferedTextIsReplacedByTheFirstKey) {
    const std::vector<EntryCase> cases = {
        {"typing replaces", Picture::digit, 6, 6, "9600", {txt("19200\r")}, EntryEnd::enter, "19200"},
        {"one digit", Picture::digit, 6, 6, "9600", {txt("2\r")}, EntryEnd::enter, "2"},
        {"one-position field", Picture::digit, 1, 1, "1", {txt("3\r")}, EntryEnd::enter, "3"},
        {"a name", Picture::any, 48, 48, "VHF_ST_B.2", {txt("mylog\r")}, EntryEnd::enter, "mylog"},
        {"end keeps it", Picture::any, 10, 10, "ab", {ext(END), txt("c\r")}, EntryEnd::enter, "abc"},
        {"home keeps it", Picture::any, 10, 10, "bc", {ext(HOME), txt("a\r")}, EntryEnd::enter, "abc"},
        {"left keeps it", Picture::any, 10, 10, "ac", {ext(LEFT), txt("b\r")}, EntryEnd::enter, "abc"},
        {"backspace keeps it", Picture::any, 10, 10, "abc", {txt("\bd\r")}, EntryEnd::enter, "abd"},
        {"del keeps it", Picture::any, 10, 10, "abc", {ext(HOME), ext(DEL), txt("x\r")}, EntryEnd::enter, "xbc"},
        {"ctrl-y still empties", Picture::any, 10, 10, "abc", {txt("\x19xy\r")}, EntryEnd::enter, "xy"},
        {"only the first key replaces", Picture::any, 10, 10, "abc", {txt("xy\r")}, EntryEnd::enter, "xy"},
        {"enter takes the offer", Picture::any, 10, 10, "abc", {txt("\r")}, EntryEnd::enter, "abc"},
        {"esc keeps the offer", Picture::any, 10, 10, "abc", {txt("x\x1b")}, EntryEnd::esc, "abc"},
    };
    for (const EntryCase& c : cases) {
        push_keys(c.keys);
        std::string text = c.start;
        EntryEnd end = wn_entry(w, 2, 1, c.width, c.max_len, c.pic, 0x70, text);
        EXPECT_EQ(end, c.end) << c.name;
        EXPECT_EQ(text, c.result) << c.name;
        EXPECT_FALSE(kbd_hit()) << c.name;
    }
}

TEST_F(KitEntry, FieldShowsTextAndFill) {
    kbd_push_text("ab\r");
    std::string text;
    EXPECT_EQ(wn_entry(w, 2, 1, 6, 6, Picture::any, 0x70, text), EntryEnd::enter);
    // Interior (2, 1) is screen (13, 7).
    EXPECT_EQ(screen_span(13, 7, 6), "ab\xB1\xB1\xB1\xB1");
    EXPECT_EQ(screen_attr(13, 7), 0x70);
    EXPECT_EQ(screen_attr(18, 7), 0x70);
    EXPECT_EQ(screen_attr(19, 7), 0x1F); // beyond the field
    EXPECT_EQ(wn_col(w), 4);             // cursor after the text
    EXPECT_EQ(wn_row(w), 1);
}

TEST_F(KitEntry, FieldWithItsOwnFill) {
    kbd_push_text("ab\r");
    std::string text;
    EntryOptions underscores;
    underscores.fill = '_';
    EXPECT_EQ(wn_entry(w, 2, 1, 6, 6, Picture::any, 0x70, text, underscores), EntryEnd::enter);
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(screen_span(13, 7, 6), "ab____");
}

TEST_F(KitEntry, EscapeRedrawsTheCallersText) {
    kbd_push_text("\x19xyz\x1b");
    std::string text = "old";
    EXPECT_EQ(wn_entry(w, 0, 0, 5, 5, Picture::any, 0x70, text), EntryEnd::esc);
    EXPECT_EQ(text, "old");
    EXPECT_EQ(screen_span(11, 6, 5), "old\xB1\xB1");
}

TEST_F(KitEntry, LongTextScrollsSideways) {
    std::string text;
    kbd_push_text("abcdefghij\r");
    EXPECT_EQ(wn_entry(w, 0, 0, 4, 20, Picture::any, 0x70, text), EntryEnd::enter);
    EXPECT_EQ(text, "abcdefghij");
    // The cursor after "j" stays visible: the field shows "hij" and the fill.
    EXPECT_EQ(screen_span(11, 6, 4), "hij\xB1");
    EXPECT_EQ(wn_col(w), 3);

    kbd_push_ext(scan::HOME);
    kbd_push_text("\r");
    EXPECT_EQ(wn_entry(w, 0, 0, 4, 20, Picture::any, 0x70, text), EntryEnd::enter);
    EXPECT_EQ(screen_span(11, 6, 4), "abcd");
    EXPECT_EQ(wn_col(w), 0);

    // A full field: the cursor rests on the last position.
    text = std::string(20, 'x');
    kbd_push_text("\r");
    EXPECT_EQ(wn_entry(w, 0, 0, 4, 20, Picture::any, 0x70, text), EntryEnd::enter);
    EXPECT_EQ(screen_span(11, 6, 4), "xxxx");
    EXPECT_EQ(wn_col(w), 3);
}

int g_entry_idle = 0;
void entry_idle() { ++g_entry_idle; }

TEST_F(KitEntry, IdleRunsWhileWaitingForKeys) {
    g_entry_idle = 0;
    kit_set_idle(entry_idle);
    std::string text = "x";
    EXPECT_EQ(wn_entry(w, 0, 0, 4, 4, Picture::any, 0x70, text), EntryEnd::esc);
    EXPECT_GE(g_entry_idle, 1);
    kit_set_idle(nullptr);
}

// ---- entry options ----

// A caller's key handler for the option tests: ESC and F1 end as PgDn and PgUp, F2
// replaces the text with "new", F3 is swallowed, F4 recalls "recalled".
EntryKey option_keys(void*, int code, int sc, std::string& text, EntryEnd& end) {
    if (code == 27) {
        end = EntryEnd::pgdn;
        return EntryKey::end;
    }
    if (code != 0) return EntryKey::field;
    if (sc == scan::F1) {
        end = EntryEnd::pgup;
        return EntryKey::end;
    }
    if (sc == scan::F1 + 1) {
        text = "new";
        return EntryKey::replace;
    }
    if (sc == scan::F1 + 2) return EntryKey::ignore;
    if (sc == scan::F1 + 3) {
        text = "recalled";
        return EntryKey::recall;
    }
    return EntryKey::field;
}

struct OptionCase {
    const char* name;
    bool replaces, full_ends, handler;
    int width;
    std::string start;
    std::vector<Key> keys;
    EntryEnd end;
    std::string result;
};

TEST_F(KitEntry, OptionsTable) {
    const int F1 = scan::F1, F2 = scan::F1 + 1, F3 = scan::F1 + 2, F4 = scan::F1 + 3;
    const std::vector<OptionCase> cases = {
        {"first key replaces", true, false, false, 10, "old", {txt("ab\r")}, EntryEnd::enter, "ab"},
        {"after a cursor key it inserts", true, false, false, 10, "old", {ext(HOME), txt("a\r")}, EntryEnd::enter, "aold"},
        {"after backspace it edits", true, false, false, 10, "old", {txt("\bx\r")}, EntryEnd::enter, "olx"},
        {"not a printable key", true, false, false, 10, "old", {txt("\x01" "a\r")}, EntryEnd::enter, "a"},
        {"digits: a refused key is not the first", true, false, false, 10, "12", {txt("x3\r")}, EntryEnd::enter, "3"},
        {"without the option it appends", false, false, false, 10, "old", {txt("a\r")}, EntryEnd::enter, "olda"},
        {"typing the last position ends", false, true, false, 4, "ab", {txt("cd")}, EntryEnd::enter, "abcd"},
        {"overwriting the last position ends", false, true, false, 4, "abcd", {ext(LEFT), ext(INS), txt("X")}, EntryEnd::enter, "abcX"},
        {"a full field takes nothing, stays", false, true, false, 4, "abcd", {ext(HOME), txt("x\r")}, EntryEnd::enter, "abcd"},
        {"inserting short of the end goes on", false, true, false, 4, "ab", {ext(HOME), txt("x\r")}, EntryEnd::enter, "xab"},
        {"handler ends and keeps the text", false, false, true, 10, "old", {txt("x\x1b")}, EntryEnd::pgdn, "oldx"},
        {"handler ends on an extended key", false, false, true, 10, "old", {ext(F1)}, EntryEnd::pgup, "old"},
        {"handler replaces, cursor to start", false, false, true, 10, "old", {ext(F2), txt("a\r")}, EntryEnd::enter, "anew"},
        {"replace arms the first key again", true, false, true, 10, "old", {ext(HOME), ext(F2), txt("a\r")}, EntryEnd::enter, "a"},
        {"replace is cut to the field", false, false, true, 2, "", {ext(F2), txt("\r")}, EntryEnd::enter, "ne"},
        {"swallowed key changes nothing", true, false, true, 10, "old", {ext(F3), txt("a\r")}, EntryEnd::enter, "a"},
        {"handler passes other keys", false, false, true, 10, "old", {ext(scan::DOWN)}, EntryEnd::down, "old"},
        {"recall: typing goes after it", true, false, true, 12, "old", {ext(F4), txt("s\r")}, EntryEnd::enter, "recalleds"},
        {"recall: edited from its end", true, false, true, 12, "", {ext(F4), txt("\b\bx\r")}, EntryEnd::enter, "recallx"},
        {"recall is cut to the field", true, false, true, 4, "", {ext(F4), txt("\r")}, EntryEnd::enter, "reca"},
    };
    for (const OptionCase& c : cases) {
        push_keys(c.keys);
        EntryOptions o;
        o.first_key_replaces = c.replaces;
        o.end_when_full = c.full_ends;
        if (c.handler) o.on_key = option_keys;
        Picture pic = std::string(c.name).find("digits") == 0 ? Picture::digit : Picture::any;
        std::string text = c.start;
        EntryEnd end = wn_entry(w, 2, 1, c.width, c.width, pic, 0x70, text, o);
        EXPECT_EQ(end, c.end) << c.name;
        EXPECT_EQ(text, c.result) << c.name;
        EXPECT_FALSE(kbd_hit()) << c.name;
        while (kbd_hit()) kbd_get();
    }
}

TEST_F(KitEntry, FieldWiderThanItsText) {
    // 21 positions on screen, at most 19 characters.
    kbd_push_text("ABCDEFGHIJKLMNOPQRSTUV\r");
    std::string text;
    EXPECT_EQ(wn_entry(w, 0, 0, 21, 19, Picture::any, 0x70, text), EntryEnd::enter);
    EXPECT_EQ(text, "ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(screen_span(11, 6, 21), "ABCDEFGHIJKLMNOPQRS\xB1\xB1");
}

// ---- menus ----

const MenuColors COLORS = {0x1F, 0x1E, 0x70, 0x1C};

std::vector<MenuItem> items() {
    return {{"Transmit", 't'}, {"Receive", 'r'}, {"Packet", 'P'}, {"Clear buffer", 'b'}};
}

struct MenuCase {
    const char* name;
    int start;
    std::vector<Key> keys;
    int result;
};

using KitMenu = KitTest;

TEST_F(KitMenu, KeysTable) {
    const std::vector<MenuCase> cases = {
        {"enter picks start", 0, {txt("\r")}, 0},
        {"start item", 2, {txt("\r")}, 2},
        {"down", 0, {ext(scan::DOWN), txt("\r")}, 1},
        {"down wraps", 3, {ext(scan::DOWN), txt("\r")}, 0},
        {"up wraps", 0, {ext(scan::UP), txt("\r")}, 3},
        {"up", 2, {ext(scan::UP), txt("\r")}, 1},
        {"end", 0, {ext(scan::END), txt("\r")}, 3},
        {"home", 3, {ext(scan::HOME), txt("\r")}, 0},
        {"hot key", 0, {txt("r")}, 1},
        {"hot key upper case", 0, {txt("B")}, 3},
        {"hot key given upper", 0, {txt("p")}, 2},
        {"esc", 1, {ext(scan::DOWN), txt("\x1b")}, -1},
        {"other keys ignored", 0, {txt("zq"), ext(scan::F1), ext(scan::DOWN), txt("\r")}, 1},
        {"start out of range", 9, {txt("\r")}, 3},
        {"no keys reads esc", 0, {}, -1},
    };
    for (const MenuCase& c : cases) {
        push_keys(c.keys);
        EXPECT_EQ(kit_menu(10, 3, items(), COLORS, c.start), c.result) << c.name;
        EXPECT_FALSE(kbd_hit()) << c.name;
    }
}

TEST_F(KitMenu, DrawsItemsHotKeysAndSelection) {
    KitWindow* back = wn_define(0, 0, 79, 24, Border::none, 0x00, 0x00);
    wn_show(back);
    const std::string before = screen_text();
    std::vector<MenuItem> its = items();
    // Look at the screen while the menu waits: the idle function runs on the starved read.
    static std::string seen;
    static std::vector<uint8_t> attrs;
    seen.clear();
    attrs.clear();
    kit_set_idle([] {
        seen = screen_text();
        for (int r = 3; r <= 8; ++r)
            for (int c = 10; c <= 25; ++c) attrs.push_back(screen_attr(c, r));
    });
    kbd_push_ext(scan::DOWN);
    EXPECT_EQ(kit_menu(10, 3, its, COLORS, 0, " HF "), -1);
    kit_set_idle(nullptr);
    ASSERT_FALSE(seen.empty());
    auto row = [&](int r) { return seen.substr(static_cast<size_t>(r * 81 + 10), 16); };
    auto attr = [&](int c, int r) { return attrs[static_cast<size_t>((r - 3) * 16 + (c - 10))]; };
    // "Clear buffer" is the longest item: 12 + 2 inside, 16 outside.
    EXPECT_EQ(row(3), "\xC9\xCD\xCD\xCD\xCD\xCD HF \xCD\xCD\xCD\xCD\xCD\xBB");
    EXPECT_EQ(row(4), "\xBA Transmit     \xBA");
    EXPECT_EQ(row(5), "\xBA Receive      \xBA");
    EXPECT_EQ(row(7), "\xBA Clear buffer \xBA");
    EXPECT_EQ(row(8), "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC");
    EXPECT_EQ(attr(10, 3), 0x1E);          // border
    EXPECT_EQ(attr(12, 4), COLORS.hotkey); // T of Transmit
    EXPECT_EQ(attr(13, 4), COLORS.text);
    EXPECT_EQ(attr(12, 5), COLORS.selected); // Receive is selected after DOWN
    EXPECT_EQ(attr(20, 5), COLORS.selected);
    EXPECT_EQ(attr(12, 6), COLORS.hotkey);   // P of Packet
    EXPECT_EQ(attr(18, 7), COLORS.hotkey);   // b of "Clear buffer", first b
    EXPECT_EQ(attr(12, 7), COLORS.text);
    // Closed afterwards, the screen as before.
    EXPECT_EQ(screen_text(), before);
}

TEST_F(KitMenu, GivenWidthAndHotKeyPlace) {
    std::vector<MenuItem> its = {{" Enter transmit mode", 't', 7}, {" Return HF", 'H'}};
    static std::string top, first;
    static uint8_t hot_attr = 0, plain_attr = 0;
    kit_set_idle([] {
        top = screen_row_text(0).substr(0, 23);
        first = screen_row_text(1).substr(0, 23);
        hot_attr = screen_attr(9, 1);   // "t" of "transmit": item column 7, after the border and blank
        plain_attr = screen_attr(5, 1); // "t" of "Enter"
    });
    EXPECT_EQ(kit_menu(0, 0, its, COLORS, 1, {}, 23), -1);
    kit_set_idle(nullptr);
    EXPECT_EQ(top, "\xC9" + std::string(21, '\xCD') + "\xBB");
    EXPECT_EQ(first, "\xBA  Enter transmit mode\xBA");
    EXPECT_EQ(hot_attr, COLORS.hotkey);
    EXPECT_EQ(plain_attr, COLORS.text);
    kbd_push_text("t");
    EXPECT_EQ(kit_menu(0, 0, its, COLORS, 1, {}, 23), 0);
}

TEST_F(KitMenu, HeadlessMouseOnlyWhenATestSaysSo) {
    EXPECT_FALSE(kit_mouse_present());
    kit_set_headless_mouse(true);
    EXPECT_TRUE(kit_mouse_present());
    ASSERT_TRUE(kit_init(Backend::headless));
    EXPECT_FALSE(kit_mouse_present());
}

TEST_F(KitMenu, IdleFunctionMayTypeTheNextKey) {
    static int calls = 0;
    calls = 0;
    kit_set_idle([] {
        if (calls++ == 0) kbd_push_text("r");
    });
    EXPECT_EQ(kit_menu(10, 3, items(), COLORS, 0), 1);
    EXPECT_EQ(kbd_starved_count(), 0);
    kit_set_idle(nullptr);
}

TEST_F(KitMenu, MouseClickPicksAnItem) {
    // The menu's first item is on screen row 4; "Packet" is row 6.
    kbd_push_click(40, 6);  // outside: ignored
    kbd_push_click(12, 3);  // the border: ignored
    kbd_push_click(14, 6);
    EXPECT_EQ(kit_menu(10, 3, items(), COLORS, 0), 2);
}

TEST_F(KitMenu, KeptOnTheScreenAndEmptyMenu) {
    EXPECT_EQ(kit_menu(0, 0, {}, COLORS, 0), -1);
    static uint8_t corner = 0;
    kit_set_idle([] { corner = screen_char(79, 24); });
    EXPECT_EQ(kit_menu(75, 23, items(), COLORS, 0), -1);
    kit_set_idle(nullptr);
    EXPECT_EQ(corner, 0xBC);
}

} // namespace
