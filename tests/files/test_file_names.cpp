// File names at the prompts: letters beyond ASCII reach the file system as UTF-8 and
// names read back show as their glyphs; Tab completes a name from its folder; names
// longer than the 48 positions of a field scroll instead of being cut.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/ascii.h"
#include "core/config.h"
#include "display/windows.h"
#include "files/logging.h"
#include "files/xmit.h"
#include "fkeys/fkeys.h"
#include "fkeys/line_fixture.h"
#include "platform/kit/kit.h"

using namespace linetest;

namespace {

constexpr int A_UMLAUT = 0x84, O_ACUTE = 0xA2;          // ä, ó as the keyboard gives them (CP437)
constexpr int L_STROKE_CAP = KEY_UNICODE | 0x0141;      // Ł: no CP437 code
constexpr int Z_ACUTE = KEY_UNICODE | 0x017A;           // ź

class FileNames : public LineTest {
protected:
    void SetUp() override {
        LineTest::SetUp();
        g_screens.clear();
        kit_set_idle(note_screen);
    }
    // A screen row of the last picture taken while a prompt waited.
    static std::string row_of(const std::string& screen, int r) { return screen.substr(static_cast<size_t>(r) * 81, 80); }
};

TEST_F(FileNames, TypedLettersReachTheFileSystemAsUtf8) {
    write_file("Br\xC3\xA4.txt", "hej\r\n");
    write_file("\xC5\x81\xC3\xB3" "d\xC5\xBA.txt", "cze\r\n");
    kbd_push_text("Br");
    kbd_push(A_UMLAUT);
    kbd_push_text(".txt\r");
    send_brag_file();
    EXPECT_EQ(show(sent()), show("hej\r"));
    // A letter the PC character set lacks, and one it has, in one name.
    kbd_push(L_STROKE_CAP);
    kbd_push(O_ACUTE);
    kbd_push_text("d");
    kbd_push(Z_ACUTE);
    kbd_push_text(".txt\r");
    send_brag_file();
    EXPECT_EQ(show(sent()), show("cze\r"));
    // Shown in the pop-up as glyphs: ó as its own, Ł and ź as their plain letters.
    EXPECT_TRUE(screens_show("L\xA2" "dz.txt"));
}

TEST_F(FileNames, OfferedNameShowsAsItsLetters) {
    g_config.initfile = "Br\xC3\xA4.txt";
    write_file(g_config.initfile, "monitor on\r\n");
    EXPECT_EQ(send_command_file(CommandFile::ask), 1); // the keys ran out: ESC
    ASSERT_FALSE(g_screens.empty());
    EXPECT_EQ(row_of(g_screens.front(), 9).substr(9, 7), "Br\x84.txt");
    EXPECT_EQ(static_cast<uint8_t>(row_of(g_screens.front(), 9)[16]), ENTRY_FILL);
    kbd_push_text("\r");
    EXPECT_EQ(send_command_file(CommandFile::ask), 0);
    EXPECT_EQ(show(sent()), show("monitor on\r"));
}

TEST_F(FileNames, BackspaceTakesAWholeLetter) {
    write_file("Bra.txt", "a\r\n");
    kbd_push_text("Bra");
    kbd_push(A_UMLAUT);
    kbd_push_text("\b.txt\r"); // the two bytes of ä go at once
    send_brag_file();
    EXPECT_EQ(show(sent()), show("a\r"));
}

// Names longer than the field's 48 positions: the offered INITFILE and a typed brag,
// command or key file name are kept whole; the field scrolls.
TEST_F(FileNames, LongNamesScrollAndAreKept) {
    const std::string longname = std::string(60, 'c') + ".txt";
    write_file(longname, "monitor on\r\n");
    g_config.initfile = longname;
    EXPECT_EQ(send_command_file(CommandFile::ask), 1); // the keys ran out: ESC
    ASSERT_FALSE(g_screens.empty());
    // The field shows the name's end, the cursor after it.
    EXPECT_EQ(row_of(g_screens.front(), 9).substr(9 + 48 - 5, 5), ".txt\xB1");
    kbd_push_text("\r");
    EXPECT_EQ(send_command_file(CommandFile::ask), 0);
    EXPECT_EQ(show(sent()), show("monitor on\r"));

    const std::string brag = std::string(70, 'b') + ".txt";
    write_file(brag, "hello\r\n");
    kbd_push_text(brag + "\r");
    send_brag_file();
    EXPECT_EQ(show(sent()), show("hello\r"));

    const std::string keys = std::string(55, 'k') + ".key";
    kbd_push(CTRL_Y);
    kbd_push_text(keys + "\r");
    EXPECT_EQ(ask_key_file_name(), keys);
}

TEST_F(FileNames, TabCompletesTheNameAtAlt_L) {
    write_file("Parrot.log", "");
    write_file("other.log", "");
    g_screens.clear();
    kbd_push(CTRL_Y);
    kbd_push_text("Par");
    kbd_push(TAB);
    kbd_push_text("\r");
    toggle_logging();
    const int n = g_wt.current;
    ASSERT_TRUE(g_wt.w[n].has(wflag::LOGGING));
    EXPECT_EQ(g_logging.log[n].name, "Parrot.log");
    EXPECT_FALSE(std::filesystem::exists("Par"));
    toggle_logging();
}

TEST_F(FileNames, SecondTabListsTheChoices) {
    std::filesystem::create_directories("logs/Paris");
    write_file("logs/Parrot.log", "");
    write_file("logs/Partial.txt", "");
    write_file("logs/.Parhidden", "");
    kbd_push_text("logs/Pa");
    kbd_push(TAB); // as far as the names agree
    send_brag_file(); // the keys run out: the picture, then ESC
    ASSERT_EQ(g_screens.size(), 1u);
    EXPECT_EQ(row_of(g_screens[0], 9).substr(15, 9), "logs/Par\xB1");
    EXPECT_EQ(row_of(g_screens[0], 10), row_of(g_screens[0], 10).substr(0, 15) + std::string(53, ' ') +
                                             row_of(g_screens[0], 10).substr(68)); // no list yet

    g_screens.clear();
    kbd_push_text("logs/Pa");
    kbd_push(TAB);
    kbd_push(TAB); // no further: the names that fit are listed
    send_brag_file();
    ASSERT_EQ(g_screens.size(), 1u);
    const std::string listed = row_of(g_screens[0], 10);
    EXPECT_NE(listed.find("Paris/  Parrot.log  Partial.txt"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("hidden"), std::string::npos);
    EXPECT_EQ(sent(), "");
}

} // namespace
