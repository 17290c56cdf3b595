// The KAM's device going away under an open port and coming back: the loss is told
// once, the device and its lock are let go, nothing waits for it or queues for it,
// and the same path is tried again until a device is there, which is then set up as
// the old one was.
#include "serial_fixture.h"

#include <atomic>
#include <fstream>
#include <sstream>

#include <termios.h>

#include "platform/dos/clock.h"
#include "platform/pc/termios_line.h"
#include "pty_helpers.h"

using namespace serialtest;
namespace fs = std::filesystem;

namespace {

class DeviceLossTest : public SerialTest {
protected:
    fs::path dir;
    fs::path link;

    void SetUp() override {
        SerialTest::SetUp();
        pc_set_thread_enabled(true);
        dir = fs::temp_directory_path() / ("quorrel-device-loss-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        link = dir / "kam";
        g_config.com_device[0] = link.string();
    }

    void TearDown() override {
        SerialTest::TearDown();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // The link names this pseudo-terminal's slave from now on.
    void bind(const Pty& pty) {
        std::error_code ec;
        fs::remove(link, ec);
        fs::create_symlink(pty.slave, link);
    }

    // The lock file of the device behind the link (named after the device, not the link).
    static std::string lock_text(const std::string& device) {
        std::ifstream in(serial_lock_path(device));
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Look at the link until something happens, at most limit_ms.
    static LinkNews watch_until_news(int limit_ms) {
        uint64_t until = monotonic_ms() + static_cast<uint64_t>(limit_ms);
        while (monotonic_ms() < until) {
            LinkNews news = tnc_watch_link();
            if (news != LinkNews::none) return news;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return LinkNews::none;
    }

    static std::string receive(size_t n) {
        std::string got;
        settle([&] {
            for (int e; (e = port_get(Port)) != -1;) got.push_back(static_cast<char>(e & 0xFF));
            return got.size() >= n;
        });
        return got;
    }
};

TEST_F(DeviceLossTest, GoneIsToldOnceAndTheSamePathIsReopenedWithTheSameSettings) {
    auto first = std::make_unique<Pty>();
    ASSERT_TRUE(first->ok());
    bind(*first);
    std::string text;
    ASSERT_EQ(open_comm_port(1, 4800, text), 0) << port_open_reason();
    EXPECT_EQ(tnc_device_name(), link.string());
    char my_pid[16];
    std::snprintf(my_pid, sizeof my_pid, "%10d\n", static_cast<int>(::getpid()));
    const std::string first_slave = first->slave;
    EXPECT_EQ(lock_text(first_slave), my_pid);
    EXPECT_EQ(lock_text(link.string()), my_pid) << "the link leads to the same lock";
    EXPECT_FALSE(fs::exists(serial_lock_path("kam"))) << "no lock after the link's name";
    ASSERT_TRUE(first->write_all("one"));
    EXPECT_EQ(receive(3), "one");
    EXPECT_EQ(tnc_watch_link(), LinkNews::none);

    first.reset(); // the other end closes
    ASSERT_EQ(watch_until_news(2000), LinkNews::gone);
    EXPECT_TRUE(tnc_device_gone());
    EXPECT_EQ(tnc_device_name(), link.string()) << "the device keeps its name while it is gone";
    EXPECT_FALSE(fs::exists(serial_lock_path(first_slave))) << "a gone device's lock is let go";

    // Nothing is queued for it, and nothing waits for room: more than the queue holds
    // goes by at once.
    for (int i = 0; i < 3 * static_cast<int>(TNC_QUEUE_SIZE); ++i) send_byte('z');
    EXPECT_EQ(Port.tx.count.load(), 0);
    EXPECT_FALSE(tnc_output_pending());

    // Nothing under the path yet: the tries fail, told once only.
    fs::remove(link);
    EXPECT_EQ(watch_until_news(2 * TNC_RETRY_MS + 500), LinkNews::none);
    EXPECT_NE(g_tnc.retry_reason.find(link.string() + ": "), std::string::npos) << g_tnc.retry_reason;
    EXPECT_TRUE(tnc_device_gone());

    Pty second;
    ASSERT_TRUE(second.ok());
    bind(second);
    ASSERT_EQ(watch_until_news(TNC_RETRY_MS + 1000), LinkNews::back);
    EXPECT_FALSE(tnc_device_gone());
    EXPECT_EQ(lock_text(second.slave), my_pid) << "the lock is taken again";

    // The new device is set up as the old one was: raw, 4800 bps, RTS/CTS.
    int fd = ::open(second.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    ::close(fd);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B4800));
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));

    // Bytes both ways, and nothing of what was sent while the device was gone.
    for (char c : std::string("mycall\r")) send_byte(static_cast<uint8_t>(c));
    EXPECT_EQ(second.read_n(7, 2000), "mycall\r");
    EXPECT_EQ(second.read_n(1, 200), "");
    ASSERT_TRUE(second.write_all("two"));
    EXPECT_EQ(receive(3), "two");
    EXPECT_EQ(tnc_watch_link(), LinkNews::none);
}

// The number of a device that went away given to a new shell's terminal: that one is
// not taken for the KAM's line. The user is told once, the port stays without its
// device, and the tries go on until the name leads to a line that is nobody's terminal.
TEST_F(DeviceLossTest, AReusedTerminalIsNotTakenOnAReopen) {
    auto first = std::make_unique<Pty>();
    ASSERT_TRUE(first->ok());
    bind(*first);
    std::string text;
    ASSERT_EQ(open_comm_port(1, 9600, text), 0) << port_open_reason();
    first.reset();
    ASSERT_EQ(watch_until_news(2000), LinkNews::gone);

    Pty shell_terminal;
    ASSERT_TRUE(shell_terminal.ok());
    SessionOnPty shell(shell_terminal.slave);
    ASSERT_TRUE(shell.ok());
    bind(shell_terminal);
    ASSERT_EQ(watch_until_news(TNC_RETRY_MS + 1000), LinkNews::refused);
    EXPECT_EQ(g_tnc.retry_reason, link.string() + " is the terminal of another program (pid " +
                                      std::to_string(shell.pid) + "), not the KAM's line");
    EXPECT_TRUE(tnc_device_gone());
    EXPECT_FALSE(fs::exists(serial_lock_path(shell_terminal.slave)));
    EXPECT_EQ(watch_until_news(TNC_RETRY_MS + 500), LinkNews::none) << "told once";
    EXPECT_TRUE(tnc_device_gone());
    // What is typed meanwhile goes nowhere, least of all to the shell.
    for (char c : std::string("echo taken over\r")) send_byte(static_cast<uint8_t>(c));
    EXPECT_EQ(shell_terminal.read_n(1, 200), "");

    Pty kam;
    ASSERT_TRUE(kam.ok());
    bind(kam);
    ASSERT_EQ(watch_until_news(TNC_RETRY_MS + 1000), LinkNews::back);
    EXPECT_FALSE(tnc_device_gone());
}

TEST_F(DeviceLossTest, AHungUpDeviceIsNotPolledInALoop) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    bind(pty);
    std::string text;
    ASSERT_EQ(open_comm_port(1, 9600, text), 0) << port_open_reason();
    pty.close_master();
    ASSERT_EQ(watch_until_news(2000), LinkNews::gone);
    PcStats before = pc_stats();
    EXPECT_EQ(watch_until_news(300), LinkNews::none);
    PcStats after = pc_stats();
    // A thread spinning on the dead device would run thousands of rounds here.
    EXPECT_LT(after.rounds - before.rounds, 50u);
}

TEST_F(DeviceLossTest, AFullQueueStopsWaitingWhenTheDeviceGoesAway) {
    ScriptedLine* line = attach(0);
    line->set_modem(modem::DSR | modem::DCD); // CTS low: nothing leaves
    std::string text;
    ASSERT_EQ(open_comm_port(1, 9600, text), 0);
    for (unsigned i = 0; i < TNC_QUEUE_SIZE - 1; ++i) send_byte('a');
    ASSERT_EQ(Port.tx.count.load(), TNC_QUEUE_SIZE - 1);
    EXPECT_TRUE(tnc_output_pending());
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        send_byte('!');
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(done.load()) << "a full queue waits for the KAM";
    line->hang_up(); // the slot lets go of the line from here on: not to be touched
    waiter.join();
    EXPECT_TRUE(tnc_device_gone());
    EXPECT_EQ(Port.tx.count.load(), 0) << "what waited for the device is dropped";
    EXPECT_FALSE(tnc_output_pending());
    EXPECT_EQ(tnc_watch_link(), LinkNews::gone) << "the main loop still hears of it";
    EXPECT_EQ(tnc_watch_link(), LinkNews::none);
}

} // namespace
