// Sending prepared files on a scripted line: command files in both modes (comments,
// joins, the collected text's limit), brag files, the startup and exit files, the
// prompts and the error pop-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ascii.h"
#include "core/config.h"
#include "display/windows.h"
#include "files/xmit.h"
#include "fkeys/line_fixture.h"
#include "platform/kit/kit.h"
#include "platform/pc/io.h"
#include "serial/driver.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/dos/clock.h"
#include "platform/dos/signals.h"

using namespace linetest;

namespace {


// The text in a run of frames: their payloads one after the other.
std::string payloads(const std::string& frames) {
    std::string text;
    for (size_t at = frames.find('\xC0'); at != std::string::npos && at + 4 < frames.size();) {
        size_t end = frames.find('\xC0', at + 4);
        if (end == std::string::npos) break;
        text += frames.substr(at + 4, end - at - 4);
        at = frames.find('\xC0', end + 1);
    }
    return text;
}

std::string cmd(const std::string& payload) { return frame('C', '1', 'A', payload); }
std::string data(const std::string& payload) { return frame('D', '1', 'B', payload + "\r"); }

class Xmit : public LineTest {
protected:
    void SetUp() override {
        LineTest::SetUp();
        g_screens.clear();
        kit_set_idle(note_screen);
    }
    // Send a command file of these bytes by name; its result.
    int send_commands(const std::string& bytes) {
        write_file("cmds.txt", bytes);
        return send_command_file(CommandFile::named, "cmds.txt");
    }
};

struct CommandCase {
    const char* name;
    std::string file;
    std::string normal;       // what normal mode sends
    std::string host_command; // host mode, in the command window
    std::string host_data;    // host mode, in a data window on VHF B
};

const CommandCase COMMAND_CASES[] = {
    {"CommentsAndEmptyLines", "# set up\r\n\r\nmonitor on\r\n # sent\r\n",
     "monitor on\r # sent\r", cmd("monitor on") + cmd(" # sent"), data("monitor on") + data(" # sent")},
    {"Join", "ctext Hello\\\r\nthere\r\n", "ctext Hello\x16\rthere\r", cmd("ctext Hello\rthere"),
     data("ctext Hello\rthere")},
    {"HashLineInAJoinIsText", "ctext a\\\r\n# b\r\nmycall x\r\n", "ctext a\x16\rmycall x\r",
     cmd("ctext a\r# b") + cmd("mycall x"), data("ctext a\r# b") + data("mycall x")},
    {"EmptyLineInsideAJoin", "a\\\n\nb\\\n\nc\n", "a\x16\rb\x16\rc\r", cmd("a\rb\rc"), data("a\rb\rc")},
    {"LastLineEndsInBackslash", "one\r\ntwo\\\r\nthree\\\r\n", "one\rtwo\x16\rthree\x16\r", cmd("one"),
     data("one")},
    {"LastLineWithoutLineEnd", "one\r\ntwo", "one\rtwo\r", cmd("one") + cmd("two"), data("one") + data("two")},
    {"BackslashAlone", "\\\nx\n", "\x16\rx\r", cmd("\rx"), data("\rx")},
    {"LoneCrEndsTheText", "abc\rdef\n", "abc\r", cmd("abc"), data("abc")},
    {"EmptyFile", "", "", "", ""},
};

class CommandFileSend : public Xmit, public ::testing::WithParamInterface<CommandCase> {};
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

TEST_P(CommandFileSend, NormalMode) {
    EXPECT_EQ(send_commands(GetParam().file), 0);
    EXPECT_EQ(show(sent()), show(GetParam().normal));
}

TEST_P(CommandFileSend, HostModeCommandWindow) {
    enter_host();
    EXPECT_EQ(send_commands(GetParam().file), 0);
    EXPECT_EQ(show(sent()), show(GetParam().host_command));
}

TEST_P(CommandFileSend, HostModeDataWindow) {
    enter_host();
    data_window();
    EXPECT_EQ(send_commands(GetParam().file), 0);
    EXPECT_EQ(show(sent()), show(GetParam().host_data));
}

INSTANTIATE_TEST_SUITE_P(Files, CommandFileSend, ::testing::ValuesIn(COMMAND_CASES),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// True when some screen the idle function saw had a pop-up's corner on it.
bool screens_show_a_popup() { return screens_show(std::string(1, '\xC9')); }

TEST_F(Xmit, NothingIsShownWhileACommandFileGoesOut) {
    g_config.normalecho = 1;
    EXPECT_EQ(send_commands("monitor on\r\n"), 0);
    EXPECT_EQ(window_row(g_wt.screen[CMDWIN], 0), "");
    EXPECT_FALSE(screens_show_a_popup());
}

TEST_F(Xmit, OverlongJoinSendsWhatWasCollectedAndJoinsAfresh) {
    enter_host();
    const std::string a(200, 'a'), b(200, 'b'), c(200, 'c');
    // a and b fit (402 bytes with their CRs); c would pass 511: a and b go out, c and
    // the end make the next line. The collected part goes out as a join ends, without
    // the CR of its last line, so a station gets the lines as they stand in the file.
    const std::string file = a + "\\\n" + b + "\\\n" + c + "\\\nend\n";
    EXPECT_EQ(send_commands(file), 0);
    EXPECT_EQ(show(sent()), show(cmd(a + "\r" + b) + cmd(c + "\rend")));
    // Exactly 511 collected still goes out as one line.
    const std::string d(309, 'd'); // 201 + 310 = 511
    EXPECT_EQ(send_commands(a + "\\\n" + d + "\\\n"  "\n"), 0);
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(send_commands(a + "\\\n" + std::string(310, 'e') + "\n"), 0);
    EXPECT_EQ(show(sent()), show(cmd(a + "\r" + std::string(310, 'e'))));
    // One more character does not fit: the collected part goes first.
    EXPECT_EQ(send_commands(a + "\\\n" + std::string(311, 'f') + "\n"), 0);
    EXPECT_EQ(show(sent()), show(cmd(a) + cmd(std::string(311, 'f'))));
    // On a data stream (frames cut at PACLEN) the split join gives the station the
    // same text as one line would.
    data_window();
    EXPECT_EQ(send_commands(file), 0);
    EXPECT_EQ(show(payloads(sent())), show(a + "\r" + b + "\r" + c + "\rend\r"));
}

TEST_F(Xmit, LongLinesGoOutInPiecesOf511) {
    const std::string line(600, 'x');
    EXPECT_EQ(send_commands(line + "\r\n"), 0);
    EXPECT_EQ(show(sent()), show(std::string(511, 'x') + "\r" + std::string(89, 'x') + "\r"));
}

TEST_F(Xmit, AskedCommandFile) {
    write_file("cmds.txt", "monitor on\r\n");
    // The prompt, pre-filled with INITFILE.
    g_config.initfile = "init.txt";
    EXPECT_EQ(send_command_file(CommandFile::ask), 1); // ESC: the keys ran out
    ASSERT_FALSE(g_screens.empty());
    const std::string& s = g_screens.front();
    auto row = [&](int r) { return s.substr(static_cast<size_t>(r) * 81, 80); };
    EXPECT_EQ(static_cast<uint8_t>(row(7)[8]), 0xC9);
    EXPECT_EQ(static_cast<uint8_t>(row(11)[72]), 0xBC);
    EXPECT_EQ(row(8).substr(9, 62), "Please enter the command (macro) filename now...(ESC to abort)");
    EXPECT_EQ(row(9).substr(9, 8), "init.txt");
    EXPECT_EQ(static_cast<uint8_t>(row(9)[17]), ENTRY_FILL);
    EXPECT_EQ(static_cast<uint8_t>(row(9)[9 + 47]), ENTRY_FILL);
    // ESC sends nothing and shows no error.
    EXPECT_EQ(sent(), "");
    EXPECT_FALSE(screens_show("ERROR OPENING FILE"));
    // A name typed sends that file, its letters as typed.
    write_file("Cmds.TXT", "monitor on\r\n");
    kbd_push(CTRL_Y);
    kbd_push_text("Cmds.TXT\r");
    EXPECT_EQ(send_command_file(CommandFile::ask), 0);
    EXPECT_EQ(show(sent()), show("monitor on\r"));
    EXPECT_EQ(screen_row_text(8).find("Please enter"), std::string::npos);
}

TEST_F(Xmit, FileThatCannotBeOpenedIsReported) {
    kbd_push(CTRL_Y);
    kbd_push_text("missing.txt\r");
    EXPECT_EQ(send_command_file(CommandFile::ask), 1);
    EXPECT_TRUE(screens_show(" ERROR OPENING FILE:"));
    EXPECT_TRUE(screens_show("missing.txt"));
    g_screens.clear();
    EXPECT_EQ(send_command_file(CommandFile::named, "gone.txt"), 1);
    ASSERT_EQ(g_screens.size(), 1u); // the pause
    const std::string& s = g_screens.front();
    EXPECT_EQ(s.substr(8 * 81 + 9, 20), " ERROR OPENING FILE:");
    EXPECT_EQ(s.substr(9 * 81 + 9, 8), "gone.txt");
    EXPECT_EQ(s.substr(10 * 81 + 9, 26), " No such file or directory");
    EXPECT_EQ(sent(), "");
    // The error stays up while the program goes on, until a key, which goes no further.
    EXPECT_NE(screen_row_text(8).find("ERROR"), std::string::npos);
    kbd_push('x');
    EXPECT_FALSE(kbd_hit());
    EXPECT_EQ(screen_row_text(8).find("ERROR"), std::string::npos);
}

TEST_F(Xmit, StartupAndExitFilesAreSilent) {
    write_file("init.txt", "# start\r\nmycall me\r\n");
    write_file("exit.txt", "monitor off\r\n");
    g_config.initfile = "init.txt";
    g_config.exitfile = "exit.txt";
    EXPECT_EQ(send_command_file(CommandFile::startup), 0);
    EXPECT_EQ(show(sent()), show("mycall me\r"));
    EXPECT_EQ(send_command_file(CommandFile::exit), 0);
    EXPECT_EQ(show(sent()), show("monitor off\r"));
    g_config.initfile = "none.txt";
    g_config.exitfile = "";
    EXPECT_EQ(send_command_file(CommandFile::startup), 1);
    EXPECT_EQ(send_command_file(CommandFile::exit), 1);
    EXPECT_FALSE(screens_show_a_popup());
    EXPECT_EQ(sent(), "");
}

TEST_F(Xmit, BragFileSendsEveryLineAndEchoesIt) {
    g_config.normalecho = 1;
    write_file("brag.txt", "Rig: KAM\r\n\r\n# not a comment\\\r\nlast");
    send_brag_file("brag.txt");
    EXPECT_EQ(show(sent()), show("Rig: KAM\r\r# not a comment\\\rlast\r"));
    KitWindow* w = g_wt.screen[CMDWIN];
    EXPECT_EQ(window_row(w, 0), "Rig: KAM");
    EXPECT_EQ(window_row(w, 1), ""); // the empty line shows as an empty line
    EXPECT_EQ(window_row(w, 2), "# not a comment\\");
    EXPECT_EQ(window_row(w, 3), "last");
    EXPECT_EQ(wn_row(w), 4);
}

TEST_F(Xmit, BragFileInHostModeGoesToTheCurrentStream) {
    enter_host();
    data_window();
    write_file("brag.txt", "one\n\nthree\n");
    send_brag_file("brag.txt");
    EXPECT_EQ(show(sent()), show(data("one") + data("") + data("three")));
}

TEST_F(Xmit, BragPromptAndErrors) {
    write_file("brag.txt", "hello\r\n");
    send_brag_file(); // ESC: the keys ran out
    ASSERT_FALSE(g_screens.empty());
    const std::string& s = g_screens.front();
    EXPECT_EQ(static_cast<uint8_t>(s[7 * 81 + 14]), 0xC9);
    EXPECT_EQ(static_cast<uint8_t>(s[11 * 81 + 68]), 0xBC);
    EXPECT_EQ(s.substr(8 * 81 + 15, 52), "Please enter the brag filename now....(ESC to abort)");
    EXPECT_EQ(static_cast<uint8_t>(s[9 * 81 + 15]), ENTRY_FILL);
    EXPECT_EQ(sent(), "");
    EXPECT_FALSE(screens_show("ERROR"));

    // The name as typed: case is part of it, and a leading ~/ is the home folder.
    write_file("Brag.TXT", "hello\r\n");
    kbd_push_text("Brag.TXT\r");
    send_brag_file();
    EXPECT_EQ(show(sent()), show("hello\r"));
    kbd_push_text("BRAG.TXT\r");
    send_brag_file();
    EXPECT_EQ(sent(), "");
    kbd_push(' '); // closes the error notice
    EXPECT_FALSE(kbd_hit());
    std::filesystem::create_directories("home/My Files");
    write_file("home/My Files/Brag.TXT", "from home\r\n");
    const char* home = std::getenv("HOME");
    const std::string saved_home = home ? home : "";
    setenv("HOME", (dir_ / "home").c_str(), 1);
    kbd_push_text("~/My Files/Brag.TXT\r");
    send_brag_file();
    if (home) setenv("HOME", saved_home.c_str(), 1); else unsetenv("HOME");
    EXPECT_EQ(show(sent()), show("from home\r"));

    g_screens.clear();
    send_brag_file("nothere.txt");
    EXPECT_TRUE(screens_show(" ERROR OPENING FILE:"));
    EXPECT_TRUE(screens_show("nothere.txt"));
    EXPECT_EQ(sent(), "");
}


// Names that are no file to send, or one too long to: each refused with the reason,
// nothing sent, by the brag and the command-file sending alike.
TEST_F(Xmit, OnlyARegularFileOfAtMostOneMegabyteIsSent) {
    std::filesystem::create_directory("folder");
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    write_file("big.txt", std::string((1 << 20) + 1, 'x'));
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {{"/dev/zero", "not a regular file"}, {"fifo", "not a regular file"},
                 {"big.txt", "longer than 1 MB"},      {"folder", "Is a directory"},
                 {"Missing.TXT", "No such file or directory"}};
    for (const auto& c : cases) {
        for (bool brag : {true, false}) {
            g_screens.clear();
            if (brag)
                send_brag_file(c.name);
            else
                EXPECT_EQ(send_command_file(CommandFile::named, c.name), 1) << c.name;
            EXPECT_TRUE(screens_show(" ERROR OPENING FILE:")) << c.name;
            EXPECT_TRUE(screens_show(c.name)) << c.name;
            EXPECT_TRUE(screens_show(std::string(" ") + c.reason)) << c.name;
            EXPECT_EQ(sent(), "") << c.name;
        }
    }
    // The startup file is told too when it is refused, but not when it is missing.
    g_config.initfile = "/dev/zero";
    g_screens.clear();
    EXPECT_EQ(send_command_file(CommandFile::startup), 1);
    EXPECT_TRUE(screens_show(" not a regular file"));
    EXPECT_EQ(sent(), "");
}

// A byte-order mark at the start of a brag or command file is no text to send.
TEST_F(Xmit, ByteOrderMarkIsSkipped) {
    write_file("bom.txt", "\xEF\xBB\xBFmonitor on\r\n\xEF\xBB\xBFx\r\n");
    send_brag_file("bom.txt");
    EXPECT_EQ(show(sent()), show("monitor on\r\xEF\xBB\xBFx\r"));
    EXPECT_EQ(send_command_file(CommandFile::named, "bom.txt"), 0);
    EXPECT_EQ(show(sent()), show("monitor on\r\xEF\xBB\xBFx\r"));
    write_file("bom.txt", "\xEF\xBB\xBF# a comment\r\nmycall me\r\n");
    EXPECT_EQ(send_command_file(CommandFile::named, "bom.txt"), 0);
    EXPECT_EQ(show(sent()), show("mycall me\r"));
}

// A file sent while the KAM holds CTS low: the interrupt work is moved by the idle
// function, which plays the user once the transmit queue stands full.
struct HeldLine {
    static HeldLine* now;
    size_t sent_before = 0; // what the line had taken when the sending began
    int waits = 0;          // idle turns since the queue stood full
    bool typed = false;
    std::vector<int> keys;  // what the user types then, in one go
    int exit_asked = 0;
    static void idle() {
        HeldLine& h = *now;
        pc_service();
        if (h.typed) {
            note_screen();
            return;
        }
        if (Port.tx.count.load() * 2 < Port.tx.capacity) return;
        if (++h.waits < 20) return;
        h.typed = true;
        for (int k : h.keys) kbd_push(k);
    }
    static void exit_program() { ++now->exit_asked; }
};
HeldLine* HeldLine::now = nullptr;

class XmitHeld : public Xmit {
protected:
    void SetUp() override {
        Xmit::SetUp();
        HeldLine::now = &held_;
        kit_set_idle(HeldLine::idle);
        set_xmit_hooks({HeldLine::exit_program});
        // A sending that never ends is ended as SIGTERM would, so that the test fails
        // instead of hanging.
        watchdog_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!done_cv_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; }))
                signals_request_termination();
        });
    }
    // CTS goes low once the line has taken a number of bytes.
    void hold_line_after(size_t bytes) { line_->modem_after_sent(bytes, modem::DSR | modem::DCD); }
    void TearDown() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_all();
        watchdog_.join();
        signals_reset_for_tests();
        set_xmit_hooks({});
        HeldLine::now = nullptr;
        Xmit::TearDown();
    }
    // The lines sent once CTS is high again, and the number the notice gave.
    std::string released() {
        line_->set_modem(modem::CTS | modem::DSR | modem::DCD);
        return sent();
    }
    HeldLine held_;
    std::thread watchdog_;
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
};

std::string numbered_lines(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += "line " + std::to_string(i) + " of a long brag file\r\n";
    return text;
}

// The number in "N lines sent" on a screen the idle function saw last, -1 when none.
int lines_in_notice() {
    for (auto s = g_screens.rbegin(); s != g_screens.rend(); ++s) {
        const size_t at = s->find(" lines sent");
        if (at == std::string::npos) continue;
        size_t start = s->rfind(' ', at - 1);
        return std::stoi(s->substr(start + 1, at - start - 1));
    }
    return -1;
}

// The most the line takes before the KAM holds it back in the tests below, and what
// the UART may have taken from the queue besides.
constexpr size_t TAKEN_BEFORE_HOLD = 300;
constexpr size_t UART_TAKES = 16;

// ESC while the KAM holds the line back stops the sending: the lines still waiting
// whole in the transmit queue are taken back, and a line the UART has begun goes whole:
// only whole lines go out, as many as the notice says; the clock ran meanwhile (the
// idle function is the clock's turn), and the keys typed besides wait for the main
// loop; ALT-X asks to end the program and the sending goes on after it.
TEST_F(XmitHeld, EscStopsAfterTheLineInProgress) {
    g_config.normalecho = 1;
    write_file("long.txt", numbered_lines(5000));
    held_.keys = {'a', 0, 0x2D, 0, scan::F10, ESC};
    hold_line_after(TAKEN_BEFORE_HOLD);
    send_brag_file("long.txt");
    EXPECT_EQ(held_.exit_asked, 1);
    EXPECT_TRUE(screens_show(" Sending stopped:"));
    EXPECT_TRUE(screens_show("long.txt"));
    const int told = lines_in_notice();
    ASSERT_GT(told, 0);
    EXPECT_LT(told, 5000);
    // The notice stays up for a moment while the program goes on, and what was typed
    // besides ESC and ALT-X is waiting, as typed.
    EXPECT_NE(screen_text().find("Sending stopped"), std::string::npos);
    std::vector<int> left;
    while (kbd_hit()) left.push_back(kbd_get());
    EXPECT_EQ(left, (std::vector<int>{'a', 0, scan::F10}));
    clock_skip_ms(20 * 10000 / 182 + 1);
    kit_notice_tick();
    EXPECT_EQ(screen_text().find("Sending stopped"), std::string::npos);
    // Exactly the lines told, each whole, reach the line once CTS is high again.
    const std::string out = released();
    std::string want;
    for (int i = 1; i <= told; ++i) want += "line " + std::to_string(i) + " of a long brag file\r";
    EXPECT_EQ(out.size(), want.size());
    EXPECT_TRUE(out == want) << show(out.substr(out.size() > 80 ? out.size() - 80 : 0));
    // What waited in the queue when ESC came never went: no more than the line in
    // progress beyond what had left the queue.
    EXPECT_LT(out.size(), TAKEN_BEFORE_HOLD + UART_TAKES + want.size() / told + 1) << told << " lines sent";
}

// The same for a command file in host mode: the frames that went out are whole.
TEST_F(XmitHeld, EscStopsACommandFileBetweenFrames) {
    enter_host();
    data_window();
    write_file("long.txt", numbered_lines(3000));
    held_.keys = {ESC};
    hold_line_after(TAKEN_BEFORE_HOLD);
    EXPECT_EQ(send_command_file(CommandFile::named, "long.txt"), 0);
    const int told = lines_in_notice();
    ASSERT_GT(told, 0);
    std::string want;
    for (int i = 1; i <= told; ++i) want += data("line " + std::to_string(i) + " of a long brag file");
    const std::string out = released();
    EXPECT_EQ(out.size(), want.size());
    EXPECT_TRUE(out == want);
    EXPECT_LT(out.size(), TAKEN_BEFORE_HOLD + UART_TAKES + want.size() / told + 1) << told << " lines sent";
}

} // namespace
