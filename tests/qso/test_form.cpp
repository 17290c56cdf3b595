// The QSO form: its layout, the editing keys of its fields and the moves between them,
// and how it is loaded in normal and host mode.
#include "qso/qso_fixture.h"
#include "time_zone.h"

using namespace qsotest;
using prompt::seen;
using prompt::seen_attr;
using prompt::seen_row;

namespace {

// A text centred on the form's 78-column interior, as a screen row of 80 (borders aside).
std::string centred(const std::string& s) {
    int pad = (78 - static_cast<int>(s.size())) / 2;
    return std::string(static_cast<size_t>(pad), ' ') + s;
}

TEST_F(QsoTest, FormLayout) {
    g_qso.form.field[qso::CALLSIGN] = "W1AW";
    g_qso.form.field[qso::COMMENTS] = "nice";
    log_qso({text("\x1b"), text("\x1b")});
    ASSERT_GE(prompt::steps_seen(), 1u);
    const uint8_t key_attr = attr_of(g_colors.entrykey, g_colors.entrybg);
    const uint8_t field_attr = attr_of(g_colors.entryfg, g_colors.entrybg);
    const uint8_t msg_attr = attr_of(g_colors.entrymsg, g_colors.entrybg);
    const uint8_t border_attr = attr_of(g_colors.menubdrfg, g_colors.menubdrbg);

    // The whole screen, a double border with the title in the top row.
    std::string top = seen_row(0, 0);
    EXPECT_EQ(static_cast<uint8_t>(top[0]), 0xC9);
    EXPECT_EQ(static_cast<uint8_t>(top[79]), 0xBB);
    EXPECT_NE(top.find("< Quorrel QSO Logger >"), std::string::npos);
    EXPECT_EQ(static_cast<uint8_t>(seen_row(0, 24)[0]), 0xC8);
    EXPECT_EQ(seen_attr(0, 0, 12), border_attr);

    // Labels centred on their interior rows (screen row = interior row + 1).
    const std::pair<int, const char*> labels[] = {
        {1, "      CALLSIGN           FREQUENCY (MHz)   "},
        {3, "        DATE            TIME ON      TIME OFF "},
        {5, "   MODE        POWER        RPT RCVD      RPT SENT "},
        {7, "                            QTH                             "},
        {9, "                            NAME                            "},
        {11, "                          QSL INFO                          "},
        {13, "                          COMMENTS                          "},
    };
    for (const auto& [row, label] : labels) {
        std::string want = centred(label);
        EXPECT_EQ(seen(0, 1, row + 1, static_cast<int>(want.size())), want) << label;
        EXPECT_EQ(seen_attr(0, 1 + static_cast<int>(want.size()) - 3, row + 1), key_attr) << label;
    }
    // Each field at its place: fill characters beyond its text, the field's colours,
    // and nothing of it one cell further.
    struct Place {
        int row, col, width;
        std::string text;
    };
    const Place places[] = {
        {2, 17, 20, "W1AW"}, {2, 40, 20, ""}, {4, 16, 20, ""}, {4, 39, 10, ""}, {4, 52, 10, ""},
        {6, 13, 10, ""},     {6, 26, 10, ""}, {6, 40, 10, ""}, {6, 54, 10, ""}, {8, 9, 60, ""},
        {10, 9, 60, ""},     {12, 9, 60, ""}, {14, 9, 60, "nice"},
    };
    for (const Place& p : places) {
        std::string want = p.text + std::string(static_cast<size_t>(p.width) - p.text.size(), '\xB1');
        EXPECT_EQ(seen(0, p.col + 1, p.row + 1, p.width), want) << p.row << "," << p.col;
        EXPECT_EQ(seen_attr(0, p.col + 1, p.row + 1), field_attr);
        EXPECT_EQ(seen_attr(0, p.col + p.width, p.row + 1), field_attr);
        EXPECT_NE(static_cast<uint8_t>(seen(0, p.col + p.width + 1, p.row + 1, 1)[0]), 0xB1);
    }
    // The help lines.
    const std::pair<int, const char*> help[] = {
        {17, "ALT-C clears all fields       CTRL-Y clears current field "},
        {18, "ALT-D inserts current date    ALT-T inserts current time  "},
        {19, "ALT-W inserts callsign of remote (if known to Quorrel)    "},
        {22, "Press ESC when you're done"},
    };
    for (const auto& [row, line] : help) {
        std::string want = centred(line);
        EXPECT_EQ(seen(0, 1, row + 1, static_cast<int>(want.size())), want);
        EXPECT_EQ(seen_attr(0, 1 + static_cast<int>(want.size()) - 5, row + 1), msg_attr);
    }
    // Gone afterwards.
    EXPECT_EQ(screen_text().find("Quorrel QSO Logger"), std::string::npos);
}

// Keys typed into the form (ending with ESC), and the fields they leave.
struct KeyCase {
    const char* name;
    std::vector<Key> keys;
    std::vector<std::pair<int, std::string>> fields; // the non-empty fields afterwards
    int beeps = 0;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class FormKeys : public QsoTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(FormKeys, LeaveTheFields) {
    const KeyCase& c = GetParam();
    enter_host();
    int n = stream_window('1', 'B');
    connect(n, "PA3XYZ/MM-15");
    // The window holds an open entry, so the form starts with its texts.
    give_entry(n, {{qso::CALLSIGN, "OLDCALL"}, {qso::TIME_ON, "0900"}});
    log_qso({c.keys + Key{ESC, 0}});
    QsoRecord want;
    for (const auto& [f, t] : c.fields) want.field[f] = t;
    for (int f = 0; f < qso::FIELDS; ++f) EXPECT_EQ(form().field[f], want.field[f]) << c.name << " field " << f;
    EXPECT_EQ(beeps(), c.beeps) << c.name;
    // Not written (the file prompt read ESC): the window keeps what the form held.
    for (int f = 0; f < qso::FIELDS; ++f) EXPECT_EQ(win(n).qso.field[f], want.field[f]) << c.name;
}

const std::string FULL20 = "ABCDEFGHIJKLMNOPQRST";

INSTANTIATE_TEST_SUITE_P(
    Qso, FormKeys,
    ::testing::Values(
        KeyCase{"NothingTyped", {}, {{qso::CALLSIGN, "OLDCALL"}, {qso::TIME_ON, "0900"}}},
        KeyCase{"FirstKeyReplaces", text("W1AW"), {{qso::CALLSIGN, "W1AW"}, {qso::TIME_ON, "0900"}}},
        KeyCase{"CursorKeyThenTypingEdits", HOME + "X", {{qso::CALLSIGN, "XOLDCALL"}, {qso::TIME_ON, "0900"}}},
        KeyCase{"BackspaceThenTypingEdits", text("\bL"), {{qso::CALLSIGN, "OLDCALL"}, {qso::TIME_ON, "0900"}}},
        KeyCase{"CtrlYEmptiesTheField", text("\x19"), {{qso::TIME_ON, "0900"}}},
        KeyCase{"EnterMovesOn", text("\r14.070"), {{qso::CALLSIGN, "OLDCALL"}, {qso::FREQUENCY, "14.070"}, {qso::TIME_ON, "0900"}}},
        KeyCase{"TypingTheLastPositionEnds", text(FULL20 + "7"),
                {{qso::CALLSIGN, FULL20}, {qso::FREQUENCY, "7"}, {qso::TIME_ON, "0900"}}},
        KeyCase{"TabStaysInTheField", text("\tA\tB"), {{qso::CALLSIGN, "B"}, {qso::TIME_ON, "0900"}}},
        KeyCase{"UpFromCallsignIsComments", UP + "bye", {{qso::CALLSIGN, "OLDCALL"}, {qso::TIME_ON, "0900"}, {qso::COMMENTS, "bye"}}},
        KeyCase{"DownFromCommentsIsCallsign", UP + DOWN + "N0CALL",
                {{qso::CALLSIGN, "N0CALL"}, {qso::TIME_ON, "0900"}}},
        KeyCase{"DownAndUp", DOWN + DOWN + UP + "145.01",
                {{qso::CALLSIGN, "OLDCALL"}, {qso::FREQUENCY, "145.01"}, {qso::TIME_ON, "0900"}}},
        KeyCase{"AltCClearsAllAndStartsAgain", text("\r14") + ext(scan::ALT_C) + "G3XYZ", {{qso::CALLSIGN, "G3XYZ"}}},
        KeyCase{"AltDInsertsTheDate", text("\r\r") + ext(scan::ALT_D),
                {{qso::CALLSIGN, "OLDCALL"}, {qso::DATE, "05 Mar 2024"}, {qso::TIME_ON, "0900"}}},
        KeyCase{"AltDThenTypingReplaces", text("\r\r") + ext(scan::ALT_D) + "today",
                {{qso::CALLSIGN, "OLDCALL"}, {qso::DATE, "today"}, {qso::TIME_ON, "0900"}}},
        KeyCase{"AltDTooLongForTimeOnIsRefused", text("\r\r\r") + ext(scan::ALT_D),
                {{qso::CALLSIGN, "OLDCALL"}, {qso::TIME_ON, "0900"}}, 1},
        KeyCase{"AltTInsertsTheTime", text("\r\r\r") + ext(scan::ALT_T),
                {{qso::CALLSIGN, "OLDCALL"}, {qso::TIME_ON, "12:34:56"}}},
        KeyCase{"AltWInsertsTheCallsign", std::vector<Key>{ext(scan::ALT_W)},
                {{qso::CALLSIGN, "PA3XYZ/MM-15"}, {qso::TIME_ON, "0900"}}},
        KeyCase{"AltWCursorAtTheStart", ext(scan::ALT_W) + ext(scan::RIGHT) + "/",
                {{qso::CALLSIGN, "P/A3XYZ/MM-15"}, {qso::TIME_ON, "0900"}}},
        KeyCase{"AltWTooLongForPowerIsRefused", text("\r\r\r\r\r\r") + ext(scan::ALT_W),
                {{qso::CALLSIGN, "OLDCALL"}, {qso::TIME_ON, "0900"}}, 1},
        KeyCase{"EnterOnCommentsEndsTheForm", UP + "x\rlost",
                {{qso::CALLSIGN, "OLDCALL"}, {qso::TIME_ON, "0900"}, {qso::COMMENTS, "x"}}},
        KeyCase{"PgDnEndsTheForm", text("A") + ext(scan::PGDN) + "lost", {{qso::CALLSIGN, "A"}, {qso::TIME_ON, "0900"}}},
        KeyCase{"PgUpClearsAll", text("A") + ext(scan::PGUP) + "B", {{qso::CALLSIGN, "B"}}}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// With LOGUTC, ALT-D and ALT-T give the date and time in UTC: in Tokyo at 05:00 on
// 5 March it is still 4 March in UTC.
TEST_F(QsoTest, AltDAndAltTGiveUtcWhereTheLogIsKeptInUtc) {
    const TimeZone zone("Asia/Tokyo");
    clock_set_fixed({2024, 3, 5, 5, 0, 7, 2});
    g_config.logutc = true;
    log_qso({text("\r\r") + ext(scan::ALT_D) + text("\r") + ext(scan::ALT_T) + Key{ESC, 0}, text("\x1b")});
    EXPECT_EQ(form().field[qso::DATE], "04 Mar 2024");
    EXPECT_EQ(form().field[qso::TIME_ON], "20:00:07");
    // Without it, the local clock.
    g_config.logutc = false;
    log_qso({text("\r\r") + ext(scan::ALT_D) + text("\r") + ext(scan::ALT_T) + Key{ESC, 0}, text("\x1b")});
    EXPECT_EQ(form().field[qso::DATE], "05 Mar 2024");
    EXPECT_EQ(form().field[qso::TIME_ON], "05:00:07");
}

TEST_F(QsoTest, AltWOnAStreamNotConnectedEmptiesTheField) {
    int n = stream_window('1', 'C');
    give_entry(n, {{qso::CALLSIGN, "OLDCALL"}});
    set_callsign(n, "STALE");
    log_qso({ext(scan::ALT_W) + Key{ESC, 0}});
    EXPECT_EQ(form().field[qso::CALLSIGN], "");
}

TEST_F(QsoTest, AltWTakesOnlyPrintableCharactersOfTheCallsign) {
    enter_host();
    int n = stream_window('1', 'B');
    connect(n, "K1\x1b[2JAB\x7f\x9b" "C");
    log_qso({ext(scan::ALT_W) + Key{ESC, 0}});
    EXPECT_EQ(form().field[qso::CALLSIGN], "K1[2JABC");
}

TEST_F(QsoTest, TheFieldOnScreenFollowsTheKeys) {
    // After ALT-C the fields on screen are empty too.
    g_qso.form.field[qso::QTH] = "Newington";
    log_qso({{ext(scan::ALT_C)}, text("\x1b")});
    ASSERT_EQ(prompt::steps_seen(), 2u);
    EXPECT_EQ(seen(0, 10, 9, 9), "Newington");
    EXPECT_EQ(seen(1, 10, 9, 9), std::string(9, '\xB1'));
}

// ---- loading the form ----

TEST_F(QsoTest, NormalModeKeepsTheFormUntilTheModeChanges) {
    log_qso({text("W1AW\x1b")});
    EXPECT_EQ(form().field[qso::CALLSIGN], "W1AW");
    EXPECT_TRUE(open(CMDWIN)); // the prompt was abandoned
    // Shown again as it was.
    log_qso({text("\x1b")});
    EXPECT_EQ(form().field[qso::CALLSIGN], "W1AW");
    // Host mode begins: the mode-changed flag empties the form in normal mode later on.
    qso_mode_changed();
    clear_qso_entry(CMDWIN);
    log_qso({text("\x1b")});
    EXPECT_EQ(form().field[qso::CALLSIGN], "");
    EXPECT_FALSE(g_qso.mode_changed);
    EXPECT_FALSE(open(CMDWIN));
}

TEST_F(QsoTest, HostModeShowsEachWindowsOwnEntry) {
    enter_host();
    int three = stream_window('1', 'B');
    int four = stream_window('1', 'C');
    select_window(three);
    log_qso({text("W1AW\x1b")});
    EXPECT_TRUE(open(three));
    EXPECT_EQ(win(three).qso.field[qso::CALLSIGN], "W1AW");
    // Another window: a fresh form.
    select_window(four);
    log_qso({text("\x1b")});
    ASSERT_GE(prompt::steps_seen(), 1u);
    EXPECT_EQ(seen(0, 18, 3, 20), std::string(20, '\xB1'));
    EXPECT_FALSE(open(four));
    // Back: its entry again.
    select_window(three);
    log_qso({text("\x1b")});
    EXPECT_EQ(seen(0, 18, 3, 4), "W1AW");
    EXPECT_EQ(win(three).qso.field[qso::CALLSIGN], "W1AW");
}

TEST_F(QsoTest, HostModeWindowWithoutOpenEntryIsCleared) {
    enter_host();
    int n = stream_window('1', 'B');
    give_entry(n, {{qso::NAME, "left over"}}, false);
    g_qso.form.field[qso::NAME] = "previous";
    log_qso({text("\x1b")});
    EXPECT_EQ(win(n).qso.field[qso::NAME], "");
    EXPECT_EQ(form().field[qso::NAME], "");
}

TEST_F(QsoTest, LeavingWithAllFieldsEmptyClearsTheEntry) {
    give_entry(CMDWIN, {{qso::CALLSIGN, "W1AW"}});
    g_qso.form.field[qso::CALLSIGN] = "W1AW";
    log_qso({text("\x19\x1b")});
    EXPECT_FALSE(open(CMDWIN));
    EXPECT_EQ(prompt::steps_seen(), 1u); // no file prompt
    EXPECT_TRUE(fs::is_empty(dir));
}

} // namespace
