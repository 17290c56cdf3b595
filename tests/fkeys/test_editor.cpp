// The ALT-K menu and the key-group editor on the headless screen: the layout, the
// movement between fields, keeping and abandoning the edits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ascii.h"
#include "core/config.h"
#include "fkeys/fkeys.h"
#include "fkeys/line_fixture.h"
#include "platform/kit/kit.h"

using namespace linetest;

namespace {

constexpr int ENTER = CR;

// The screen as it was when the typed keys ran out (the headless kit runs the idle
// function then, and answers ESC).
struct Snapshot {
    std::vector<std::string> rows;
    std::vector<std::vector<uint8_t>> attrs;
    int cursor_row = -1;
};
Snapshot g_snap;
void take_snapshot() {
    g_snap = {};
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        g_snap.rows.push_back(screen_row_text(r));
        std::vector<uint8_t> a;
        for (int c = 0; c < SCREEN_COLS; ++c) a.push_back(screen_attr(c, r));
        g_snap.attrs.push_back(a);
    }
}

// Keys for the editor: text, or extended keys by scan code.
void type(const std::string& text) { kbd_push_text(text); }
void ext(int sc) { kbd_push_ext(sc); }

class Editor : public LineTest {
protected:
    void SetUp() override {
        LineTest::SetUp();
        kit_set_idle(take_snapshot);
        g_snap = {};
    }
    // The text in field k (1-10) of the snapshot: interior row 2(k-1)+1, 77 columns.
    static std::string field(int k) { return g_snap.rows[static_cast<size_t>(2 * (k - 1) + 2)].substr(1, 77); }
    static std::string shown(const std::string& text) {
        std::string s = text;
        s.resize(77, static_cast<char>(ENTRY_FILL));
        return s;
    }
};

TEST_F(Editor, LayoutOfTheAltGroup) {
    set_fkey_text(FKEY_ALT, 3, "hello\n");
    set_fkey_text(FKEY_ALT, 10, "ten]x");
    edit_key_group(FKEY_ALT); // the keys run out at once: the snapshot, then ESC
    ASSERT_EQ(g_snap.rows.size(), 25u);
    const uint8_t border = attr_of(g_colors.menubdrfg, g_colors.menubdrbg);
    EXPECT_EQ(static_cast<uint8_t>(g_snap.rows[0][0]), 0xC9);
    EXPECT_EQ(static_cast<uint8_t>(g_snap.rows[24][79]), 0xBC);
    EXPECT_EQ(g_snap.attrs[0][0], border);
    EXPECT_NE(g_snap.rows[0].find("< Quorrel Function Keys >"), std::string::npos);
    for (int k = 1; k <= 10; ++k) {
        std::string label = "ALT F" + std::to_string(k);
        EXPECT_EQ(g_snap.rows[static_cast<size_t>(2 * (k - 1) + 1)].substr(2, label.size()), label);
        EXPECT_EQ(g_snap.attrs[static_cast<size_t>(2 * (k - 1) + 1)][2], attr_of(g_colors.entrykey, g_colors.entrybg));
        EXPECT_EQ(g_snap.attrs[static_cast<size_t>(2 * (k - 1) + 2)][1], attr_of(g_colors.entryfg, g_colors.entrybg));
    }
    EXPECT_EQ(field(3), shown("hello"));
    EXPECT_EQ(field(10), shown("ten]x"));
    EXPECT_EQ(field(1), shown(""));
    auto centred = [](const std::string& t) {
        int pad = (78 - static_cast<int>(t.size())) / 2;
        return std::string(static_cast<size_t>(pad), ' ') + t;
    };
    std::string file_row = centred("CURRENT FILE:  (unnamed)");
    EXPECT_EQ(g_snap.rows[22].substr(1, file_row.size()), file_row);
    std::string hint = centred("Press PgDn when you're done, or ESC to abort");
    EXPECT_EQ(g_snap.rows[23].substr(1, hint.size()), hint);
    EXPECT_EQ(g_snap.attrs[22][1 + file_row.size() - 1], attr_of(g_colors.entrymsg, g_colors.entrybg));
    // The editor is gone afterwards, and nothing changed.
    EXPECT_EQ(screen_row_text(0).find("Quorrel Function Keys"), std::string::npos);
    EXPECT_EQ(fkey_text(FKEY_ALT, 3), "hello\n");
}

TEST_F(Editor, PlainGroupReservesF1AndWrapsPastIt) {
    for (int k = 2; k <= 10; ++k) set_fkey_text(FKEY_PLAIN, k, "k" + std::to_string(k));
    set_fkey_text(FKEY_PLAIN, 1, "help def");
    // Up on F2 goes to F10; Down on F10 back to F2 (where the first key typed replaces
    // the definition, and after End goes in after it).
    ext(scan::UP);
    ext(scan::END);
    type("A");
    ext(scan::DOWN);
    type("B");
    ext(scan::PGDN);
    edit_key_group(FKEY_PLAIN);
    EXPECT_EQ(fkey_text(FKEY_PLAIN, 10), "k10A");
    EXPECT_EQ(fkey_text(FKEY_PLAIN, 2), "B");
    EXPECT_EQ(fkey_text(FKEY_PLAIN, 1), "help def");
    for (int k = 3; k <= 9; ++k) EXPECT_EQ(fkey_text(FKEY_PLAIN, k), "k" + std::to_string(k));

    edit_key_group(FKEY_PLAIN); // look at it
    std::string reserved = "RESERVED" + std::string(69, ' ');
    EXPECT_EQ(field(1), reserved);
    EXPECT_EQ(g_snap.rows[1].substr(2, 2), "F1");
    // The cursor starts in F2's field.
    EXPECT_EQ(field(2), shown("B"));
}

TEST_F(Editor, EscapeAfterSeveralChangesKeepsEverything) {
    set_fkey_text(FKEY_CTRL, 1, "one");
    set_fkey_text(FKEY_CTRL, 2, "two\n");
    type("xx");
    ext(scan::DOWN);
    type(std::string(1, CTRL_Y) + "new");
    type("\r");
    type("third");
    type(std::string(1, ESC));
    edit_key_group(FKEY_CTRL);
    EXPECT_EQ(fkey_text(FKEY_CTRL, 1), "one");
    EXPECT_EQ(fkey_text(FKEY_CTRL, 2), "two\n");
    EXPECT_EQ(fkey_text(FKEY_CTRL, 3), "");
}

TEST_F(Editor, PageDownOnTheFirstFieldKeepsThatChangeOnly) {
    write_file("quorrel.key", "KEY SHIFT F1\r\none\r\nKEY SHIFT F2\r\ntwo\r\nKEY SHIFT F5\r\n" +
                                  std::string(79, 'v') + "\r\nKEY SHIFT F6\r\n" + std::string(78, 'w') + "\r\n");
    ASSERT_EQ(load_key_file("quorrel.key"), 0);
    ext(scan::END);
    type("!");
    ext(scan::PGDN);
    edit_key_group(FKEY_SHIFT);
    EXPECT_EQ(fkey_text(FKEY_SHIFT, 1), "one!");
    // Fields not entered: definitions from the file lose their line end only, long
    // ones keep their full length.
    EXPECT_EQ(fkey_text(FKEY_SHIFT, 2), "two");
    EXPECT_EQ(fkey_text(FKEY_SHIFT, 5), std::string(79, 'v'));
    EXPECT_EQ(fkey_text(FKEY_SHIFT, 6), std::string(78, 'w'));
    EXPECT_EQ(fkey_text(FKEY_SHIFT, 3), "");
}

TEST_F(Editor, AnEnteredFieldHoldsAtMost77) {
    set_fkey_text(FKEY_ALT, 2, std::string(79, 'q'));
    ext(scan::DOWN); // into ALT F2
    ext(scan::DOWN); // and out again
    ext(scan::PGUP);
    edit_key_group(FKEY_ALT);
    EXPECT_EQ(fkey_text(FKEY_ALT, 2), std::string(77, 'q'));
}

TEST_F(Editor, EmptiedFieldMakesTheKeyUndefined) {
    set_fkey_text(FKEY_ALT, 1, "gone soon");
    type(std::string(1, CTRL_Y));
    ext(scan::PGDN);
    edit_key_group(FKEY_ALT);
    EXPECT_EQ(fkey_text(FKEY_ALT, 1), "");
    sounds_.clear();
    execute_function_key(FKEY_ALT, 1);
    EXPECT_EQ(beeps(), 1);
    EXPECT_EQ(window_row(g_wt.screen[CMDWIN], 0), "ALT F1 NOT DEFINED!");
}

TEST_F(Editor, EnterWalksTheFieldsAndEndsAfterTheLast) {
    for (int k = 1; k <= 10; ++k) type(std::string(1, static_cast<char>('a' + k - 1)) + "\r");
    edit_key_group(FKEY_CTRL);
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(fkey_text(FKEY_CTRL, k), std::string(1, static_cast<char>('a' + k - 1)));
    EXPECT_FALSE(kbd_hit());
}

TEST_F(Editor, TabStaysOnTheSameKeyAndUpWrapsToTen) {
    type("a");
    type(std::string(1, TAB));
    type("b");
    ext(scan::UP);
    type("z");
    ext(scan::PGDN);
    edit_key_group(FKEY_SHIFT);
    // Entered again, the field takes a new value as at first.
    EXPECT_EQ(fkey_text(FKEY_SHIFT, 1), "b");
    EXPECT_EQ(fkey_text(FKEY_SHIFT, 10), "z");
}

TEST_F(Editor, ShowsTheCurrentKeyFile) {
    write_file("quorrel.key", "KEY F2\r\nx\r\n");
    ASSERT_EQ(load_key_file("quorrel.key"), 0);
    edit_key_group(FKEY_PLAIN);
    EXPECT_NE(g_snap.rows[22].find("CURRENT FILE:  quorrel.key"), std::string::npos);
}

// The menu's items as the screen shows them.
const char* const MENU_TEXTS[] = {
    " F2 through F10             ", " ALT F1 through ALT F10     ", " CTRL F1 through CTRL F10   ",
    " SHIFT F1 through SHIFT F10 ", " Load new function key file ", " Save function keys to file ",
    " Exit                       ",
};

TEST_F(Editor, MenuLayoutAndColours) {
    function_key_menu(); // ESC at once
    ASSERT_EQ(g_snap.rows.size(), 25u);
    // 31 columns by 9 rows from the top left corner.
    EXPECT_EQ(static_cast<uint8_t>(g_snap.rows[0][0]), 0xC9);
    EXPECT_EQ(static_cast<uint8_t>(g_snap.rows[0][30]), 0xBB);
    EXPECT_EQ(static_cast<uint8_t>(g_snap.rows[8][0]), 0xC8);
    EXPECT_EQ(static_cast<uint8_t>(g_snap.rows[8][30]), 0xBC);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(g_snap.rows[static_cast<size_t>(i + 1)].substr(1, 28), MENU_TEXTS[i]) << i;
        EXPECT_EQ(g_snap.rows[static_cast<size_t>(i + 1)][29], ' ') << i;
    }
    EXPECT_EQ(g_snap.attrs[0][0], attr_of(g_colors.menubdrfg, g_colors.menubdrbg));
    EXPECT_EQ(g_snap.attrs[1][5], attr_of(g_colors.menuselfg, g_colors.menuselbg)); // the first is highlighted
    EXPECT_EQ(g_snap.attrs[2][6], attr_of(g_colors.menufg, g_colors.menubg));
    // The selecting letters: A of ALT, k of keys.
    EXPECT_EQ(g_snap.attrs[2][2], attr_of(g_colors.menufirstfg, g_colors.menufirstbg));
    size_t k_at = std::string(MENU_TEXTS[5]).find('k');
    EXPECT_EQ(g_snap.attrs[6][1 + k_at], attr_of(g_colors.menufirstfg, g_colors.menufirstbg));
    // No mouse: no menu bar.
    EXPECT_EQ(g_snap.rows[1].find("Function Keys"), std::string::npos);
    EXPECT_EQ(screen_row_text(1).find("F2 through"), std::string::npos);
}

TEST_F(Editor, MenuBarWithAMouse) {
    kit_mouse_on();
    kit_set_headless_mouse(true);
    function_key_menu();
    EXPECT_EQ(g_snap.rows[1].substr(1, 15), " Function Keys ");
    EXPECT_EQ(static_cast<uint8_t>(g_snap.rows[0][16]), 0xBB);
    EXPECT_EQ(static_cast<uint8_t>(g_snap.rows[3][0]), 0xC9);
    EXPECT_EQ(g_snap.rows[4].substr(1, 28), MENU_TEXTS[0]);
    EXPECT_EQ(static_cast<uint8_t>(g_snap.rows[11][30]), 0xBC);
    // A click on an item picks it: the ALT group's editor.
    kbd_push_click(10, 5);
    type("x");
    ext(scan::PGDN);
    function_key_menu();
    EXPECT_EQ(fkey_text(FKEY_ALT, 1), "x");
    kit_mouse_off();
}

// The menu opens on the item last taken, within one ALT-K and at the next; Exit and ESC
// leave that as it was.
TEST_F(Editor, MenuReopensOnTheItemLastTaken) {
    type("c");                    // CTRL F1 through CTRL F10
    type(std::string(1, ESC));    // out of the editor: the menu again
    type("\r");                   // the CTRL group again
    type("x");
    ext(scan::PGDN);
    type(std::string(1, ESC));    // the menu left with ESC
    function_key_menu();
    EXPECT_EQ(fkey_text(FKEY_CTRL, 1), "x");
    EXPECT_EQ(fkey_text(FKEY_PLAIN, 2), "");
    type("\r");                   // the next ALT-K: the CTRL group once more
    type("y");
    ext(scan::PGDN);
    type("e");                    // Exit
    function_key_menu();
    EXPECT_EQ(fkey_text(FKEY_CTRL, 1), "y");
    type("\r");
    type("z");
    ext(scan::PGDN);
    type(std::string(1, ESC));
    function_key_menu();
    EXPECT_EQ(fkey_text(FKEY_CTRL, 1), "z");
    EXPECT_FALSE(kbd_hit());
}

TEST_F(Editor, MenuLettersPickTheirItems) {
    // a edits the ALT group (in either case); the editor keeps the change with PgDn.
    type("A");
    type("x");
    ext(scan::PGDN);
    type("e");
    function_key_menu();
    EXPECT_EQ(fkey_text(FKEY_ALT, 1), "x");
    EXPECT_FALSE(kbd_hit());
    // k starts the save: the name prompt, then the file.
    type("k\r");
    type("E");
    function_key_menu();
    EXPECT_EQ(read_file("quorrel.key"), "KEY ALT F1\r\nx\r\n");
    EXPECT_EQ(current_key_file(), "quorrel.key");
    // l loads: ESC at the name prompt changes nothing.
    type("l");
    type(std::string(1, ESC));
    type("e");
    function_key_menu();
    EXPECT_EQ(fkey_text(FKEY_ALT, 1), "x");
    // Down to the load item, Enter, a name: the table comes from that file.
    write_file("other.key", "KEY CTRL F9\r\nnine\r\n");
    ext(scan::END);
    ext(scan::UP);
    ext(scan::UP);
    type("\r");
    type(std::string(1, CTRL_Y) + "other.key\r");
    type(std::string(1, ESC));
    function_key_menu();
    EXPECT_EQ(fkey_text(FKEY_ALT, 1), "");
    EXPECT_EQ(fkey_text(FKEY_CTRL, 9), "nine\n");
    EXPECT_EQ(current_key_file(), "other.key");
}

} // namespace
