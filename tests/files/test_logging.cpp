// Stream logging: ALT-L with its pop-up and default names, the log files byte for byte
// (stamps, CR LF, "[^Z]", the speaker headers only in host mode with a callsign),
// control codes from the line written as tokens, the flushes (idle path once a second,
// every closing stamp), write failures told to the user, and the closing of logs when
// windows go, host mode ends and the program ends on SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "display/statusbar.h"
#include "files/logging.h"
#include "host/host_fixture.h"
#include "platform/dos/clock.h"
#include "platform/dos/textfile.h"

using namespace hosttest;

namespace {

const std::string OPENED = "\r\nQuorrel:  log opened on 05 Dec 1993 at 14:05:09\r\n\r\n";
const std::string CLOSED = "\r\nQuorrel:  log closed on 05 Dec 1993 at 14:05:09\r\n\r\n";

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class LoggingTest : public HostTest {
protected:
    std::vector<std::string> paths;
    std::vector<std::string> screens;

    void SetUp() override {
        HostTest::SetUp();
        reset_clock();
        reset_logging();
        set_log_writer(log_write);
        clock_set_fixed(DosDateTime{1993, 12, 5, 14, 5, 9, 0});
    }
    void TearDown() override {
        kit_set_idle(nullptr);
        reset_logging();
        set_log_writer(nullptr);
        set_idle_hook(nullptr);
        clock_clear_fixed();
        HostTest::TearDown();
        for (const std::string& p : paths) std::remove(p.c_str());
    }
    // A fresh name in /tmp, of mixed case; the file does not exist yet.
    std::string temp_name() {
        char name[] = "/tmp/quorrel_log_XXXXXX";
        int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        close(fd);
        std::remove(name);
        std::string s = name;
        paths.push_back(s);
        return s;
    }
    // ALT-L with keys queued for the pop-up; the screens seen while it pauses.
    void alt_l(const std::vector<int>& keys) {
        for (int k : keys) kbd_push(k);
        screens.clear();
        static LoggingTest* self;
        self = this;
        kit_set_idle([] { self->screens.push_back(screen_text()); });
        toggle_logging();
        kit_set_idle(nullptr);
    }
    // ALT-L answered with a name typed over the offered one.
    void alt_l_to(const std::string& name) {
        std::vector<int> keys{25}; // Ctrl-Y empties the field
        for (char c : name) keys.push_back(static_cast<uint8_t>(c));
        keys.push_back(13);
        alt_l(keys);
    }
    bool seen(const std::string& text) const {
        for (const std::string& s : screens)
            if (s.find(text) != std::string::npos) return true;
        return false;
    }
    void received(int n, const std::string& s) {
        for (char ch : s) win_putc(n, static_cast<uint8_t>(ch));
    }
    // Host mode with VHF stream B's window current, connected to a station.
    int connected_stream(const char* call) {
        enter_host();
        const int n = open_stream_window('1', 'B');
        select_window(n);
        StreamWindow& w = g_wt.w[n];
        w.set(wflag::CONNECTED, true);
        std::snprintf(w.callsign, sizeof w.callsign, "%s", call);
        captured().clear();
        return n;
    }
};

// ---- the pop-up and its names ----

struct NameCase {
    const char* name;
    uint8_t port, stream;
    int number;
    const char* offered;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class DefaultNames : public LoggingTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(DefaultNames, Offered) {
    const NameCase& c = GetParam();
    g_wt.w[c.number].port = c.port;
    g_wt.w[c.number].stream = c.stream;
    EXPECT_EQ(default_log_name(c.number), c.offered);
}

INSTANTIATE_TEST_SUITE_P(Windows, DefaultNames,
                         ::testing::Values(NameCase{"VhfA3", '1', 'A', 3, "VHF_ST_A.3"},
                                           NameCase{"Hf0At12", '2', '0', 12, "HF_ST_0.12"},
                                           NameCase{"CommandWindow", '1', 'A', 0, "VHF_ST_A.0"},
                                           NameCase{"HfZ55", '2', 'Z', 55, "HF_ST_Z.55"},
                                           // The monitor window has a name of its own,
                                           // whatever pair it was given.
                                           NameCase{"Monitor", 0, 0, MONWIN, "MONITOR.LOG"},
                                           NameCase{"MonitorOnVhf0", '1', '0', MONWIN, "MONITOR.LOG"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoggingTest, PopUpOffersTheDefaultAndKeepsItsCapitals) {
    const std::string dir = temp_name();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    alt_l({13}); // Enter takes the offered name
    EXPECT_TRUE(seen(" Now logging this stream to:"));
    EXPECT_TRUE(seen("VHF_ST_A.0"));
    EXPECT_TRUE(g_wt.w[CMDWIN].has(wflag::LOGGING));
    close_log(CMDWIN);
    EXPECT_EQ(read_file(dir + "/VHF_ST_A.0"), OPENED + CLOSED);
    std::remove((dir + "/VHF_ST_A.0").c_str());
    ASSERT_EQ(chdir(cwd), 0);
    rmdir(dir.c_str());
}

TEST_F(LoggingTest, PromptShowsTheOfferedName) {
    // The field is on screen while its keys are read: look at it from the idle
    // function, which runs when the queued keys are used up (ESC then ends it).
    alt_l({});
    ASSERT_FALSE(screens.empty());
    EXPECT_NE(screens.front().find(" Please enter the log filename now (ESC to abort)"), std::string::npos);
    EXPECT_NE(screens.front().find("VHF_ST_A.0"), std::string::npos);
}

// The typed name is the file's name, its letters as typed; a leading ~/ is the home
// folder (and the notice shows the name as typed).
TEST_F(LoggingTest, TypedNameKeepsItsCase) {
    const std::string name = temp_name() + "Ab";
    paths.push_back(name);
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    alt_l_to(name);
    EXPECT_TRUE(tf_exists(name));
    EXPECT_FALSE(tf_exists(lower));
    EXPECT_TRUE(seen(name));
    alt_l({}); // logging off

    const std::string home = temp_name();
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    const char* old = std::getenv("HOME");
    const std::string saved = old ? old : "";
    setenv("HOME", home.c_str(), 1);
    alt_l_to("~/Station.LOG");
    if (old) setenv("HOME", saved.c_str(), 1); else unsetenv("HOME");
    EXPECT_TRUE(g_wt.w[CMDWIN].has(wflag::LOGGING));
    EXPECT_TRUE(seen("~/Station.LOG"));
    alt_l({});
    EXPECT_TRUE(tf_exists(home + "/Station.LOG"));
    std::remove((home + "/Station.LOG").c_str());
    rmdir(home.c_str());
}

// The field shows 48 positions; a longer name scrolls sideways and is kept whole.
TEST_F(LoggingTest, NameLongerThanTheField) {
    const std::string name = temp_name() + std::string(60, 'x');
    paths.push_back(name);
    alt_l_to(name);
    EXPECT_TRUE(g_wt.w[CMDWIN].has(wflag::LOGGING));
    EXPECT_TRUE(tf_exists(name));
}

TEST_F(LoggingTest, EscLeavesLoggingOffAtOnce) {
    alt_l({27});
    EXPECT_FALSE(g_wt.w[CMDWIN].has(wflag::LOGGING));
    EXPECT_TRUE(screens.empty()); // no pause
    EXPECT_FALSE(tf_exists("VHF_ST_A.0"));
}

struct OpenFailure {
    const char* name;
    const char* path;
    const char* reason; // the system's, shown under the name
};
void PrintTo(const OpenFailure& c, std::ostream* os) { *os << c.name; }

class CannotOpen : public LoggingTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(CannotOpen, ToldAndOff) {
    alt_l_to(GetParam().path);
    EXPECT_FALSE(g_wt.w[CMDWIN].has(wflag::LOGGING));
    EXPECT_TRUE(seen(" ERROR OPENING LOGFILE:"));
    EXPECT_TRUE(seen(std::string(" ") + GetParam().reason));
}

INSTANTIATE_TEST_SUITE_P(Names, CannotOpen,
                         ::testing::Values(OpenFailure{"Directory", "/tmp", "Is a directory"},
                                           OpenFailure{"NoSuchDirectory", "/nonexistent/dir/x.log",
                                                       "No such file or directory"},
                                           OpenFailure{"Empty", "", "No such file or directory"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoggingTest, AltLAgainClosesWithTheClosingStamp) {
    const std::string name = temp_name();
    alt_l_to(name);
    received(CMDWIN, "hello\r");
    alt_l({});
    EXPECT_TRUE(seen(" logging is OFF"));
    EXPECT_FALSE(g_wt.w[CMDWIN].has(wflag::LOGGING));
    EXPECT_EQ(read_file(name), OPENED + "hello\r\n" + CLOSED);
}

TEST_F(LoggingTest, TwiceToTheSameFileGivesTwoPairs) {
    const std::string name = temp_name();
    for (const char* text : {"one\r", "two\r"}) {
        alt_l_to(name);
        received(CMDWIN, text);
        alt_l({});
    }
    EXPECT_EQ(read_file(name), OPENED + "one\r\n" + CLOSED + OPENED + "two\r\n" + CLOSED);
}

// ---- what a log file holds ----

TEST_F(LoggingTest, NormalModeTextHasNoHeaders) {
    const std::string name = temp_name();
    g_config.mycall = "K1ABC";
    ASSERT_TRUE(start_log(CMDWIN, name));
    received(CMDWIN, "cmd:\r\nline\n\rtwo");
    local_echo(std::string("typed\x1a") + "z");
    received(CMDWIN, "\r");
    close_log(CMDWIN);
    EXPECT_EQ(read_file(name), OPENED + "cmd:\r\nline\r\ntwo" + "typed[^Z]z\r\n" + "\r\n" + CLOSED);
}

TEST_F(LoggingTest, HostConversationHasHeaders) {
    const std::string name = temp_name();
    g_config.mycall = "N0CALL";
    const int n = connected_stream("W1AW");
    alt_l_to(name);
    received(n, "Hello there\rHow copy?\r");
    type("Fine here\r");
    type("Second line\r");
    feed(frame('D', '1', 'B', "Good\r"));
    alt_l({});
    EXPECT_EQ(read_file(name), OPENED +
                                   "\r\n*******  And thus did speak W1AW  ********\r\n"
                                   "Hello there\r\nHow copy?\r\n"
                                   "\r\n********  And thus did N0CALL speak  ********\r\n"
                                   "Fine here\r\nSecond line\r\n"
                                   "\r\n*******  And thus did speak W1AW  ********\r\n"
                                   "Good\r\n" +
                                   CLOSED);
}

// A status text ends its line in the log as it does on the screen, in the stream's
// window and in the command window, whether or not the KAM sent a CR.
TEST_F(LoggingTest, StatusTextsEndTheirLinesInTheLog) {
    const std::string stream_log = temp_name(), cmd_log = temp_name();
    const int n = connected_stream("W1AW");
    alt_l_to(stream_log);
    select_window(CMDWIN);
    alt_l_to(cmd_log);
    feed(frame('S', '1', 'B', "*** DISCONNECTED"));
    feed(frame('S', '1', 'B', "\a*** CONNECTED to K1ABC\r"));
    feed(frame('D', '1', 'B', "hello\r"));
    select_window(n);
    alt_l({});
    select_window(CMDWIN);
    alt_l({});
    const std::string stream_text = read_file(stream_log);
    EXPECT_NE(stream_text.find("*** DISCONNECTED\r\n*** CONNECTED to K1ABC\r\n"), std::string::npos)
        << stream_text;
    EXPECT_NE(stream_text.find("hello\r\n"), std::string::npos) << stream_text;
    const std::string cmd_text = read_file(cmd_log);
    // (The prompt goes to the log as a string of its own, with its line end.)
    EXPECT_NE(cmd_text.find("*** DISCONNECTED\r\nhcmd: \r\n*** CONNECTED to K1ABC\r\nhcmd: "),
              std::string::npos)
        << cmd_text;
}

TEST_F(LoggingTest, HostWindowWithoutCallsignHasNoHeaders) {
    const std::string name = temp_name();
    const int n = connected_stream("");
    alt_l_to(name);
    received(n, "rx\r");
    type("tx\r");
    alt_l({});
    EXPECT_EQ(read_file(name), OPENED + "rx\r\ntx\r\n" + CLOSED);
}

// Nothing from the line reaches the file as a control code: C0 and C1 codes are
// written as tokens; tabs, line ends and other bytes stay.
TEST_F(LoggingTest, ControlCodesFromTheLineAreTokens) {
    const std::string name = temp_name();
    const int n = connected_stream("W1AW\x1b[31m");
    ASSERT_TRUE(start_log(n, name));
    const char raw[] = "a\x1b[2J\x07\tb\x08\x9b" "1m\x85\xe9\x7f\0\r";
    received(n, std::string(raw, sizeof raw - 1));
    close_log(n);
    const std::string text = read_file(name);
    EXPECT_EQ(text, OPENED + "\r\n*******  And thus did speak W1AW[^[][31m  ********\r\n" +
                        "a[^[][2J[^G]\tb[^H][x9B]1m[x85]\xe9[^?][^@]\r\n" + CLOSED);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

// ---- flushing ----

// The idle path writes logged text out once it has waited LOG_FLUSH_MS, whatever second
// the clock shows (it stands still here), and nothing while nothing waits.
TEST_F(LoggingTest, IdlePathWritesTextOutSoonAfterItCame) {
    const std::string name = temp_name();
    set_idle_hook(flush_logs_when_due);
    EXPECT_EQ(log_flush_due_ms(), -1);
    ASSERT_TRUE(start_log(CMDWIN, name));
    received(CMDWIN, "kept\r");
    EXPECT_GE(log_flush_due_ms(), 0);
    EXPECT_LE(log_flush_due_ms(), LOG_FLUSH_MS);
    clock_skip_ms(LOG_FLUSH_MS);
    EXPECT_EQ(log_flush_due_ms(), 0);
    updateclock();
    EXPECT_EQ(read_file(name), OPENED + "kept\r\n");
    EXPECT_EQ(log_flush_due_ms(), -1);
    received(CMDWIN, "more");
    clock_skip_ms(LOG_FLUSH_MS);
    updateclock();
    EXPECT_EQ(read_file(name), OPENED + "kept\r\nmore");
}

TEST_F(LoggingTest, ClosingStampFlushesEveryLog) {
    const std::string a = temp_name(), b = temp_name();
    enter_host();
    const int n = open_stream_window('1', 'B');
    ASSERT_TRUE(start_log(CMDWIN, a));
    ASSERT_TRUE(start_log(n, b));
    received(CMDWIN, "zero\r");
    received(n, "stream\r");
    EXPECT_EQ(read_file(b), ""); // still in memory
    close_log(CMDWIN);
    EXPECT_EQ(read_file(a), OPENED + "zero\r\n" + CLOSED);
    EXPECT_EQ(read_file(b), OPENED + "stream\r\n");
}

TEST_F(LoggingTest, CloseLogOfAClosedLogWritesNothing) {
    const std::string name = temp_name();
    ASSERT_TRUE(start_log(CMDWIN, name));
    EXPECT_EQ(close_log(CMDWIN), 0);
    EXPECT_EQ(close_log(CMDWIN), 0);
    EXPECT_EQ(read_file(name), OPENED + CLOSED);
}

// ---- failures ----

TEST_F(LoggingTest, WriteFailureStopsLoggingAndIsTold) {
    ASSERT_TRUE(start_log(CMDWIN, "/dev/full"));
    received(CMDWIN, "lost\r");
    flush_logs();
    EXPECT_FALSE(g_wt.w[CMDWIN].has(wflag::LOGGING));
    ASSERT_EQ(g_logging.failures.size(), 1u);
    static std::vector<std::string> shown;
    shown.clear();
    kit_set_idle([] { shown.push_back(screen_text()); });
    report_log_failures();
    kit_set_idle(nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(" ERROR WRITING LOGFILE:"), std::string::npos);
    EXPECT_NE(shown[0].find("/dev/full"), std::string::npos);
    EXPECT_NE(shown[0].find("No space left on device"), std::string::npos);
    EXPECT_TRUE(g_logging.failures.empty());
    received(CMDWIN, "after\r"); // logging is off: nothing more is tried
    EXPECT_TRUE(g_logging.failures.empty());
}

TEST_F(LoggingTest, WriteFailureAtAltLIsToldInItsPopUp) {
    alt_l_to("/dev/full");
    ASSERT_TRUE(g_wt.w[CMDWIN].has(wflag::LOGGING));
    alt_l({});
    EXPECT_TRUE(seen(" ERROR WRITING LOGFILE:"));
    EXPECT_FALSE(seen(" logging is OFF"));
    EXPECT_TRUE(g_logging.failures.empty());
}

TEST_F(LoggingTest, MainLoopTellsFailures) {
    ASSERT_TRUE(start_log(CMDWIN, "/dev/full"));
    flush_logs();
    g_app.idle_sleep = false;
    static std::string shown;
    shown.clear();
    kit_set_idle([] { shown += screen_text(); });
    iowatch_turn();
    kit_set_idle(nullptr);
    EXPECT_NE(shown.find(" ERROR WRITING LOGFILE:"), std::string::npos);
}

// ---- logs closed when windows go ----

TEST_F(LoggingTest, DeleteWindowClosesItsLog) {
    const std::string name = temp_name();
    enter_host();
    const int n = open_stream_window('1', 'B');
    select_window(n);
    ASSERT_TRUE(start_log(n, name));
    received(n, "bye\r");
    ASSERT_EQ(delete_window(), 0);
    EXPECT_EQ(read_file(name), OPENED + "bye\r\n" + CLOSED);
}

TEST_F(LoggingTest, EndHostModeClosesStreamLogsButNotTheCommandWindow) {
    const std::string a = temp_name(), b = temp_name();
    enter_host();
    const int n = open_stream_window('1', 'B');
    ASSERT_TRUE(start_log(CMDWIN, a));
    ASSERT_TRUE(start_log(n, b));
    ASSERT_EQ(endhostmode(), 0);
    EXPECT_EQ(read_file(b), OPENED + CLOSED);
    EXPECT_TRUE(g_wt.w[CMDWIN].has(wflag::LOGGING));
    received(CMDWIN, "still\r");
    close_log(CMDWIN);
    EXPECT_EQ(read_file(a), OPENED + "still\r\n" + CLOSED);
}

// SIGTERM ends the program in order: every log gets its closing stamp.
TEST_F(LoggingTest, OrderlyEndClosesEveryLog) {
    const std::string a = temp_name(), b = temp_name();
    enter_host();
    const int n = open_stream_window('1', 'B');
    ASSERT_TRUE(start_log(CMDWIN, a));
    ASSERT_TRUE(start_log(n, b));
    received(n, "last words\r");
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        end_program(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(read_file(a), OPENED + CLOSED);
    EXPECT_EQ(read_file(b), OPENED + "last words\r\n" + CLOSED);
}

} // namespace
