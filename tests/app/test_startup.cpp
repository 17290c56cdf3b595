// Start-up and shutdown: the switches, the advisory's dates, the trace pop-up, the title
// screen, the drain wait and the exit.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/config.h"
#include "display/windows.h"
#include "host/link.h"
#include "platform/dos/clock.h"
#include "platform/dos/signals.h"
#include "platform/kit/kit.h"
#include "platform/speaker/speaker.h"
#include "serial/driver.h"

namespace fs = std::filesystem;

namespace {

// Runs read_command_line on the arguments after the program's name.
struct CommandLineRun {
    int status;
    std::string out, err;
};
CommandLineRun run_command_line(const std::vector<std::string>& args) {
    reset_app_state();
    std::vector<std::string> storage = {"quorrel"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    CommandLineRun r;
    r.status = read_command_line(static_cast<int>(argv.size()), argv.data(), r.out, r.err);
    return r;
}

std::string joined(const std::vector<std::string>& args) {
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    return shown;
}

struct SwitchCase {
    std::vector<std::string> args;
    bool debug;
    bool host;
    const char* line;
    int32_t speed;
};

// Command lines that start the program: what they turn on, the line and the speed.
TEST(CommandLine, SwitchesLineAndSpeed) {
    const SwitchCase cases[] = {
        {{"-dh"}, true, true, "", 0},
        {{"-hd"}, true, true, "", 0},
        {{"-d", "-h"}, true, true, "", 0},
        {{"-h"}, false, true, "", 0},
        {{"-d"}, true, false, "", 0},
        {{"-x"}, false, false, "", 0},               // other letters are accepted and ignored
        {{"-xdz"}, true, false, "", 0},
        {{"-D", "-H"}, false, false, "", 0},         // letters are case-sensitive
        {{"-"}, false, false, "", 0},
        {{}, false, false, "", 0},
        {{"-d", "--", "-h/tty"}, true, false, "-h/tty", 0}, // after "--", the line
        {{"/dev/ttyUSB7"}, false, false, "/dev/ttyUSB7", 0},
        {{"./kam"}, false, false, "./kam", 0},
        {{"sim"}, false, false, "sim", 0},
        {{"SIM", "-h"}, false, true, "SIM", 0},      // switches after the line too
        {{"tcp:shack-pi.local:4001"}, false, false, "tcp:shack-pi.local:4001", 0},
        {{"rfc2217:[::1]:2217", "-d"}, true, false, "rfc2217:[::1]:2217", 0},
        {{"-b", "4800", "/dev/ttyS1"}, false, false, "/dev/ttyS1", 4800},
        {{"-b1200"}, false, false, "", 1200},
        {{"-db", "19200", "-h"}, true, true, "", 19200},
        {{"--speed", "115200", "sim"}, false, false, "sim", 115200},
        {{"sim", "--speed=300"}, false, false, "sim", 300},
    };
    for (const SwitchCase& c : cases) {
        const CommandLineRun r = run_command_line(c.args);
        const std::string shown = joined(c.args);
        EXPECT_EQ(r.status, -1) << shown << r.err;
        EXPECT_EQ(r.out + r.err, "") << shown;
        EXPECT_EQ(g_app.debug_trace, c.debug) << shown;
        EXPECT_EQ(g_app.startup_host, c.host) << shown;
        EXPECT_EQ(g_app.line, c.line) << shown;
        EXPECT_EQ(g_app.line_speed, c.speed) << shown;
    }
    reset_app_state();
}

struct LongOptionCase {
    std::vector<std::string> args;
    int status;        // -1: start-up goes on
    const char* out;   // a text standard output must hold ("" for none)
    const char* err;   // and standard error
};

// Command lines that are answered or refused before anything else happens.
TEST(CommandLine, AnswerOrComplainOrLetStartUpGoOn) {
    const LongOptionCase cases[] = {
        {{"--help"}, 0, "Usage: quorrel [-d] [-h] [-b SPEED] [LINE]", ""},
        {{"-d", "--help"}, 0, "quorrel.cfg", ""},
        {{"sim", "--help"}, 0, "Usage: quorrel", ""},
        {{"--version"}, 0, "Quorrel 1.00\n", ""},
        {{"--bogus"}, 2, "", "quorrel: unknown option --bogus\nTry 'quorrel --help'"},
        {{"--help=x"}, 2, "", "unknown option --help=x"},
        {{"--hd"}, 2, "", "unknown option --hd"},
        {{"-hd"}, -1, "", ""},
        {{"-d", "--", "-h"}, 2, "", "quorrel: -h is neither a switch nor a line"},
        {{"--", "--help"}, 2, "", "quorrel: --help is neither a switch nor a line"},
        {{"file"}, 2, "", "quorrel: file is neither a switch nor a line"},
        {{"x", "-d", "-h"}, 2, "", "Usage: quorrel [-d] [-h] [-b SPEED] [LINE]\n"},
        {{"sim", "/dev/ttyS0"}, 2, "", "quorrel: one line only: sim and /dev/ttyS0 were named"},
        {{"/dev/ttyS0", "file"}, 2, "", "one line only"},
        {{"tcp:shack-pi"}, 2, "", "quorrel: tcp:shack-pi: no port (HOST:PORT)"},
        {{"-b"}, 2, "", "quorrel: -b needs a speed of 1 to 115200 bps"},
        {{"-b", "fast", "sim"}, 2, "", "-b needs a speed"},
        {{"-b", "0"}, 2, "", "-b needs a speed"},
        {{"-b", "115201"}, 2, "", "-b needs a speed"},
        {{"-b", "-9600"}, 2, "", "-b needs a speed"},
        {{"--speed"}, 2, "", "quorrel: --speed needs a speed of 1 to 115200 bps"},
        {{"--speed=96OO"}, 2, "", "--speed needs a speed"},
        {{"-b", "9600", "sim", "--help"}, 0, "Usage: quorrel", ""},
        {{}, -1, "", ""},
    };
    for (const LongOptionCase& c : cases) {
        const CommandLineRun r = run_command_line(c.args);
        const std::string shown = joined(c.args);
        EXPECT_EQ(r.status, c.status) << shown;
        if (*c.out) {
            EXPECT_NE(r.out.find(c.out), std::string::npos) << shown << r.out;
        } else {
            EXPECT_EQ(r.out, "") << shown;
        }
        if (*c.err) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << shown << r.err;
        } else {
            EXPECT_EQ(r.err, "") << shown;
        }
        // A refused command line shows the usage and the hint to --help.
        if (c.status == 2) {
            EXPECT_NE(r.err.find("Try 'quorrel --help'"), std::string::npos) << shown;
        }
    }
    reset_app_state();
}

TEST(CommandLine, HelpNamesSwitchesFilesEnvironmentAndTheTwoCommands) {
    std::string storage[2] = {"quorrel", "--help"};
    char* argv[2] = {storage[0].data(), storage[1].data()};
    std::string out, err;
    ASSERT_EQ(read_command_line(2, argv, out, err), 0);
    for (const char* needed : {"-d ", "-h ", "--version", "quorrel.cfg", "quorrel.key", "ignore.ver",
                               "QUORREL_COM1", "QUORREL_SOUND", "QUORREL_LOCK_DIR", "scripts/run",
                               "scripts/test", "tcp:HOST:PORT", "-b SPEED", "--speed", "LINE", "Exit status"})
        EXPECT_NE(out.find(needed), std::string::npos) << needed;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        EXPECT_LT(end - start, 80u) << out.substr(start, end - start);
        start = end + 1;
    }
}

struct DateCase {
    int year, month;
    bool due;
};

TEST(Advisory, DueFromSeptember1993) {
    const DateCase cases[] = {
        {1993, 8, false}, {1993, 9, true}, {1993, 12, true}, {1994, 1, true},
        {1992, 12, false}, {1980, 10, false}, {2005, 2, true}, {2026, 12, true},
    };
    for (const DateCase& c : cases)
        EXPECT_EQ(advisory_due(c.year, c.month), c.due) << c.year << "-" << c.month;
}

TEST(Advisory, ShownUnlessIgnoreVerExists) {
    fs::path dir = fs::temp_directory_path() / "quorrel-advisory-test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::path old = fs::current_path();
    fs::current_path(dir);

    clock_set_fixed({1993, 8, 31, 23, 59, 59, 2});
    EXPECT_FALSE(advisory_needed());
    clock_set_fixed({1993, 9, 1, 0, 0, 0, 3});
    EXPECT_TRUE(advisory_needed());
    clock_set_fixed({2005, 1, 1, 12, 0, 0, 6});
    EXPECT_TRUE(advisory_needed());
    std::ofstream("ignore.ver").put('x');
    EXPECT_FALSE(advisory_needed());

    clock_clear_fixed();
    fs::current_path(old);
    fs::remove_all(dir);
}

TEST(Advisory, TextEndsWithTheKeyPrompt) {
    const std::vector<std::string>& lines = advisory_lines();
    EXPECT_GE(lines.size(), 15u);
    EXPECT_LE(lines.size(), 19u);
    EXPECT_EQ(lines.back(), "Press any key to continue......\n");
    std::string all;
    for (const std::string& l : lines) {
        EXPECT_LE(l.size(), 81u) << l; // fits an 80-column console
        all += l;
    }
    EXPECT_NE(all.find("\"ignore.ver\""), std::string::npos);
    EXPECT_NE(all.find("ALT-I"), std::string::npos);
}

struct WidthCase {
    size_t length;
    int col1, col2;
};

TEST(TracePopup, WidthAroundColumn40) {
    const WidthCase cases[] = {
        {0, 23, 57},  {5, 23, 57},  {29, 23, 57}, {30, 23, 57},
        {31, 22, 58}, {32, 22, 58}, {58, 9, 71},
    };
    for (const WidthCase& c : cases) {
        int col1 = -1, col2 = -1;
        trace_popup_columns(std::string(c.length, 'x'), col1, col2);
        EXPECT_EQ(col1, c.col1) << c.length;
        EXPECT_EQ(col2, c.col2) << c.length;
        EXPECT_EQ(col1 + col2, 80) << "symmetric around column 40, length " << c.length;
    }
}

// The window kit on its headless screen, for the tests that draw.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_app_state();
        reset_config();
        g_app.idle_sleep = false;
        ASSERT_TRUE(kit_init(Backend::headless));
        kit_set_fast_waits(true);
        speaker_record(&sounds_);
    }
    void TearDown() override {
        speaker_record(nullptr);
        while (kbd_hit()) kbd_get();
        kit_end();
        Port.tx.count = 0;
        Port.tx.capacity = 0;
        reset_app_state();
    }
    std::vector<SpeakerEvent> sounds_;
};

TEST_F(KitTest, TracePopupShowsTextAndPrompt) {
    g_app.kit_in_charge = true;
    std::string text = "Now calling setupwin()";
    KitWindow* w = trace_popup_show(text);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(wn_width(w), 57 - 23 - 1);
    EXPECT_EQ(wn_height(w), 2);
    // Centred on the first inner row (screen row 4), between columns 24 and 56.
    std::string row = screen_row_text(4);
    size_t at = row.find(text);
    ASSERT_NE(at, std::string::npos) << row;
    int left = static_cast<int>(at) - 24;
    int right = 56 - static_cast<int>(at + text.size() - 1);
    EXPECT_LE(std::abs(left - right), 1) << row;
    EXPECT_NE(screen_row_text(5).find("press any key to continue...."), std::string::npos);
    uint8_t popup = attr_of(g_colors.popupfg, g_colors.popupbg);
    EXPECT_EQ(screen_attr(40, 4), popup);
    wn_close(w);
}

TEST_F(KitTest, TracePauseTakesBothCodesOfAnExtendedKey) {
    g_app.kit_in_charge = true;
    std::string before = screen_text();
    kbd_push_ext(scan::F1);
    trace_pause("hello");
    EXPECT_FALSE(kbd_hit());
    EXPECT_EQ(screen_text(), before);
}

TEST_F(KitTest, TitleScreenLines) {
    const std::vector<std::string>& lines = title_screen_lines();
    ASSERT_EQ(lines.size(), 22u);
    for (const std::string& l : lines) EXPECT_EQ(l.size(), 71u);
    for (size_t k = 0; k < 13; ++k)
        for (char c : lines[k]) {
            uint8_t b = static_cast<uint8_t>(c);
            EXPECT_TRUE(b == ' ' || b == 0xDB || b == 0xDC || b == 0xDF || b == 0xDD) << k;
        }
    EXPECT_EQ(lines[7], std::string(71, ' '));
    EXPECT_NE(lines[13].find("(Version 1.00)"), std::string::npos);
    EXPECT_NE(lines[14].find("A Host-Mode terminal program for the Kantronics All Mode (KAM)"),
              std::string::npos);
    EXPECT_NE(lines[21].find("Press any key to begin....."), std::string::npos);
}

TEST_F(KitTest, TitleScreenDrawsInTwoColours) {
    KitWindow* w = title_screen_show();
    ASSERT_NE(w, nullptr);
    const std::vector<std::string>& lines = title_screen_lines();
    // Line k on inner row k + 1, i.e. screen row k + 2, centred in 78 columns.
    for (size_t k = 0; k < lines.size(); ++k) {
        std::string row = screen_row_text(static_cast<int>(k) + 2);
        EXPECT_EQ(row.substr(4, 71), lines[k]) << k;
    }
    EXPECT_EQ(screen_attr(4, 2), 0x1E);   // logo
    EXPECT_EQ(screen_attr(40, 15), 0x1E); // version row
    EXPECT_EQ(screen_attr(40, 16), 0x1F); // description
    EXPECT_EQ(screen_attr(40, 23), 0x1F); // key prompt
    wn_close(w);
}

TEST_F(KitTest, TitleScreenWaitsForAKeyAndCloses) {
    std::string before = screen_text();
    kbd_push('a');
    title_screen();
    EXPECT_FALSE(kbd_hit());
    EXPECT_EQ(screen_text(), before);
}

TEST_F(KitTest, DrainWaitPrintsNothingWhenEmpty) {
    Port.tx.count = 0;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(wait_transmit_drain(), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(KitTest, DrainWaitEndsOnEsc) {
    Port.tx.capacity = 8192;
    Port.tx.count = 100; // nothing drains it here
    kbd_push(27);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(wait_transmit_drain(), 1);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Press ESC to abort and exit program immediately.....\n", 0), 0u) << out;
    size_t bar = out.find("Working....  |");
    ASSERT_NE(bar, std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 21), std::string(21, '\b'));
}

// An end that a signal asked for: 128 plus the signal's number, and the signal named on
// the terminal.
TEST_F(KitTest, ASignalEndsWithItsNumberAndIsNamed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct SignalEnd {
        int sig;
        const char* said;
    };
    const SignalEnd cases[] = {{SIGTERM, "quorrel: ended by SIGTERM\n"},
                               {SIGHUP, "quorrel: ended by SIGHUP\n"},
                               {SIGUSR1, "quorrel: ended by SIGUSR1\n"}};
    for (const SignalEnd& c : cases) {
        EXPECT_EXIT(
            {
                signals_install();
                signals_reset_for_tests();
                raise(c.sig);
                end_if_signalled();
                std::exit(99);
            },
            ::testing::ExitedWithCode(128 + c.sig), c.said)
            << c.said;
    }
    signals_reset_for_tests();
}

TEST_F(KitTest, ExitInNormalModeEndsWithCodeZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    g_app.kit_in_charge = true;
    kbd_push('y');
    EXPECT_EXIT(exit_program(), ::testing::ExitedWithCode(0), "");
}

} // namespace
