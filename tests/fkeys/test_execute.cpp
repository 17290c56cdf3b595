// Running a function key on a scripted line, in normal and in host mode: ']' as the
// line separator, texts typed and texts loaded with their line end, the undefined-key
// message, and the @-commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/config.h"
#include "display/windows.h"
#include "fkeys/fkeys.h"
#include "fkeys/line_fixture.h"
#include "host/link.h"
#include "platform/dos/env.h"
#include "platform/kit/kit.h"

using namespace linetest;

namespace {

// Stores a text under a function key, runs the key, and compares the bytes sent, the beeps or
// Morse elements sounded and the window rows with expected values. A table of texts runs once in
// normal mode and once in host mode, because the same text leaves as a plain CR-ended stream in
// one and as separate frames in the other. Later tests cover the @-commands, some through a key
// and some by calling run_at_command directly. Tests that use both modes do the normal-mode part
// first and then call enter_host, and sent() is expected to give just the output since it was last
// read.
const std::string CR = "\r";

// One definition as it stands in the table, and what it sends in each mode. In host
// mode the current window is a data window on VHF stream B.
struct SendCase {
    // Becomes the last part of the test name through the generator at INSTANTIATE_TEST_SUITE_P, so
    // it has to be unique in the table and made of letters, digits or underscores.
    const char* name;
    // A typed text has no line end, while one loaded from a key file ends in \n. The two can send
    // different bytes, so both forms appear in the table.
    std::string text;
    std::string normal;
    std::string host;
};

// The CR belongs to the payload, so an empty line still gives a frame holding one CR. Command
// frames carry no CR.
std::string data(const std::string& payload) { return frame('D', '1', 'B', payload + CR); }

// In normal mode each ']' and a final \n turn into CR, and a CR is added only if the text does not
// already end in one: "abc]" gives one CR, "abc]\n" gives two. In host mode the final \n is
// dropped and the rest is split at ']', an empty last piece included, so both texts give the
// frames "abc" and "".
const SendCase SEND_CASES[] = {
    {"TwoLines", "abc]def", "abc\rdef\r", data("abc") + data("def")},
    {"TrailingSeparatorTyped", "abc]", "abc\r", data("abc") + data("")},
    {"TrailingSeparatorLoaded", "abc]\n", "abc\r\r", data("abc") + data("")},
    {"SeparatorAlone", "]", "\r", data("") + data("")},
    {"LoneLineEnd", "\n", "\r", data("")},
    {"NotAKeyword", "@FOO bar", "@FOO bar\r", data("@FOO bar")},
    {"LeadingBlankIsText", " @BRAG", " @BRAG\r", data(" @BRAG")},
    {"AtAloneIsText", "@", "@\r", data("@")},
    {"BlanksKept", "  two  words ", "  two  words \r", data("  two  words ")},
    {"HashIsText", "# hi]x", "# hi\rx\r", data("# hi") + data("x")},
};

class FunctionKeySend : public LineTest, public ::testing::WithParamInterface<SendCase> {};

// GoogleTest finds this by argument-dependent lookup and prints the case name on failure instead
// of the raw bytes of the struct.
void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }

TEST_P(FunctionKeySend, NormalMode) {
    const SendCase& c = GetParam();
    set_fkey_text(FKEY_ALT, 4, c.text);
    execute_function_key(FKEY_ALT, 4);
    EXPECT_EQ(show(sent()), show(c.normal));
    EXPECT_EQ(beeps(), 0);
}

TEST_P(FunctionKeySend, HostModeDataStream) {
    const SendCase& c = GetParam();
    enter_host();
    // Without this step the command window stays current after enter_host, and the pieces would
    // leave as 'C' frames on stream A.
    data_window();
    set_fkey_text(FKEY_ALT, 4, c.text);
    execute_function_key(FKEY_ALT, 4);
    EXPECT_EQ(show(sent()), show(c.host));
}

INSTANTIATE_TEST_SUITE_P(Texts, FunctionKeySend, ::testing::ValuesIn(SEND_CASES),
                         [](const ::testing::TestParamInfo<SendCase>& info) { return std::string(info.param.name); });

using FunctionKey = LineTest;

// The loader turns CR LF into a single \n, so F2 holds "abc]\n" and sends two CRs, while SHIFT F3
// holds "abc]def\n" and ends with one.
TEST_F(FunctionKey, LoadedFromTheKeyFileInBothModes) {
    write_file("quorrel.key", "KEY F2\r\nabc]\r\nKEY SHIFT F3\r\nabc]def\r\n");
    ASSERT_EQ(load_key_file("quorrel.key"), 0);
    execute_function_key(FKEY_PLAIN, 2);
    EXPECT_EQ(show(sent()), show("abc\r\r"));
    execute_function_key(FKEY_SHIFT, 3);
    EXPECT_EQ(show(sent()), show("abc\rdef\r"));
    enter_host();
    data_window();
    execute_function_key(FKEY_PLAIN, 2);
    EXPECT_EQ(show(sent()), show(data("abc") + data("")));
}

TEST_F(FunctionKey, SeparatedLinesInTheCommandWindowAreCommandFrames) {
    enter_host();
    set_fkey_text(FKEY_CTRL, 1, "mycall]monitor on");
    execute_function_key(FKEY_CTRL, 1);
    EXPECT_EQ(show(sent()), show(frame('C', '1', 'A', "mycall") + frame('C', '1', 'A', "monitor on")));
}

struct UndefinedCase {
    int group, key;
    const char* message;
};

TEST_F(FunctionKey, UndefinedKeyBeepsAndSaysSo) {
    const UndefinedCase cases[] = {
        {FKEY_SHIFT, 7, "SHIFT F7 NOT DEFINED!"},
        {FKEY_PLAIN, 4, "F4 NOT DEFINED!"},
        {FKEY_ALT, 10, "ALT F10 NOT DEFINED!"},
        {FKEY_CTRL, 1, "CTRL F1 NOT DEFINED!"},
    };
    // Each message lands on the row below the last one, so the row advances with the cases.
    int row = 0;
    for (const UndefinedCase& c : cases) {
        // beeps() counts what sounds_ has gathered, so it is emptied to check one beep per key.
        sounds_.clear();
        execute_function_key(c.group, c.key);
        EXPECT_EQ(beeps(), 1) << c.message;
        EXPECT_EQ(sent(), "") << c.message;
        // Shown in normal mode although NORMALECHO is off, in the echo colours.
        EXPECT_EQ(window_row(g_wt.screen[CMDWIN], row), c.message);
        EXPECT_EQ(wn_attr_at(g_wt.screen[CMDWIN], 0, row), attr_of(g_colors.echofg, g_colors.echobg));
        ++row;
    }
    EXPECT_EQ(g_config.normalecho, 0);
}

TEST_F(FunctionKey, UndefinedKeyInHostModeFollowsHostEcho) {
    enter_host();
    // With echo off the beep still sounds but no row is used, which is why the second message is
    // expected on row 0 again.
    g_config.hostecho = 0;
    execute_function_key(FKEY_SHIFT, 7);
    EXPECT_EQ(beeps(), 1);
    EXPECT_EQ(window_row(g_wt.screen[CMDWIN], 0), "");
    g_config.hostecho = 1;
    execute_function_key(FKEY_SHIFT, 7);
    EXPECT_EQ(window_row(g_wt.screen[CMDWIN], 0), "SHIFT F7 NOT DEFINED!");
    EXPECT_EQ(sent(), "");
}

// There is no column for normal mode because the outcome there is the same for each row: nothing
// sent and four Morse elements.
struct SpecialCase {
    const char* text;
    int kamversion;
    std::string host;   // what host mode sends
    int morse_in_host;  // Morse elements sounded in host mode
};

TEST_F(FunctionKey, HfSpecials) {
    const std::string F = "\xC0";
    // The lock words depend on kamversion: at 4 "cwlock" is refused with six elements and no
    // frame, at 5 it sends L. An unknown or absent argument is refused even at 5. Case does not
    // matter, and a loaded line end is ignored.
    const SpecialCase cases[] = {
        {"@HFSPECIALS XMIT", 4, F + "T" + F, 0},
        {"@hfspecials rcve", 4, F + "E" + F, 0},
        {"@HFSPECIALS RCVI\n", 4, F + "R" + F, 0},
        {"@HFSPECIALS Packet", 4, F + "X" + F, 0},
        {"@HFSPECIALS CLRXMIT", 4, F + "\x18" + F, 0},
        {"@HFSPECIALS cwlock", 4, "", 6},
        {"@HFSPECIALS CWUNLOCK", 4, "", 6},
        {"@HFSPECIALS cwlock", 5, F + "L" + F, 0},
        {"@HFSPECIALS CWUNLOCK", 6, F + "U" + F, 0},
        {"@HFSPECIALS XMITX", 5, "", 6},
        {"@HFSPECIALS", 5, "", 6},
    };
    for (const SpecialCase& c : cases) {
        g_config.kamversion = static_cast<uint8_t>(c.kamversion);
        // Normal mode: nothing goes out, the Morse H sounds.
        set_fkey_text(FKEY_ALT, 1, c.text);
        sounds_.clear();
        execute_function_key(FKEY_ALT, 1);
        EXPECT_EQ(show(sent()), "") << c.text;
        EXPECT_EQ(morse_elements(), 4) << c.text;
    }
    enter_host();
    for (const SpecialCase& c : cases) {
        g_config.kamversion = static_cast<uint8_t>(c.kamversion);
        set_fkey_text(FKEY_ALT, 1, c.text);
        sounds_.clear();
        execute_function_key(FKEY_ALT, 1);
        EXPECT_EQ(show(sent()), show(c.host)) << c.text << " " << c.kamversion;
        EXPECT_EQ(morse_elements(), c.morse_in_host) << c.text << " " << c.kamversion;
    }
}

TEST_F(FunctionKey, RefusalsBeepWhenMorseIsOff) {
    g_config.morsespeed = 0;
    // The result 1 means the text was taken as a command, even when it is refused. A result of 0
    // leaves it to be sent as ordinary text.
    EXPECT_EQ(run_at_command("@TOGGLE_PRIWIN"), 1);
    EXPECT_EQ(beeps(), 1);
    enter_host();
    EXPECT_EQ(run_at_command("@HFSPECIALS nothing"), 1);
    EXPECT_EQ(beeps(), 1);
    EXPECT_EQ(sent(), "");
}

TEST_F(FunctionKey, HostOnlyKeywordsInNormalModeSoundH) {
    for (const char* text : {"@SET_PRIWIN", "@TOGGLE_PRIWIN", "@DELETE_PRIWIN", "@SET_AMTORWIN",
                             "@toggle_amtorwin", "@DELETE_AMTORWIN x y", "@HFSPECIALS XMIT"}) {
        sounds_.clear();
        EXPECT_EQ(run_at_command(text), 1) << text;
        EXPECT_EQ(morse_elements(), 4) << text;
        EXPECT_EQ(sent(), "") << text;
    }
}

// The keyword must end where the word ends, so "@EXECUTE ls" is not @EXEC with an argument, and a
// blank after '@' leaves no keyword.
TEST_F(FunctionKey, KeywordsAreWholeWords) {
    for (const char* text : {"@FOO bar", "@BRAGX", "@EXECUTE ls", "@", "@ BRAG", "@DAYTIMES"})
        EXPECT_EQ(run_at_command(text), 0) << text;
}

// At namespace scope because the hook below is a lambda without captures and could not reach a
// local counter.
int g_daytime_calls = 0;

TEST_F(FunctionKey, DaytimeSetsTheKamClock) {
    g_daytime_calls = 0;
    fkeys_set_hooks({[] { ++g_daytime_calls; }});
    set_fkey_text(FKEY_PLAIN, 9, "@daytime");
    execute_function_key(FKEY_PLAIN, 9);
    EXPECT_EQ(g_daytime_calls, 1);
    EXPECT_EQ(sent(), "");
}

TEST_F(FunctionKey, BragNamedAndAsked) {
    write_file("status.txt", "line one\r\nline two\r\n");
    // The first word is the file name and "extra" is ignored. Each CR LF in the file goes out as
    // one CR.
    set_fkey_text(FKEY_CTRL, 2, "@BRAG status.txt extra");
    execute_function_key(FKEY_CTRL, 2);
    EXPECT_EQ(show(sent()), show("line one\rline two\r"));
    // In lower case and alone it asks for the name.
    set_fkey_text(FKEY_CTRL, 3, "@brag\n");
    // The answer is queued before the key runs, since the prompt reads it during execution. The
    // kbd_hit check then shows that the Enter was consumed too.
    kbd_push_text("status.txt\r");
    execute_function_key(FKEY_CTRL, 3);
    EXPECT_EQ(show(sent()), show("line one\rline two\r"));
    EXPECT_FALSE(kbd_hit());
}

TEST_F(FunctionKey, MacroNamedAndAsked) {
    // The '#' line of a macro file is not sent, unlike a key text that begins with '#'.
    write_file("cmds.txt", "# set up\r\nmonitor on\r\n");
    set_fkey_text(FKEY_CTRL, 2, "@MACRO cmds.txt");
    execute_function_key(FKEY_CTRL, 2);
    EXPECT_EQ(show(sent()), show("monitor on\r"));
    set_fkey_text(FKEY_CTRL, 3, "@macro");
    kbd_push_text("cmds.txt\r");
    execute_function_key(FKEY_CTRL, 3);
    EXPECT_EQ(show(sent()), show("monitor on\r"));
}

// A command processor that writes its arguments into a file, one a line.
class ExecTest : public LineTest {
protected:
    void SetUp() override {
        LineTest::SetUp();
        saved_ = env_get("COMSPEC");
        // Brackets make blanks in an argument visible. The redirection encloses the whole loop, so
        // args.out is created even when there are no arguments, which the @SHELL test relies on.
        write_file("args.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"" +
                                  (dir_ / "args.out").string() + "\"\n");
        std::filesystem::permissions("args.sh", std::filesystem::perms::owner_all);
        env_set("COMSPEC", (dir_ / "args.sh").string());
    }
    void TearDown() override {
        // The environment belongs to the whole process, so it is put back for later tests. An
        // empty saved_ means COMSPEC was not set, and it is removed rather than set to an empty
        // text.
        if (saved_)
            env_set("COMSPEC", *saved_);
        else
            env_unset("COMSPEC");
        LineTest::TearDown();
    }
    std::optional<std::string> saved_;
};

TEST_F(ExecTest, ExecPassesTheRestOfTheTextWithItsLeadingBlank) {
    // One blank separates the keyword from the command and the second stays, so the processor
    // receives "-c" and " dir".
    set_fkey_text(FKEY_SHIFT, 5, "@EXEC  dir");
    execute_function_key(FKEY_SHIFT, 5);
    EXPECT_EQ(read_file("args.out"), "[-c]\n[ dir]\n");
    EXPECT_EQ(sent(), "");
}

TEST_F(ExecTest, ExecFromTheKeyFileRunsWithoutItsLineEnd) {
    // The command stays one argument with its inner double blank intact.
    write_file("quorrel.key", "KEY F3\r\n@exec ls -R  /tmp\r\n");
    ASSERT_EQ(load_key_file("quorrel.key"), 0);
    execute_function_key(FKEY_PLAIN, 3);
    EXPECT_EQ(read_file("args.out"), "[-c]\n[ls -R  /tmp]\n");
}

TEST_F(ExecTest, ExecAloneAndShellStartTheProcessorItself) {
    for (const char* text : {"@EXEC", "@SHELL", "@shell with words", "@EXEC \n"}) {
        // A file left by the previous text would satisfy the exists check even if nothing had been
        // started.
        std::filesystem::remove("args.out");
        set_fkey_text(FKEY_SHIFT, 5, text);
        execute_function_key(FKEY_SHIFT, 5);
        // Not a shell it knows: started with no arguments.
        EXPECT_TRUE(std::filesystem::exists("args.out")) << text;
        EXPECT_EQ(read_file("args.out"), "") << text;
    }
}

} // namespace
