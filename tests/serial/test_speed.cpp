// The line speed the device gets from the divisor: a B-constant where one exists,
// termios2 with BOTHER for any other speed. (termios2 cannot share a file with
// <termios.h>, so this test reads the device's settings through it alone.)
#include "serial_fixture.h"
#include "param_names.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "platform/pc/termios_line.h"
#include "pty_helpers.h"

using namespace serialtest;

namespace {

class SpeedTest : public SerialTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(SpeedTest, DeviceRunsAtTheDivisorsSpeed) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    g_config.com_device[0] = pty.slave;
    std::string text;
    ASSERT_EQ(open_comm_port(1, GetParam(), text), 0) << port_open_reason();
    int probe = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(probe, 0);
    struct termios2 t {};
    ASSERT_EQ(ioctl(probe, TCGETS2, &t), 0);
    EXPECT_EQ(t.c_ospeed, static_cast<speed_t>(115200 / (115200 / GetParam())));
    ::close(probe);
}
INSTANTIATE_TEST_SUITE_P(Speeds, SpeedTest,
                         ::testing::Values(110, 300, 1200, 2400, 9600, 38400, 115200,
                                           7200, 14400, 28800, 600 * 13),
                         testnames::by([](int32_t bps) { return "bps" + std::to_string(bps); }));

TEST(CustomSpeed, RefusedOnANonTerminal) {
    int fd = ::open("/dev/null", O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(set_custom_speed(fd, 7200));
    ::close(fd);
}

} // namespace
