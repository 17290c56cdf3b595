// The plain console's keys on a pseudo-terminal, with the kit's translator: what a
// terminal sends for a key arrives in the kit's scheme (an ASCII code, or 0 and the PC
// scan code), one key at a time, with an ESC alone read as ESC.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/console_pty.h"
#include "platform/dos/console.h"
#include "platform/dos/signals.h"
#include "platform/kit/keys.h"

namespace {

// The console reads keys from a pseudo-terminal through the kit's translator.
class ConsoleKeys : public ConsolePty {
protected:
    void SetUp() override {
        ConsolePty::SetUp();
        console_set_key_translator(translate_terminal_bytes);
        console_use_input(slave_);
    }
    // Every code the console has for what was typed.
    std::vector<int> codes() {
        std::vector<int> out;
        while (console_key_waiting(100)) out.push_back(console_getkey());
        return out;
    }
};

struct KeyCase {
    const char* name;
    std::string bytes;
    std::vector<int> codes;
};

TEST_F(ConsoleKeys, TerminalKeysArriveInTheKitScheme) {
    const KeyCase cases[] = {
        {"F1 (SS3)", "\x1bOP", {0, 0x3B}},
        {"F5 (CSI 15~)", "\x1b[15~", {0, 0x3F}},
        {"SHIFT-F5", "\x1b[15;2~", {0, 0x58}},
        {"ALT-F10", "\x1b[21;3~", {0, 0x71}},
        {"up arrow", "\x1b[A", {0, 0x48}},
        {"up arrow (application mode)", "\x1bOA", {0, 0x48}},
        {"page down", "\x1b[6~", {0, 0x51}},
        {"Linux console F1", "\x1b[[A", {0, 0x3B}},
        {"ALT-X", "\x1bx", {0, 0x2D}},
        {"ESC alone", "\x1b", {27}},
        {"Enter", "\r", {13}},
        {"Backspace as DEL", "\x7f", {8}},
        {"letter", "y", {'y'}},
        {"accented letter in UTF-8", "\xc3\xa9", {0x82}},
        {"two keys at once", "\x1b[A\x1b[B", {0, 0x48, 0, 0x50}},
        {"key then letters", "\x1bOPab", {0, 0x3B, 'a', 'b'}},
    };
    for (const KeyCase& c : cases) {
        type(c.bytes);
        EXPECT_EQ(codes(), c.codes) << c.name;
    }
}

TEST_F(ConsoleKeys, AnExtendedKeyIsTwoCodesAndNothingMore) {
    type("\x1bOP");
    ASSERT_TRUE(console_key_waiting(500));
    EXPECT_EQ(console_getkey(), 0);
    EXPECT_TRUE(console_key_waiting(0)); // the scan code waits, no matter how soon
    EXPECT_EQ(console_getkey(), 0x3B);
    EXPECT_FALSE(console_key_waiting(0));
}

TEST_F(ConsoleKeys, EscThenALaterKeyAreTwoKeys) {
    type("\x1b");
    EXPECT_EQ(console_getkey(), 27);
    type("x");
    EXPECT_EQ(console_getkey(), 'x');
    EXPECT_FALSE(console_key_waiting(0));
}

TEST_F(ConsoleKeys, WithoutATranslatorEachByteIsACode) {
    console_set_key_translator(nullptr);
    type("\x1bOP");
    EXPECT_EQ(codes(), (std::vector<int>{27, 'O', 'P'}));
}

TEST_F(ConsoleKeys, TerminationEndsTheWait) {
    signals_request_termination();
    EXPECT_TRUE(console_key_waiting(0));
    EXPECT_EQ(console_getkey(), CONSOLE_TERMINATE);
    signals_reset_for_tests();
}

// The pause after a command: keys typed before it (left unread by the command, in the
// terminal's line mode) are dropped; the key typed once the text is shown ends it, taken
// whole, and nothing of it is left for later.
TEST_F(ConsoleKeys, PauseTakesOnlyAKeyTypedAfterIt) {
    type("ls\r\x1b[A");
    std::thread later([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        type("\x1bOPx");
    });
    ::testing::internal::CaptureStdout();
    const int key = console_pause("Press any key");
    const std::string out = ::testing::internal::GetCapturedStdout();
    later.join();
    EXPECT_EQ(key, 0); // F1, its scan code dropped with the rest
    EXPECT_EQ(out.find("\r\nPress any key"), 0u) << out;
    EXPECT_FALSE(console_key_waiting(100));
}

TEST_F(ConsoleKeys, PauseEndsOnTermination) {
    signals_request_termination();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(console_pause("Press any key"), CONSOLE_TERMINATE);
    ::testing::internal::GetCapturedStdout();
    signals_reset_for_tests();
}

TEST_F(ConsoleKeys, HungUpTerminalEndsTheWaitWithNoKey) {
    close(master_);
    master_ = -1;
    EXPECT_TRUE(console_key_waiting(500));
    EXPECT_EQ(console_getkey(), CONSOLE_NO_KEY);
}

} // namespace
