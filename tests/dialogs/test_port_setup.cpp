// The port setup dialog: its texts and fields, the moves between the fields, the
// checks of port and speed, and the change of speed or port with the fall-back to the
// port in use when the new one cannot be opened.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/ascii.h"
#include "core/config.h"
#include "dialog_fixture.h"
#include "dialogs/dialogs.h"
#include "display/statusbar.h"
#include "display/windows.h"
#include "core/link.h"
#include "kamsim/kamsim.h"
#include "platform/pc/io.h"
#include "serial/driver.h"
#include "serial/tnc.h"

using namespace dialogtest;

namespace {

constexpr int ENTER = CR;

// Interior cell (col, row) of the pop-up on the screen.
constexpr int sc(int col) { return 3 + col; }
constexpr int sr(int row) { return 3 + row; }

class PortSetupTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        hosttest::rx_queue_release(); // the port below brings its own queues
        pc_reset();
        pc_set_thread_enabled(false);
        pc_set_sim_factory(make_sim_line);
        driver_reset();
        reset_tnc();
        // COM1 and COM2 are simulated KAMs; COM3's device does not exist; COM4 is bound
        // to nothing.
        g_config.com_device[0] = "sim";
        g_config.com_device[1] = "sim";
        g_config.com_device[2] = "/nonexistent/quorrel-tty";
        g_config.com_device[3] = "";
        g_config.commport = 1;
        g_config.portspeed = 9600;
        std::string text;
        ASSERT_EQ(open_comm_port(1, 9600, text), 0) << text;
        show_port_label();
        shots().clear();
    }

    void TearDown() override {
        close_comm_port();
        pc_reset();
        driver_reset();
        reset_tnc();
        DialogTest::TearDown();
    }

    static void push_text(const std::string& s) {
        for (char c : s) kbd_push(static_cast<uint8_t>(c));
    }
    // Empty the field being edited and type a new value.
    static void retype(const std::string& s) {
        kbd_push(CTRL_Y);
        push_text(s);
    }

    // The message rows shown after the dialog's edit, trailing blanks dropped.
    std::vector<std::string> message_rows(const Shot& s, int rows) {
        std::vector<std::string> out;
        for (int r = 0; r < rows; ++r) {
            std::string t = s.span(sc(0), sr(r), 74);
            t.erase(t.find_last_not_of(' ') + 1);
            out.push_back(t);
        }
        return out;
    }
};

TEST_F(PortSetupTest, DialogTextsFieldsAndColours) {
    port_setup(); // no key queued: pictured while the port field waits, then ESC
    const Shot& s = last_shot();
    const uint8_t border = attr_of(g_colors.menubdrfg, g_colors.menubdrbg);
    const uint8_t text = attr_of(g_colors.entrykey, g_colors.entrybg);
    const uint8_t field = attr_of(g_colors.entryfg, g_colors.entrybg);
    const uint8_t msg = attr_of(g_colors.entrymsg, g_colors.entrybg);
    EXPECT_EQ(s.ch(2, 2), 0xC9);
    EXPECT_EQ(s.ch(77, 12), 0xBC);
    EXPECT_EQ(s.attr(2, 2), border);
    EXPECT_EQ(s.attr(77, 7), border);
    EXPECT_NE(s.rows[2].find("< Quorrel Comm Parms >"), std::string::npos);
    const char* texts[] = {
        "        Port [1-4]:                                 ",
        "        Port Speed:                                 ",
        " The KAM's Host Mode *REQUIRES* a port setting      ",
        " of N81 and bidirectional hardware flow control.    ",
    };
    for (int i = 0; i < 4; ++i) {
        const std::string t = texts[i];
        std::string shown = s.span(sc(10), sr(1 + i), static_cast<int>(t.size()));
        if (i < 2) shown.replace(19, t.size() - 19, t.substr(19)); // the fields lie over the blanks
        EXPECT_EQ(shown, t) << i;
    }
    EXPECT_EQ(s.attr(sc(12), sr(3)), text);
    // The fields: the port in one position, the speed in six, free positions shown as "_".
    EXPECT_EQ(s.span(sc(29), sr(1), 1), "1");
    EXPECT_EQ(s.span(sc(29), sr(2), 6), "9600__");
    EXPECT_EQ(s.attr(sc(29), sr(1)), field);
    EXPECT_EQ(s.attr(sc(34), sr(2)), field);
    EXPECT_EQ(s.attr(sc(30), sr(1)), text);
    EXPECT_EQ(s.span(sc(14), sr(7), 44), "Press PgDn when you're done, or ESC to abort");
    EXPECT_EQ(s.attr(sc(14), sr(7)), msg);

    // An emptied field shows its free positions as "_" while it is edited.
    shots().clear();
    kbd_push(ENTER);
    kbd_push(CTRL_Y);
    port_setup();
    EXPECT_EQ(last_shot().span(sc(29), sr(2), 6), "______");
}

TEST_F(PortSetupTest, NewSpeedOnThePortInUse) {
    kbd_push(ENTER);   // port stays 1
    retype("4800");
    kbd_push(ENTER);   // Enter after the speed finishes
    const Shot before_label = take_shot();
    port_setup();
    EXPECT_TRUE(shots().empty()); // no message
    EXPECT_EQ(g_config.commport, 1);
    EXPECT_EQ(g_config.portspeed, 4800);
    EXPECT_EQ(Port.speed, 4800);
    EXPECT_EQ(Port.channel, 0);
    // The port label is redrawn; on the simulator it names it rather than the speed.
    EXPECT_EQ(port_label_text(), "F1=HELP COM1 SIM");
    EXPECT_NE(screen_row_text(20).find("COM1 SIM"), std::string::npos);
    EXPECT_EQ(screen_row_text(5), before_label.rows[5]); // the pop-up is gone
}

TEST_F(PortSetupTest, Speed115200IsAccepted) {
    kbd_push(0);
    kbd_push(scan::DOWN);
    retype("115200");
    kbd_push(0);
    kbd_push(scan::PGDN);
    port_setup();
    EXPECT_TRUE(shots().empty());
    EXPECT_EQ(g_config.portspeed, 115200);
    EXPECT_EQ(Port.speed, 115200);
}

struct BadCase {
    const char* name;
    const char* port;
    const char* speed;
    std::vector<std::string> message;
    int port_after;
    long speed_after;
};

class PortSetupBadTest : public PortSetupTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(PortSetupBadTest, InvalidValuesAreReplaced) {
    const BadCase& c = GetParam();
    kbd_push(BS);
    push_text(c.port);
    kbd_push(ENTER);
    retype(c.speed);
    kbd_push(ENTER);
    port_setup(); // the message waits for a key: pictured, then ESC
    ASSERT_EQ(shots().size(), 1u);
    std::vector<std::string> want = c.message;
    want.push_back("Substituting previous value(s)");
    EXPECT_EQ(message_rows(shots()[0], static_cast<int>(want.size())), want);
    EXPECT_EQ(g_config.commport, c.port_after);
    EXPECT_EQ(g_config.portspeed, c.speed_after);
    EXPECT_EQ(Port.speed, c.speed_after);
    EXPECT_EQ(Port.channel, 0);
}

const BadCase BAD_CASES[] = {
    {"Port5", "5", "9600", {"New comm port is NOT VALID!"}, 1, 9600},
    {"Port0NewSpeed", "0", "2400", {"New comm port is NOT VALID!"}, 1, 2400},
    {"PortEmpty", "", "1200", {"New comm port is NOT VALID!"}, 1, 1200},
    {"Speed0", "1", "0", {"New port speed is NOT VALID!"}, 1, 9600},
    {"SpeedEmpty", "1", "", {"New port speed is NOT VALID!"}, 1, 9600},
    {"Speed115201", "1", "115201", {"New port speed is NOT VALID!"}, 1, 9600},
    {"Speed999999", "1", "999999", {"New port speed is NOT VALID!"}, 1, 9600},
    {"Both", "9", "0", {"New comm port is NOT VALID!", "New port speed is NOT VALID!"}, 1, 9600},
};
INSTANTIATE_TEST_SUITE_P(Values, PortSetupBadTest, ::testing::ValuesIn(BAD_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PortSetupTest, EscInEitherFieldChangesNothing) {
    const Shot before = take_shot();
    // ESC in the port field, after typing.
    kbd_push(BS);
    push_text("2");
    kbd_push(ESC);
    port_setup();
    // ESC in the speed field.
    kbd_push(ENTER);
    retype("1200");
    kbd_push(ESC);
    port_setup();
    EXPECT_EQ(g_config.commport, 1);
    EXPECT_EQ(g_config.portspeed, 9600);
    EXPECT_EQ(Port.speed, 9600);
    EXPECT_EQ(Port.channel, 0);
    EXPECT_EQ(take_shot().rows, before.rows);
}

TEST_F(PortSetupTest, AnotherPortIsOpenedAtTheNewSpeed) {
    kbd_push(BS);
    push_text("2");
    kbd_push(ENTER);
    retype("4800");
    kbd_push(0);
    kbd_push(scan::PGUP);
    port_setup();
    EXPECT_TRUE(shots().empty());
    EXPECT_EQ(g_config.commport, 2);
    EXPECT_EQ(g_config.portspeed, 4800);
    EXPECT_EQ(Port.channel, 1);
    EXPECT_TRUE(Port.open);
    EXPECT_EQ(Port.speed, 4800);
    EXPECT_EQ(port_label_text(), "F1=HELP COM2 SIM");
}

struct MissingCase {
    const char* name;
    const char* port;
    const char* reason_part; // in the error line after the driver's text
};

class PortSetupMissingTest : public PortSetupTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(PortSetupMissingTest, FallsBackToThePortInUse) {
    const MissingCase& c = GetParam();
    kbd_push(BS);
    push_text(c.port);
    kbd_push(ENTER);
    retype("4800");
    kbd_push(ENTER);
    port_setup();
    ASSERT_EQ(shots().size(), 1u);
    const auto rows = message_rows(shots()[0], 4);
    EXPECT_EQ(rows[0], "Error opening new comm port!");
    EXPECT_EQ(rows[1].rfind("Cannot access device", 0), 0u) << rows[1];
    EXPECT_NE(rows[1].find(c.reason_part), std::string::npos) << rows[1];
    EXPECT_EQ(rows[2], "Returning to old comm port settings....");
    EXPECT_EQ(rows[3], "");
    // The previous port is open again at its speed, and the settings are unchanged.
    EXPECT_TRUE(Port.open);
    EXPECT_EQ(Port.channel, 0);
    EXPECT_EQ(Port.speed, 9600);
    EXPECT_EQ(g_config.commport, 1);
    EXPECT_EQ(g_config.portspeed, 9600);
    EXPECT_EQ(port_label_text(), "F1=HELP COM1 SIM");
}

const MissingCase MISSING[] = {
    {"DeviceMissing", "3", "/nonexistent/quorrel-tty"},
    {"NoDeviceConfigured", "4", "COM4"},
};
INSTANTIATE_TEST_SUITE_P(Ports, PortSetupMissingTest, ::testing::ValuesIn(MISSING),
                         [](const auto& info) { return std::string(info.param.name); });

// A server that does not answer: a listener whose accept queue is full, so that the
// kernel drops further connection requests and a connect to it waits.
struct DeafListener {
    int fd = -1;
    int port = 0;
    std::vector<int> held;
    DeafListener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 0) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
        for (int i = 0; i < 4; ++i) {
            int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
            held.push_back(c);
        }
    }
    ~DeafListener() {
        for (int c : held) ::close(c);
        if (fd >= 0) ::close(fd);
    }
};

// The dial's wait runs the idle function (the program's clock); on its fifth turn the
// user presses ESC.
int g_dial_idles = 0;
void idle_then_esc() {
    shoot();
    if (++g_dial_idles == 5) kbd_push(ESC);
}

TEST_F(PortSetupTest, ANetworkLineIsDialledWithANoticeAndEscGivesItUp) {
    DeafListener deaf;
    ASSERT_GT(deaf.port, 0);
    const std::string address = "127.0.0.1:" + std::to_string(deaf.port);
    g_config.com_device[1] = "tcp:" + address;
    kbd_push(BS);
    push_text("2");
    kbd_push(ENTER);
    kbd_push(ENTER);
    g_dial_idles = 0;
    kit_set_idle(idle_then_esc);
    const int starved = kbd_starved_count();
    port_setup();
    ASSERT_GE(shots().size(), 6u);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const auto rows = message_rows(shots()[i], 2);
        EXPECT_EQ(rows[0], "Connecting to " + address + " ...");
        EXPECT_EQ(rows[1], "Press ESC to abort now.");
    }
    const auto rows = message_rows(shots().back(), 3);
    EXPECT_EQ(rows[0], "Error opening new comm port!");
    EXPECT_NE(rows[1].find("the connection was given up"), std::string::npos) << rows[1];
    EXPECT_EQ(rows[2], "Returning to old comm port settings....");
    EXPECT_EQ(kbd_starved_count(), starved + 1) << "the ESC of the dial answered the error notice";
    EXPECT_EQ(shots().size(), 6u) << "the dial's ESC was the only key it took";
    EXPECT_TRUE(Port.open);
    EXPECT_EQ(Port.channel, 0);
    EXPECT_EQ(g_config.commport, 1);
}

TEST_F(PortSetupTest, APortThatCannotBeHadAgainIsSaidAndOpenedAfreshLater) {
    // COM1's device goes away while the program runs: it is let go when COM3 is tried.
    g_config.com_device[0] = "/nonexistent/quorrel-gone";
    kbd_push(BS);
    push_text("3");
    kbd_push(ENTER);
    kbd_push(ENTER);
    port_setup();
    ASSERT_EQ(shots().size(), 1u);
    const auto rows = message_rows(shots()[0], 5);
    EXPECT_EQ(rows[0], "Error opening new comm port!");
    EXPECT_EQ(rows[2], "Returning to old comm port settings....");
    // A long line goes on at the start of the next row.
    const std::string last = shots()[0].span(sc(0), sr(3), 74) + rows[4];
    EXPECT_EQ(last.rfind("COM1 could not be opened again: Cannot access device", 0), 0u) << last;
    EXPECT_NE(last.find("/nonexistent/quorrel-gone"), std::string::npos) << last;
    EXPECT_FALSE(Port.open);
    EXPECT_EQ(g_config.commport, 1);

    // The device is back: the same port in the dialog opens it afresh.
    g_config.com_device[0] = "sim";
    shots().clear();
    kbd_push(ENTER);
    kbd_push(ENTER);
    port_setup();
    EXPECT_TRUE(shots().empty());
    EXPECT_TRUE(Port.open);
    EXPECT_EQ(Port.channel, 0);
    EXPECT_EQ(Port.speed, 9600);
}

TEST_F(PortSetupTest, FieldMoves) {
    struct Case {
        const char* name;
        std::vector<int> keys;
        int port;
        long speed;
    };
    const Case cases[] = {
        // Tab stays in the port field; DOWN moves on to the speed.
        {"TabDown", {TAB, BS, '2', 0, scan::DOWN, CTRL_Y, '2', '4', '0', '0', ENTER}, 2, 2400},
        // UP from the port field goes to the speed, UP again back to the port.
        {"UpUp", {0, scan::UP, CTRL_Y, '1', '2', '0', '0', 0, scan::UP, BS, '1', 0, scan::PGDN}, 1, 1200},
        // DOWN from the speed field wraps to the port field.
        {"DownWraps", {ENTER, CTRL_Y, '3', '0', '0', 0, scan::DOWN, BS, '2', 0, scan::PGDN}, 2, 300},
    };
    for (const Case& c : cases) {
        for (int k : c.keys) kbd_push(k);
        port_setup();
        EXPECT_TRUE(shots().empty()) << c.name;
        EXPECT_EQ(g_config.commport, c.port) << c.name;
        EXPECT_EQ(g_config.portspeed, c.speed) << c.name;
        shots().clear();
    }
}

TEST_F(PortSetupTest, StreamSelectGoesOutThreeTimesAfterAChange) {
    g_config.kamversion = 5;
    enter_host();
    kbd_push(ENTER);
    retype("4800");
    kbd_push(ENTER);
    port_setup();
    const std::string frame = "\xC0" "C1A" "\xC0";
    std::string want;
    for (int i = 0; i < 3; ++i) want += frame;
    EXPECT_EQ(std::string(hosttest::captured().begin(), hosttest::captured().end()), want);
}

TEST_F(PortSetupTest, NoStreamSelectWhenTheChangeFailed) {
    g_config.kamversion = 5;
    enter_host();
    kbd_push(BS);
    push_text("3");
    kbd_push(0);
    kbd_push(scan::PGDN);
    port_setup();
    EXPECT_TRUE(hosttest::captured().empty());
}

TEST(PortChoice, Checks) {
    reset_config();
    g_config.commport = 2;
    g_config.portspeed = 4800;
    struct Case {
        const char* port;
        const char* speed;
        PortChoice want;
    };
    const Case cases[] = {
        {"1", "9600", {1, 9600, true, true}},
        {"4", "1", {4, 1, true, true}},
        {"0", "115200", {2, 115200, false, true}},
        {"5", "115201", {2, 4800, false, false}},
        {"", "", {2, 4800, false, false}},
        {"3", "000300", {3, 300, true, true}},
    };
    for (const Case& c : cases) {
        PortChoice got = check_port_choice(c.port, c.speed);
        EXPECT_EQ(got.port, c.want.port) << c.port << "/" << c.speed;
        EXPECT_EQ(got.speed, c.want.speed) << c.port << "/" << c.speed;
        EXPECT_EQ(got.port_valid, c.want.port_valid) << c.port << "/" << c.speed;
        EXPECT_EQ(got.speed_valid, c.want.speed_valid) << c.port << "/" << c.speed;
    }
}

} // namespace
