// The exit's last bytes: what the program queued is waited for until the UART has
// sent it, while the line takes it; a line that holds it back gets the drain wait's
// warning, an orderly end without questions stops waiting once output stands still,
// and a device that went away is not waited for at all.
#include <gtest/gtest.h>

#include "app/app.h"
#include "display/windows.h"
#include "platform/dos/clock.h"
#include "serial/serial_fixture.h"

using namespace serialtest;

namespace {

constexpr uint8_t ALL_LINES = modem::CTS | modem::DSR | modem::DCD;
constexpr uint8_t CTS_LOW = modem::DSR | modem::DCD;
const std::string LEAVE_HOST = "\xC0Q\xC0";

class ExitDrainTest : public SerialTest {
protected:
    ScriptedLine* line = nullptr;

    void SetUp() override {
        SerialTest::SetUp();
        // Keys as the program reads them (the plain console once the kit is gone).
        WindowHooks hooks;
        hooks.wait_key = main_loop_key;
        set_window_hooks(hooks);
        pc_set_thread_enabled(true);
        line = attach(0);
        std::string text;
        ASSERT_EQ(open_comm_port(1, 9600, text), 0);
    }

    void TearDown() override {
        SerialTest::TearDown();
        set_window_hooks(WindowHooks{});
    }

    // The KAM drops CTS, and the UART has seen it.
    void hold_line() {
        line->set_modem(CTS_LOW);
        ASSERT_TRUE(settle([] { return !(port_read_msr(Port) & modem::CTS); }));
    }

    static void queue(const std::string& bytes) {
        for (char c : bytes) send_byte(static_cast<uint8_t>(c));
    }

    // Milliseconds output_settles took, and its result.
    static bool timed_settle(int stall_ms, int limit_ms, uint64_t& took) {
        uint64_t start = monotonic_ms();
        bool settled = output_settles(stall_ms, limit_ms);
        took = monotonic_ms() - start;
        return settled;
    }
};

TEST_F(ExitDrainTest, BytesStillInTheUartArePending) {
    line->set_accept(0); // the line takes nothing for now
    queue(LEAVE_HOST);
    ASSERT_TRUE(settle([] { return Port.tx.count.load() == 0; })) << "the handler moves them into the UART";
    EXPECT_TRUE(tnc_output_pending());
    EXPECT_FALSE(output_settles(100, 100));
    line->set_accept(-1);
    EXPECT_TRUE(output_settles(1000, 5000));
    EXPECT_EQ(line->sent_text(), LEAVE_HOST);
    EXPECT_FALSE(tnc_output_pending());
}

TEST_F(ExitDrainTest, AnOrderlyEndWaitsWhileTheLineMovesAndNotPastAStall) {
    hold_line();
    line->modem_at_ms(300, ALL_LINES); // CTS back soon
    queue("last line\r" + LEAVE_HOST);
    uint64_t took = 0;
    EXPECT_TRUE(timed_settle(1000, 5000, took));
    ASSERT_EQ(line->sent_text(), "last line\r" + LEAVE_HOST);
    EXPECT_GE(line->sent().front().ms, 300u) << "held until CTS came back";

    hold_line(); // for good now
    queue(LEAVE_HOST);
    EXPECT_FALSE(timed_settle(200, 5000, took));
    EXPECT_LT(took, 2000u) << "a held line is not waited for past the stall";
    EXPECT_EQ(line->sent_text(), "last line\r" + LEAVE_HOST);
}

TEST_F(ExitDrainTest, TheDrainWaitWarnsOfAHeldLineAndEndsOnceItIsSent) {
    hold_line();
    std::string bytes(100, 'x');
    queue(bytes);
    line->modem_at_ms(300, ALL_LINES);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(wait_transmit_drain(), 0);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\nWARNING:  CTS IS LOW!\n(This may be the result of normal flow control....)\n"),
              std::string::npos)
        << out;
    ASSERT_EQ(line->sent_text(), bytes);
    EXPECT_GE(line->sent().front().ms, 300u);
    EXPECT_FALSE(tnc_output_pending());
}

TEST_F(ExitDrainTest, AGoneDeviceIsNotWaitedFor) {
    hold_line();
    queue(std::string(500, 'x'));
    EXPECT_TRUE(tnc_output_pending());
    line->hang_up();
    uint64_t took = 0;
    EXPECT_TRUE(timed_settle(5000, 5000, took));
    EXPECT_LT(took, 1000u);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(wait_transmit_drain(), 0);
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(tnc_output_pending());
}

} // namespace
