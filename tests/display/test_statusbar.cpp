// The status bar: the port label, the mode label's rules and centring, the clock and
// the date and time texts.
#include <string>
#include "display/analyzer.h"
#include "param_names.h"

#include "display/statusbar.h"
#include "host/host_fixture.h"
#include "platform/dos/clock.h"
#include "platform/pc/io.h"
#include "platform/pc/serial_line.h"
#include "kamsim/kamsim.h"
#include "serial/tnc.h"

using namespace hosttest;

namespace {

DosDateTime at(int year, int month, int day, int hour, int minute, int second) {
    return DosDateTime{year, month, day, hour, minute, second, 0};
}

// Row 20 of the screen: port label 0-21, mode label 22-56, clock 57-79.
std::string port_area() { return screen_row_text(20).substr(0, 22); }
std::string mode_area() { return screen_row_text(20).substr(22, MODE_LABEL_WIDTH); }
std::string clock_area() { return screen_row_text(20).substr(57, 23); }

std::string padded(const std::string& s, size_t width) { return s + std::string(width - s.size(), ' '); }

class StatusBarTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        reset_clock();
    }
    void TearDown() override {
        clock_clear_fixed();
        reset_clock();
        kit_set_idle(nullptr);
        HostTest::TearDown();
    }
};

struct PortLabelCase {
    int commport;
    int speed;
    const char* text;
};

class PortLabel : public StatusBarTest, public ::testing::WithParamInterface<PortLabelCase> {};

TEST_P(PortLabel, NamesPortSpeedAnd8N1UpTo9600) {
    g_config.commport = static_cast<int16_t>(GetParam().commport);
    g_config.portspeed = GetParam().speed;
    show_port_label();
    EXPECT_EQ(port_label_text(), GetParam().text);
    EXPECT_EQ(port_area(), padded(GetParam().text, 22));
}

INSTANTIATE_TEST_SUITE_P(Cases, PortLabel,
                         ::testing::Values(PortLabelCase{2, 9600, "F1=HELP COM2 9600 8N1"},
                                           PortLabelCase{4, 1200, "F1=HELP COM4 1200 8N1"},
                                           PortLabelCase{1, 9601, "F1=HELP COM1 9601"},
                                           PortLabelCase{3, 19200, "F1=HELP COM3 19200"},
                                           PortLabelCase{1, 115200, "F1=HELP COM1 115200"}),
                         testnames::by([](const PortLabelCase& c) {
                             return "COM" + std::to_string(c.commport) + "_" + std::to_string(c.speed);
                         }));

// On the built-in simulator the port label says so instead of the line's settings.
TEST_F(StatusBarTest, PortLabelNamesTheSimulator) {
    g_config.commport = 2;
    pc_attach(1, make_sim_line());
    g_tnc.slot = 1; // the open port's slot
    show_port_label();
    EXPECT_EQ(port_label_text(), "F1=HELP COM2 SIM");
    EXPECT_EQ(port_area(), padded("F1=HELP COM2 SIM", 22));
    pc_detach(1);
    g_tnc.slot = -1;
    EXPECT_EQ(port_label_text(), "F1=HELP COM2 9600 8N1");
}

TEST_F(StatusBarTest, PortLabelIsClearedBeforeRedrawing) {
    g_config.portspeed = 9600;
    show_port_label();
    g_config.portspeed = 19200;
    show_port_label();
    EXPECT_EQ(port_area(), padded("F1=HELP COM1 19200", 22));
}

// One mode-label case: how the window table and link are set, then the text.
struct ModeCase {
    const char* name;
    bool host;
    int n;
    uint8_t port, stream;
    bool connected;
    const char* callsign;
    int analyzer;
    const char* text;
};

const ModeCase MODE_CASES[] = {
    {"normal_mode", false, 0, '1', 'A', false, "", 0, " NORMAL MODE "},
    {"analyzer_in_normal_mode", false, 3, '1', 'A', false, "", 3, " PROTOCOL ANALYZER "},
    {"analyzer_in_host_mode", true, 3, '1', 'A', false, "", 3, " PROTOCOL ANALYZER "},
    {"other_window_in_normal_mode", false, 2, '1', 'B', true, "W1AW", 0, " ????? "},
    {"command_window_hf_unproto", true, 0, '2', '0', false, "", 0, " HOST CMD:  HF/0 "},
    {"command_window_vhf_a", true, 0, '1', 'A', false, "", 0, " HOST CMD:  VHF/A "},
    {"command_window_with_analyzer_closed", true, 0, '1', 'A', false, "", 0, " HOST CMD:  VHF/A "},
    {"monitor", true, 1, '1', 'A', true, "W1AW", 0, " HOST MONITOR "},
    {"connected_with_callsign", true, 2, '2', 'B', true, "W1AW", 0, " HF/B (W1AW)"},
    {"connected_without_callsign", true, 2, '1', 'C', true, "", 0, " VHF/C (CONNECTED)"},
    {"not_connected", true, 2, '1', 'B', false, "W1AW", 0, " VHF/B "},
    {"unknown_port", true, 2, '3', 'B', false, "", 0, " [V]HF/? "},
    {"unknown_port_connected", true, 2, 0, 0, true, "K9XYZ", 0, " [V]HF/? (K9XYZ)"},
};

class ModeLabel : public StatusBarTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeLabel, FirstRuleThatApplies) {
    const ModeCase& c = GetParam();
    g_link.host_mode = c.host;
    set_analyzer_window(static_cast<uint8_t>(c.analyzer));
    StreamWindow& w = g_wt.w[c.n];
    w.port = c.port;
    w.stream = c.stream;
    w.set(wflag::CONNECTED, c.connected);
    std::snprintf(w.callsign, sizeof w.callsign, "%s", c.callsign);
    EXPECT_EQ(mode_label_text(c.n), c.text);
    initbar(c.n);
    size_t len = std::string(c.text).size();
    size_t col = (MODE_LABEL_WIDTH - len) / 2;
    EXPECT_EQ(mode_area(), std::string(col, ' ') + padded(c.text, MODE_LABEL_WIDTH - col));
}

INSTANTIATE_TEST_SUITE_P(Rules, ModeLabel, ::testing::ValuesIn(MODE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusBarTest, ModeLabelIsCentredAndClearedBeforeRedrawing) {
    g_link.host_mode = true;
    set_analyzer_window(4);
    initbar(4);
    g_link.host_mode = false;
    initbar(0);
    // " NORMAL MODE " is 13 long: (35 - 13) / 2 = 11 blanks before it.
    EXPECT_EQ(mode_area(), std::string(11, ' ') + " NORMAL MODE " + std::string(11, ' '));
    EXPECT_EQ(screen_char(33, 20), ' ');
    EXPECT_EQ(screen_char(34, 20), 'N');
}

TEST_F(StatusBarTest, ClockDrawsDateAndTimeOnTheFirstCall) {
    clock_set_fixed(at(2024, 3, 5, 9, 7, 3));
    updateclock();
    EXPECT_EQ(clock_area(), " 05 Mar 2024  09:07:03 ");
}

TEST_F(StatusBarTest, DateIsRedrawnWhenTheHourChangesAtMidnight) {
    clock_set_fixed(at(2023, 12, 31, 23, 59, 59));
    updateclock();
    EXPECT_EQ(clock_area(), " 31 Dec 2023  23:59:59 ");
    clock_set_fixed(at(2024, 1, 1, 0, 0, 0));
    updateclock();
    EXPECT_EQ(clock_area(), " 01 Jan 2024  00:00:00 ");
}

TEST_F(StatusBarTest, TwoCallsInTheSameSecondRedrawNothing) {
    clock_set_fixed(at(2024, 6, 1, 12, 0, 0));
    updateclock();
    // (22 marks: a 23rd in the last column would scroll the one-row window.)
    const std::string marks(22, 'X');
    wn_puts_at(g_wt.clock, 0, 0, marks);
    updateclock();
    EXPECT_EQ(clock_area(), marks + " ");
    // A new second in the same hour: the time only.
    clock_set_fixed(at(2024, 6, 1, 12, 0, 1));
    updateclock();
    EXPECT_EQ(clock_area(), "XXXXXXXXXXXXXX12:00:01 ");
}

TEST_F(StatusBarTest, ClockRunsWhileTheKitWaits) {
    kit_set_idle(updateclock);
    clock_set_fixed(at(2024, 2, 29, 18, 30, 15));
    kit_wait_ticks(3);
    EXPECT_EQ(clock_area(), " 29 Feb 2024  18:30:15 ");
}

TEST_F(StatusBarTest, TimeAndDateTexts) {
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int m = 1; m <= 12; ++m)
        EXPECT_EQ(date_text(at(1999, m, 9, 0, 0, 0)), std::string("09 ") + months[m - 1] + " 1999");
    EXPECT_EQ(date_text(at(2024, 12, 25, 0, 0, 0)), "25 Dec 2024");
    EXPECT_EQ(time_text(at(2024, 1, 1, 0, 0, 0)), "00:00:00");
    EXPECT_EQ(time_text(at(2024, 1, 1, 23, 5, 9)), "23:05:09");
    clock_set_fixed(at(2031, 7, 4, 8, 9, 10));
    EXPECT_EQ(time_text(), "08:09:10");
    EXPECT_EQ(date_text(), "04 Jul 2031");
}

} // namespace
