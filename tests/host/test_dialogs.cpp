// The stream-window dialogs: adding a window, changing a window's stream, its connect
// information and PACLEN, and the HF specials menu.
#include "dialogs/dialogs.h"
#include "host/dialogs.h"
#include "host/host_fixture.h"
#include "host/prompt_script.h"
#include "display/overlay.h"
#include "display/statusbar.h"

using namespace hosttest;
using prompt::ext;
using prompt::Key;
using prompt::seen;
using prompt::seen_attr;
using prompt::seen_row;
using prompt::text;

namespace {

// Every test starts in host mode with nothing captured, so bytes found in captured() afterwards
// were sent by what the test itself did. The helpers put a window into a known state directly, and
// the dialogs are then driven by a prompt script.
class DialogTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        enter_host();
    }
    void TearDown() override {
        // The script and its idle callback outlive a test object, and a dialog that ends early
        // leaves steps unplayed. They are dropped here, before the base class shuts the kit down.
        prompt::stop();
        HostTest::TearDown();
    }
    // The window is made current because the dialogs tested with it act on the current window.
    // Whatever was captured while opening and selecting is discarded, so a later check of
    // captured() sees the dialog alone.
    int stream_window(uint8_t port, uint8_t stream) {
        int n = open_stream_window(port, stream);
        select_window(n);
        captured().clear();
        return n;
    }
    // Returned as a std::string so that EXPECT_EQ compares the characters and not the address of
    // the array.
    static std::string call(int n) { return g_wt.w[n].callsign; }
    static bool connected(int n) { return g_wt.w[n].has(wflag::CONNECTED); }
    // Sets the flag and the callsign directly, without passing a status frame through
    // host_receive.
    static void connect(int n, const char* c) {
        set_connected(n, true);
        set_callsign(n, c);
    }
    // The pop-up of columns 10-61, rows 7-11: its interior rows at a step.
    static std::string entry_row(size_t step, int row) { return seen(step, 11, 8 + row, 50); }
    // The default of 50 is the pop-up's interior width, columns 11 to 60. s must not be longer
    // than n: the subtraction is unsigned and would wrap to a huge count.
    static std::string padded(const std::string& s, size_t n = 50) { return s + std::string(n - s.size(), ' '); }
};

// ---- ask_port_and_stream ----

TEST_F(DialogTest, PortAndStreamQuestions) {
    // The x and the 1 are not valid answers and must be passed over. They share a step with the
    // valid key after them, so each question still accounts for one step. The lower-case answers
    // come back as capitals.
    prompt::play({text("xv"), text("1b")});
    char port = 0, stream = 0;
    EXPECT_EQ(ask_port_and_stream(0, port, stream), 1);
    EXPECT_EQ(port, 'V');
    EXPECT_EQ(stream, 'B');
    ASSERT_EQ(prompt::steps_seen(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(seen(0, 10, 7, 1)[0]), 0xC9);
    EXPECT_EQ(static_cast<uint8_t>(seen(0, 61, 11, 1)[0]), 0xBC);
    EXPECT_EQ(entry_row(0, 0), padded("Is the new window for VHF or HF? [v/h]"));
    EXPECT_EQ(entry_row(0, 1), padded("(ESC to abort)"));
    EXPECT_EQ(entry_row(1, 0), padded(" Please enter the new stream now (ESC to abort)"));
    EXPECT_EQ(entry_row(1, 1), padded(" Use 0 (zero) for unproto or A-Z:  "));
    EXPECT_EQ(entry_row(1, 2), padded(""));
    EXPECT_EQ(seen_attr(0, 11, 8), attr_of(g_colors.entrykey, g_colors.entrybg));
    // seen() and entry_row() read the snapshots taken at each step, while screen_text() reads the
    // live screen. Here it shows that the pop-up was removed on return.
    EXPECT_EQ(screen_text().find("VHF or HF"), std::string::npos);

    // An extended key arrives with code 0, which must not be taken for the character '0' that
    // selects unproto. F1 is ignored and the '0' after it is the answer.
    prompt::play({text("H"), ext(scan::F1) + "0"});
    EXPECT_EQ(ask_port_and_stream(1, port, stream), 1);
    EXPECT_EQ(port, 'H');
    EXPECT_EQ(stream, '0');
    EXPECT_EQ(entry_row(0, 0), padded("Change this window to VHF or HF? [v/h]"));
    // Both parts of the F1 key were consumed, so nothing is left over for the next prompt.
    EXPECT_FALSE(kbd_hit());

    // ESC at the first question, at the second one, and at the second one after a refused '#'. All
    // keys are queued in one step, so both questions are answered from the queue.
    for (const std::vector<Key>& keys : {text("\x1b"), text("v\x1b"), text("h#\x1b")}) {
        prompt::play({keys});
        EXPECT_EQ(ask_port_and_stream(0, port, stream), 0);
    }
}

// ---- stream_dialog ----

TEST_F(DialogTest, NewWindowOpensBehindTheCurrentOne) {
    prompt::play({text("v"), text("b")});
    stream_dialog(0);
    int n = find_stream_window('1', 'B');
    ASSERT_NE(n, 0);
    // The new window does not become current: the command window still is.
    EXPECT_EQ(g_wt.current, CMDWIN);
    EXPECT_TRUE(g_wt.w[n].has(wflag::IN_USE));
    // The same pair again: nothing is opened.
    int highest = g_wt.highest;
    prompt::play({text("V"), text("B")});
    stream_dialog(0);
    // An unchanged highest number, together with the same window found for the pair, shows that no
    // second window was made.
    EXPECT_EQ(g_wt.highest, highest);
    EXPECT_EQ(find_stream_window('1', 'B'), n);
    // HF unproto.
    prompt::play({text("h"), text("0")});
    stream_dialog(0);
    // Port '2' is HF and '1' is VHF; stream '0' is unproto.
    EXPECT_NE(find_stream_window('2', '0'), 0);
    // Holds for all three dialogs above, since nothing cleared the capture between them.
    EXPECT_TRUE(captured().empty());
}

TEST_F(DialogTest, NewWindowWithNoNumberFree) {
    // Every number taken: VHF and HF streams A-Z and both unproto streams fill 2-55.
    for (uint8_t port : {'1', '2'})
        for (uint8_t st : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0")) ASSERT_NE(open_stream_window(port, st), 0);
    // Two ports with 27 streams each give 54 windows, numbered from 2 up to 55.
    ASSERT_EQ(g_wt.highest, MAX_WINDOW);
    // One step without keys: it only takes a snapshot when the program waits, and leaves the wait
    // to run its course.
    prompt::play({{}});
    stream_dialog(0);
    // The notice is seen during its pause; no question was asked.
    ASSERT_EQ(prompt::steps_seen(), 1u);
    EXPECT_NE(seen_row(0, 8).find("SORRY, BUT I CAN'T OPEN"), std::string::npos);
    EXPECT_EQ(screen_text().find("VHF or HF"), std::string::npos);
}

TEST_F(DialogTest, ChangeTheCommandWindowsStream) {
    prompt::play({text("h"), text("c")});
    stream_dialog(1);
    EXPECT_EQ(g_wt.w[CMDWIN].port, '2');
    EXPECT_EQ(g_wt.w[CMDWIN].stream, 'C');
    // The command window is the current one, so the link's port and stream must move along with
    // the window's own.
    EXPECT_EQ(g_link.port, '2');
    EXPECT_EQ(g_link.stream, 'C');
    EXPECT_EQ(mode_label_text(CMDWIN), " HOST CMD:  HF/C ");
    EXPECT_TRUE(captured().empty()); // no stream-select frame
}

TEST_F(DialogTest, ChangeToAPairInUseChangesNothing) {
    int b = stream_window('1', 'B');
    int c = stream_window('1', 'C');
    // Window c was selected last, so it is the one the dialog tries to change, to the pair that b
    // already holds.
    prompt::play({text("v"), text("b")});
    stream_dialog(1);
    EXPECT_EQ(g_wt.w[c].stream, 'C');
    EXPECT_EQ(g_link.stream, 'C');
    EXPECT_EQ(find_stream_window('1', 'B'), b);
}

TEST_F(DialogTest, ChangeRewritesThePriorityTitleOfItsWindow) {
    stream_window('1', 'B');
    set_priority_window();
    prompt::play({text("h"), text("c")});
    stream_dialog(1);
    select_window(CMDWIN); // the priority window comes to the front
    const std::string label = "PRIOTIRY WINDOW:  HF/C ";
    // The title is centred on the top row: its 23 characters start at column (80 - 23) / 2 = 28.
    EXPECT_EQ(screen_row_text(0).substr((80 - label.size()) / 2, label.size()), label);
}

struct ChangeCase {
    const char* name;
    bool connected;
    std::vector<Key> answer; // at the warning, when it is asked
    bool changed;
};
// GoogleTest finds this by argument-dependent lookup and prints the case by its name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds the parameter to the existing fixture, so the cases keep the helpers of
// DialogTest.
class ChangeConnected : public DialogTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeConnected, AsksFirst) {
    const ChangeCase& c = GetParam();
    int n = stream_window('1', 'B');
    if (c.connected) connect(n, "W1AW");
    std::deque<std::vector<Key>> steps;
    // The warning comes before the port question, and only for a connected stream, so its answer
    // has to be the first step.
    if (c.connected) steps.push_back(c.answer);
    steps.push_back(text("v"));
    steps.push_back(text("d"));
    prompt::play(steps);
    stream_dialog(1);
    EXPECT_EQ(g_wt.w[n].stream, c.changed ? 'D' : 'B');
    EXPECT_EQ(g_link.stream, c.changed ? 'D' : 'B');
    if (c.connected) {
        ASSERT_GE(prompt::steps_seen(), 1u);
        EXPECT_EQ(static_cast<uint8_t>(seen(0, 19, 7, 1)[0]), 0xC9);
        EXPECT_EQ(static_cast<uint8_t>(seen(0, 63, 12, 1)[0]), 0xBC);
        // The box spans columns 19 to 63, which leaves 43 interior columns from column 20.
        EXPECT_EQ(seen(0, 20, 8, 43), " WARNING:  CONNECTS ACTIVE ON THIS STREAM  ");
        EXPECT_EQ(seen(0, 20, 9, 43), "  Do you REALLY want to do this? [y/N]     ");
        EXPECT_EQ(seen_attr(0, 20, 8), attr_of(g_colors.popupfg, g_colors.popupbg));
    }
    // A connected stream that is changed takes three waits: warning, port, stream. Without a
    // connection there are two. A refusal ends at the warning after one, with the last two steps
    // unplayed.
    EXPECT_EQ(prompt::steps_seen(), c.changed ? (c.connected ? 3u : 2u) : 1u);
}

// Only Y in either case goes ahead. The default is no, so Enter and an extended key refuse just as
// n does.
INSTANTIATE_TEST_SUITE_P(Dialogs, ChangeConnected,
                         ::testing::Values(ChangeCase{"NotConnected", false, {}, true},
                                           ChangeCase{"AnsweredY", true, text("Y"), true},
                                           ChangeCase{"AnsweredLowerY", true, text("y"), true},
                                           ChangeCase{"AnsweredN", true, text("n"), false},
                                           ChangeCase{"AnsweredEnter", true, text("\r"), false},
                                           ChangeCase{"AnsweredF1", true, {ext(scan::F1)}, false}),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) {
                             // The name becomes part of the test's name, so it must be unique
                             // within the suite and hold only letters, digits or underscores.
                             return std::string(info.param.name);
                         });

// ---- connect_info_dialog ----

TEST_F(DialogTest, ConnectInfoNotInCommandOrMonitorWindow) {
    for (int n : {CMDWIN, MONWIN}) {
        select_window(n);
        // Clears the beep of the previous round, so that each window is checked for exactly one of
        // its own.
        sounds.clear();
        prompt::play({text("n")});
        connect_info_dialog();
        EXPECT_EQ(beeps(), 1);
        // No step was played, so the dialog refused without waiting for a key.
        EXPECT_EQ(prompt::steps_seen(), 0u);
    }
}

TEST_F(DialogTest, ConnectInfoSetsTheCallsign) {
    int n = stream_window('1', 'B');
    prompt::play({text("xY"), text("G3XYZ\r")});
    connect_info_dialog();
    EXPECT_TRUE(connected(n));
    EXPECT_EQ(call(n), "G3XYZ");
    EXPECT_EQ(mode_label_text(n), " VHF/B (G3XYZ)");
    ASSERT_EQ(prompt::steps_seen(), 2u);
    EXPECT_EQ(entry_row(0, 0), padded("Is this window's stream really connected? [y/n]"));
    EXPECT_EQ(entry_row(0, 1), padded("(ESC to abort)"));
    EXPECT_EQ(entry_row(1, 0), padded(" Please enter the new callsign now (ESC to abort)"));
    // The field: 21 positions from interior column 1, empty for a stream not connected.
    EXPECT_EQ(entry_row(1, 1), padded(" " + std::string(21, '\xB1')));
    // Interior column 1 is screen column 12, so the 21 positions end at column 32. Column 33
    // already has the prompt's colours.
    EXPECT_EQ(seen_attr(1, 12, 9), attr_of(g_colors.entryfg, g_colors.entrybg));
    EXPECT_EQ(seen_attr(1, 32, 9), attr_of(g_colors.entryfg, g_colors.entrybg));
    EXPECT_EQ(seen_attr(1, 33, 9), attr_of(g_colors.entrykey, g_colors.entrybg));
}

TEST_F(DialogTest, ConnectInfoFieldTakesNineteenCharacters) {
    int n = stream_window('1', 'B');
    connect(n, "W1AW");
    // The field starts with the callsign; after End 22 more characters typed, 19 kept
    // in all.
    prompt::play({text("y"), prompt::ext(scan::END) + "/ABCDEFGHIJKLMNOPQRSTUV", text("\r")});
    connect_info_dialog();
    // Four characters of W1AW, the slash and the 14 letters A to N make 19; the letters from O on
    // are dropped.
    EXPECT_EQ(call(n), "W1AW/ABCDEFGHIJKLMN");
    ASSERT_EQ(prompt::steps_seen(), 3u);
    EXPECT_EQ(entry_row(1, 1), padded(" W1AW" + std::string(17, '\xB1')));
    // Enter is a step of its own so that the filled field can be seen before it closes: 19
    // characters and two filler cells, 21 in all.
    EXPECT_EQ(entry_row(2, 1), padded(" W1AW/ABCDEFGHIJKLMN\xB1\xB1"));
}

struct InfoCase {
    const char* name;
    bool was_connected;
    // One entry for each wait: an answer that ends the dialog at the question needs one step, one
    // that goes on to the callsign field needs two.
    std::deque<std::vector<Key>> steps;
    bool connected;
    std::string call;
};
void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }

class ConnectInfo : public DialogTest, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(ConnectInfo, Answers) {
    const InfoCase& c = GetParam();
    int n = stream_window('1', 'B');
    if (c.was_connected) connect(n, "W1AW");
    prompt::play(c.steps);
    connect_info_dialog();
    EXPECT_EQ(connected(n), c.connected);
    EXPECT_EQ(call(n), c.call);
    // Checked for each way out, by an answer, Enter, Tab or ESC: the pop-up must be gone.
    EXPECT_EQ(screen_text().find("(ESC to abort)"), std::string::npos);
}

// Ctrl-Y (\x19) empties the field first, so Tab stores K1ABC alone and not text joined to W1AW.
// ESC keeps both flag and callsign, even after the field was edited. A yes with an empty field
// still marks the stream connected.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, ConnectInfo,
    ::testing::Values(InfoCase{"NClearsFlagAndCallsign", true, {text("n")}, false, ""},
                      InfoCase{"UpperNClears", true, {text("N")}, false, ""},
                      InfoCase{"EscAtTheQuestion", true, {text("\x1b")}, true, "W1AW"},
                      InfoCase{"EscInTheField", true, {text("y"), text("\x19K1ABC\x1b")}, true, "W1AW"},
                      InfoCase{"EnterKeepsTheCallsign", true, {text("y"), text("\r")}, true, "W1AW"},
                      InfoCase{"TabAcceptsToo", true, {text("y"), text("\x19K1ABC\t")}, true, "K1ABC"},
                      InfoCase{"YWithAnEmptyCallsign", false, {text("y"), text("\r")}, true, ""},
                      InfoCase{"OtherKeysAreIgnored", false, {text("q1\r"), text("n")}, false, ""}),
    [](const ::testing::TestParamInfo<InfoCase>& info) { return std::string(info.param.name); });

// ---- paclen_dialog ----

struct PaclenCase {
    const char* name;
    std::vector<Key> keys;
    int paclen; // the window's PACLEN byte afterwards
};
void PrintTo(const PaclenCase& c, std::ostream* os) { *os << c.name; }

class Paclen : public DialogTest, public ::testing::WithParamInterface<PaclenCase> {};

TEST_P(Paclen, Values) {
    const PaclenCase& c = GetParam();
    int n = stream_window('2', 'A');
    // 40 differs from the results of all the accepted entries, so a dialog that stored nothing
    // cannot pass for one that did, and EscKeeps can only pass if the old value stays.
    set_paclen(n, 40);
    prompt::play({c.keys});
    paclen_dialog();
    EXPECT_EQ(g_wt.w[n].paclen, c.paclen);
}

// Empty, zero and anything above 78 all become 78: 99, 00 and 79 alike. The field takes two digits
// and skips other characters, so a3b2 gives 32 and the 3 of 123 is lost.
INSTANTIATE_TEST_SUITE_P(Dialogs, Paclen,
                         ::testing::Values(PaclenCase{"NinetyNine", text("99\r"), 78},
                                           PaclenCase{"DoubleZero", text("00\r"), 78},
                                           PaclenCase{"Empty", text("\r"), 78},
                                           PaclenCase{"Five", text("5\r"), 5},
                                           PaclenCase{"SeventyEight", text("78\r"), 78},
                                           PaclenCase{"SeventyNine", text("79\r"), 78},
                                           PaclenCase{"LeadingZero", text("07\r"), 7},
                                           PaclenCase{"LettersRefused", text("a3b2\r"), 32},
                                           PaclenCase{"TwoDigitsOnly", text("123\r"), 12},
                                           PaclenCase{"TabAccepts", text("20\t"), 20},
                                           PaclenCase{"EscKeeps", text("20\x1b"), 40}),
                         [](const ::testing::TestParamInfo<PaclenCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(DialogTest, PaclenDialogTextsAndRefusals) {
    int n = stream_window('1', 'B');
    // Enter comes in a second step so that its snapshot shows the typed 9 in the field.
    prompt::play({text("9"), text("\r")});
    paclen_dialog();
    EXPECT_EQ(g_wt.w[n].paclen, 9);
    EXPECT_EQ(window_paclen(n), 9);
    ASSERT_EQ(prompt::steps_seen(), 2u);
    EXPECT_EQ(entry_row(0, 0), padded(" Please enter the new PACLEN now (ESC to abort)"));
    EXPECT_EQ(entry_row(0, 1), padded(" (Maximum 78) \xB1\xB1"));
    EXPECT_EQ(entry_row(1, 1), padded(" (Maximum 78) 9\xB1"));
    // The prompt text is 14 characters long, so the field begins at interior column 14, which is
    // screen column 11 + 14 = 25. Column 24 still has the prompt's colours.
    EXPECT_EQ(seen_attr(0, 25, 9), attr_of(g_colors.entryfg, g_colors.entrybg));
    EXPECT_EQ(seen_attr(0, 24, 9), attr_of(g_colors.entrykey, g_colors.entrybg));
    for (int w : {CMDWIN, MONWIN}) {
        select_window(w);
        sounds.clear();
        paclen_dialog();
        EXPECT_EQ(beeps(), 1);
    }
    // The conversion on its own, without the dialog: an empty string gives the maximum.
    EXPECT_EQ(paclen_of("5"), 5);
    EXPECT_EQ(paclen_of(""), 78);
}

// ---- specials_menu ----

const char* const ITEMS[] = {
    " Enter transmit mode", " Enter receive mode when buffer empty", " Enter receive mode immeidately",
    " Return HF port to packet mode", " Clear the transmit buffer in KAM HF", " Lock HF port CW speed",
    " Unlock HF port CW speed",
};

struct SpecialsCase {
    const char* name;
    int kamversion;
    bool mouse;
};
void PrintTo(const SpecialsCase& c, std::ostream* os) { *os << c.name; }

class Specials : public DialogTest, public ::testing::WithParamInterface<SpecialsCase> {};

TEST_P(Specials, MenuLayout) {
    const SpecialsCase& c = GetParam();
    g_config.kamversion = static_cast<uint8_t>(c.kamversion);
    // Must be set before the menu opens, because the mouse decides where it is drawn.
    kit_set_headless_mouse(c.mouse);
    prompt::play({text("\x1b")});
    specials_menu();
    EXPECT_TRUE(captured().empty()); // ESC chooses nothing
    ASSERT_EQ(prompt::steps_seen(), 1u);
    const int items = c.kamversion >= 5 ? 7 : 5;
    // With a mouse, a title box fills rows 0 to 2 and pushes the menu down to row 3.
    const int top = c.mouse ? 3 : 0;
    const uint8_t border = attr_of(g_colors.menubdrfg, g_colors.menubdrbg);
    // 41 columns from column 0: corners at columns 0 and 40.
    EXPECT_EQ(static_cast<uint8_t>(seen(0, 0, top, 1)[0]), 0xC9);
    EXPECT_EQ(static_cast<uint8_t>(seen(0, 40, top, 1)[0]), 0xBB);
    // The bottom border follows the items: row 0 + 5 + 1 = 6 for version 4 without a mouse, row 3
    // + 7 + 1 = 11 for version 6 with one.
    EXPECT_EQ(static_cast<uint8_t>(seen(0, 0, top + items + 1, 1)[0]), 0xC8);
    EXPECT_EQ(static_cast<uint8_t>(seen(0, 40, top + items + 1, 1)[0]), 0xBC);
    // No side border below the corner, so the box has no further rows than expected.
    EXPECT_NE(static_cast<uint8_t>(seen(0, 0, top + items + 2, 1)[0]), 0xBA);
    EXPECT_EQ(seen_attr(0, 0, top), border);
    for (int i = 0; i < items; ++i) {
        std::string item = ITEMS[i];
        // Padded to the 38 columns from 2 to 39 that lie inside the right border, so leftovers
        // behind a short item would be noticed.
        item.resize(38, ' ');
        EXPECT_EQ(seen(0, 2, top + 1 + i, 38), item) << i;
    }
    // The selected first item, and a hot-key letter of an item not selected.
    EXPECT_EQ(seen_attr(0, 5, top + 1), attr_of(g_colors.menuselfg, g_colors.menuselbg));
    const uint8_t first = attr_of(g_colors.menufirstfg, g_colors.menufirstbg);
    const uint8_t plain = attr_of(g_colors.menufg, g_colors.menubg);
    // "empty" of item 2: item text column 32, screen column 34.
    EXPECT_EQ(seen_attr(0, 34, top + 2), first);
    // A hot key need not be the first letter: the E of "Enter" stays plain because this item is
    // marked at "empty".
    EXPECT_EQ(seen_attr(0, 3, top + 2), plain); // the E of "Enter"
    EXPECT_EQ(seen_attr(0, 9, top + 3), first); // "receive"
    EXPECT_EQ(seen_attr(0, 10, top + 4), first); // "HF"
    EXPECT_EQ(seen_attr(0, 3, top + 5), first); // "Clear"
    if (c.mouse) {
        EXPECT_EQ(static_cast<uint8_t>(seen(0, 0, 0, 1)[0]), 0xC9);
        EXPECT_EQ(static_cast<uint8_t>(seen(0, 12, 2, 1)[0]), 0xBC);
        EXPECT_EQ(seen(0, 1, 1, 11), " Specials  ");
    } else {
        // Without a mouse there is no title; this row, items + 2, lies just under the bottom
        // border and stays blank.
        EXPECT_EQ(seen(0, 1, 1 + items + 1, 11), std::string(11, ' '));
    }
    EXPECT_EQ(screen_text().find("Enter transmit mode"), std::string::npos);
    EXPECT_EQ(screen_text().find("Specials"), std::string::npos);
}

// Version 5 is the first with seven items, so 4 and 5 test both sides of the limit, and 6 shows
// that later versions keep them.
INSTANTIATE_TEST_SUITE_P(Dialogs, Specials,
                         ::testing::Values(SpecialsCase{"Version4", 4, false}, SpecialsCase{"Version5", 5, false},
                                           SpecialsCase{"Version4Mouse", 4, true},
                                           SpecialsCase{"Version6Mouse", 6, true}),
                         [](const ::testing::TestParamInfo<SpecialsCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(DialogTest, SpecialsSendTheirFrames) {
    // The l and U picks need the two CW speed items, and End reaches the "U" item only when they
    // are there.
    g_config.kamversion = 5;
    // Keys and the code byte expected between two FENDs. Letters work in either case. Enter takes
    // the first item, Down then Enter the second, End then Enter the last.
    const std::pair<std::vector<Key>, std::string> picks[] = {
        {text("t"), "T"},       {text("E"), "E"},        {text("r"), "R"}, {text("h"), "X"},
        {text("c"), "\x18"},    {text("l"), "L"},        {text("U"), "U"}, {text("\r"), "T"},
        {ext(scan::DOWN) + "\r", "E"}, {ext(scan::END) + "\r", "U"},
    };
    for (const auto& [keys, code] : picks) {
        captured().clear();
        prompt::play({keys});
        specials_menu();
        // Compared through show() so that a mismatch prints FEND and the \x18 code as readable
        // hex.
        EXPECT_EQ(show(captured()), show(bytes_of("\xC0" + code + "\xC0"))) << code;
    }
    // Version 4: no CW speed items, so their letters choose nothing.
    g_config.kamversion = 4;
    captured().clear();
    // The l and the u are passed over with the menu still open, and the ESC then closes it without
    // a frame.
    prompt::play({text("lu\x1b")});
    specials_menu();
    EXPECT_TRUE(captured().empty());
    EXPECT_EQ(special_items(4).size(), 5u);
    EXPECT_EQ(special_items(5).size(), 7u);
}

TEST_F(DialogTest, SpecialsMouseClickChooses) {
    kit_set_headless_mouse(true);
    prompt::play({{}});
    // The menu starts at row 3, its border takes one row and the fourth item is three further
    // down: row 7. The click must send the same X frame as the letter h.
    kbd_push_click(10, 3 + 1 + 3); // the fourth item: return to packet
    specials_menu();
    EXPECT_EQ(show(captured()), show(bytes_of("\xC0X\xC0")));
}

} // namespace
