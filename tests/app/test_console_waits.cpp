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
#include "net_server.h"
#include "platform/console_pty.h"
#include "platform/dos/console.h"
#include "platform/dos/signals.h"
#include "platform/pc/io.h"
#include "scripted_line.h"
#include "platform/speaker/speaker.h"
#include "serial/driver.h"
#include "serial/serial_fixture.h"
#include "serial/tnc.h"
#include "test_dir.h"

namespace {

using serialtest::settle;

// The console's input on a pseudo-terminal, read through the program's own key
// translator; the test types into the master side.
class ConsoleWaits : public ConsolePty {
protected:
    void SetUp() override {
        ConsolePty::SetUp();
        // The lock files of the ports the waits open, in a folder of the test's own; a
        // wait's own process (which runs the test again from the start) uses the
        // folder of the test that started it, which removes it.
        if (const char* inherited = std::getenv(LOCK_DIR_OF_TEST)) {
            setenv("QUORREL_LOCK_DIR", inherited, 1);
        } else {
            lock_dir_ = testdir::make("quorrel-wait-locks");
            setenv(LOCK_DIR_OF_TEST, lock_dir_.c_str(), 1);
            setenv("QUORREL_LOCK_DIR", lock_dir_.c_str(), 1);
        }
        reset_app_state();
        install_platform_hooks(); // the program's console key translator
        console_use_input(slave_);
    }
    void TearDown() override {
        speaker_set_before_sound(nullptr);
        ConsolePty::TearDown();
        unsetenv("QUORREL_LOCK_DIR");
        if (lock_dir_.empty()) return;
        unsetenv(LOCK_DIR_OF_TEST);
        testdir::remove(lock_dir_);
    }
    static constexpr const char* LOCK_DIR_OF_TEST = "QUORREL_TEST_WAIT_LOCKS";
    std::filesystem::path lock_dir_; // empty in a wait's own process
    // True once the console has read everything typed.
    bool all_read() const {
        int left = 0;
        return ioctl(slave_, FIONREAD, &left) == 0 && left == 0;
    }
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

// A start-up or exit wait run in a process of its own (giving up ends the process): the
// port open on a scripted KAM, the keys typed, and once they have all been read the KAM
// goes on (it raises CTS, or takes the bytes queued for it).
struct WaitCase {
    const char* name;
    std::string keys;
    bool kam_goes_on;
    int exit_code;
};

class WaitRun {
public:
    WaitRun(const std::function<void(const std::string&)>& type, const std::function<bool()>& all_read)
        : type_(type), all_read_(all_read) {}

    // Open COM1 on a scripted line with these modem lines.
    ScriptedLine* open(uint8_t modem_lines) {
        pc_reset();
        driver_reset();
        reset_config();
        auto line = std::make_unique<ScriptedLine>();
        ScriptedLine* kam = line.get();
        kam->set_modem(modem_lines);
        pc_attach(0, std::move(line));
        std::string text;
        if (open_comm_port(1, 9600, text) != 0) std::exit(3);
        g_app.port_open = true;
        return kam;
    }
    // Type the keys; once they are read (and a moment more), run what lets the KAM go on.
    void type_then(const WaitCase& c, std::function<void()> go_on) {
        type_(c.keys);
        if (!c.kam_goes_on) return;
        std::thread([this, go_on] {
            while (!all_read_()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            go_on();
        }).detach();
    }

private:
    std::function<void(const std::string&)> type_;
    std::function<bool()> all_read_;
};

// Keys that are not ESC, each an escape sequence of the terminal (and a letter).
const std::string OTHER_KEYS = "\x1b[A\x1bOP\x1b[15;2~\x1bxq";

TEST_F(ConsoleWaits, CtsWaitIgnoresEveryKeyButEsc) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const WaitCase cases[] = {
        {"cursor and function keys, ALT-X and a letter", OTHER_KEYS, true, 7},
        {"ESC alone", "\x1b", false, 1},
    };
    WaitRun run([this](const std::string& k) { type(k); }, [this] { return all_read(); });
    for (const WaitCase& c : cases) {
        auto wait = [&] {
            ScriptedLine* kam = run.open(modem::DSR | modem::DCD);
            if (!settle([] { return (port_read_msr(Port) & 0x10) == 0; })) std::exit(4);
            run.type_then(c, [kam] { kam->set_modem(modem::CTS | modem::DSR | modem::DCD); });
            cts_wait(); // ends the process with 1 when given up
            std::exit(7);
        };
        EXPECT_EXIT(wait(), ::testing::ExitedWithCode(c.exit_code), "") << c.name;
    }
}

// The device goes away while start-up waits for CTS: the wait ends with 1 and says so.
TEST_F(ConsoleWaits, CtsWaitEndsWhenTheDeviceGoesAway) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    WaitRun run([this](const std::string& k) { type(k); }, [this] { return all_read(); });
    auto wait = [&] {
        ScriptedLine* kam = run.open(modem::DSR | modem::DCD);
        if (!settle([] { return (port_read_msr(Port) & 0x10) == 0; })) std::exit(4);
        std::thread([kam] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            kam->hang_up();
            // A wait that goes on regardless is a failure, not a hang.
            std::this_thread::sleep_for(std::chrono::seconds(10));
            std::_Exit(9);
        }).detach();
        cts_wait();
        std::exit(7);
    };
    EXPECT_EXIT(wait(), ::testing::ExitedWithCode(1), "went away while Quorrel waited for CTS");
}

// A serial server on the network tells its device's modem lines a moment after the
// connection: the CTS check reads what it tells, not the lines the line assumed before.
// ESC is typed at once; only a wait for CTS takes it (and ends with 1).
TEST_F(ConsoleWaits, CtsCheckWaitsForTheNetworkServersFirstReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct ReportCase {
        const char* name;
        uint8_t lines;
        int exit_code;
    };
    const ReportCase cases[] = {
        {"CTS low", modem::DSR | modem::DCD, 1},
        {"CTS high", modem::CTS | modem::DSR | modem::DCD, 7},
    };
    for (const ReportCase& c : cases) {
        auto wait = [&] {
            nettest::Listener server;
            pc_reset();
            driver_reset();
            reset_config();
            g_config.com_device[0] = "rfc2217:127.0.0.1:" + std::to_string(server.port);
            std::thread([&server, lines = c.lines] {
                using namespace telnet;
                int peer = server.accept_peer();
                if (peer < 0) std::exit(5);
                nettest::send_all(peer, {IAC, DO, OPT_COM_PORT, IAC, DO, OPT_BINARY, IAC, WILL, OPT_BINARY});
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                nettest::send_all(peer, nettest::notify(CPC_NOTIFY_MODEMSTATE, lines));
                for (;;) nettest::take_from(peer, 1000);
            }).detach();
            std::string text;
            if (open_comm_port(1, 9600, text) != 0) std::exit(3);
            g_app.port_open = true;
            type("\x1b");
            cts_wait();
            std::exit(7);
        };
        EXPECT_EXIT(wait(), ::testing::ExitedWithCode(c.exit_code), "") << c.name;
    }
}

TEST_F(ConsoleWaits, DrainWaitAtExitEndsOnlyOnEsc) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const WaitCase cases[] = {
        {"cursor and function keys, ALT-X and a letter", OTHER_KEYS, true, 10},
        {"ESC alone", "\x1b", false, 11},
    };
    WaitRun run([this](const std::string& k) { type(k); }, [this] { return all_read(); });
    for (const WaitCase& c : cases) {
        auto wait = [&] {
            install_hooks(); // the drain wait's key wait is the program's
            ScriptedLine* kam = run.open(modem::CTS | modem::DSR | modem::DCD);
            kam->set_accept(0); // the KAM takes nothing for now
            for (int i = 0; i < 50; ++i) send_byte('x');
            run.type_then(c, [kam] { kam->set_accept(-1); });
            std::exit(wait_transmit_drain() == 0 ? 10 : 11);
        };
        EXPECT_EXIT(wait(), ::testing::ExitedWithCode(c.exit_code), "") << c.name;
    }
}

} // namespace
