// The start-up waits on the plain console (the advisory, the configuration warnings,
// the trace pauses, the CTS wait) with keys typed on a pseudo-terminal as a terminal
// sends them: an extended key is one key, and only ESC gives the CTS wait up.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "app/app.h"
#include "app/config.h"
#include "platform/dos/console.h"
#include "platform/dos/signals.h"
#include "platform/pc/io.h"
#include "platform/pc/scripted_line.h"
#include "serial/driver.h"
#include "serial/serial_fixture.h"
#include "serial/tnc.h"

namespace {

using serialtest::settle;

// The console's input on a pseudo-terminal's slave side; the test types into the
// master side.
class ConsoleWaits : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TERM", "xterm-256color", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        unsetenv("XTERM_VERSION");
        signals_reset_for_tests();
        reset_app_state();
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0);
        console_use_input(slave_);
    }
    void TearDown() override {
        console_use_input(-1);
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
        unsetenv("LC_ALL");
    }
    void type(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // True once the console has read everything typed.
    bool all_read() const {
        int left = 0;
        return ioctl(slave_, FIONREAD, &left) == 0 && left == 0;
    }
    int master_ = -1, slave_ = -1;
};

TEST_F(ConsoleWaits, AKeyWaitTakesAnExtendedKeyWhole) {
    // F1 at the advisory, an arrow at the configuration warnings: each passes one wait.
    type("\x1bOP");
    EXPECT_EQ(plain_key(), 0);
    type("\x1b[A" "y");
    EXPECT_EQ(plain_key(), 0);
    EXPECT_EQ(plain_key(), 'y');
    type("\x1b");
    EXPECT_EQ(plain_key(), 27);
}

struct CtsCase {
    const char* name;
    std::string keys;
    bool raise_cts; // the KAM raises CTS once the keys have been read
    int exit_code;  // 1: given up; 7: the wait ended with CTS
};

// The CTS wait on a line whose CTS is low, in a process of its own (giving up ends it).
void run_cts_wait(const CtsCase& c, const std::function<void(const std::string&)>& type,
                  const std::function<bool()>& all_read) {
    auto lock_dir = std::filesystem::temp_directory_path() / "quorrel-cts-locks";
    std::filesystem::create_directories(lock_dir);
    setenv("QUORREL_LOCK_DIR", lock_dir.c_str(), 1);
    pc_reset();
    driver_reset();
    reset_config();
    auto line = std::make_unique<ScriptedLine>();
    ScriptedLine* kam = line.get();
    kam->set_modem(modem::DSR | modem::DCD);
    pc_attach(0, std::move(line));
    std::string text;
    if (open_comm_port(1, 9600, text) != 0) std::exit(3);
    g_app.port_open = true;
    if (!settle([] { return (port_read_msr(Port) & 0x10) == 0; })) std::exit(4);
    type(c.keys);
    std::thread raiser;
    if (c.raise_cts) {
        raiser = std::thread([&] {
            while (!all_read()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            kam->set_modem(modem::CTS | modem::DSR | modem::DCD);
        });
        raiser.detach();
    }
    cts_wait();
    std::exit(7);
}

TEST_F(ConsoleWaits, CtsWaitIgnoresEveryKeyButEsc) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const CtsCase cases[] = {
        {"cursor and function keys, ALT-X and a letter", "\x1b[A\x1bOP\x1b[15;2~\x1bxq", true, 7},
        {"ESC alone", "\x1b", false, 1},
    };
    auto type_fn = [this](const std::string& s) { type(s); };
    auto read_fn = [this] { return all_read(); };
    for (const CtsCase& c : cases) {
        EXPECT_EXIT(run_cts_wait(c, type_fn, read_fn), ::testing::ExitedWithCode(c.exit_code), "")
            << c.name;
    }
}

} // namespace
