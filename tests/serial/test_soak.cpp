// A megabyte through a pseudo-terminal while the main loop stops reading for a while,
// as it does while a pop-up is open: flow control holds the sender back, nothing is
// lost, nothing changes order.
#include "serial_fixture.h"

#include <atomic>

#include "pty_helpers.h"

using namespace serialtest;

namespace {

class SoakTest : public SerialTest {};

// The byte at a position of the test stream: every value, 0xFF and 0x00 included,
// in an order that shows any loss or reordering.
uint8_t pattern(size_t i) { return static_cast<uint8_t>((i * 131u + (i >> 9)) & 0xFF); }

TEST_F(SoakTest, OneMegabyteWithTheReaderHeldThenReleased) {
    constexpr size_t TOTAL = 1u << 20;
    Pty pty;
    ASSERT_TRUE(pty.ok());
    pc_set_thread_enabled(true);
    g_config.com_device[0] = pty.slave;
    std::string text;
    ASSERT_EQ(open_comm_port(1, 9600, text), 0) << port_open_reason();

    std::string data(TOTAL, '\0');
    for (size_t i = 0; i < TOTAL; ++i) data[i] = static_cast<char>(pattern(i));
    std::atomic<bool> written{false};
    std::thread writer([&] {
        written = pty.write_all(data);
    });

    // Held: the queue fills to its high water mark and stops there.
    bool reached = settle([] { return Port.rx.count.load() >= Port.high_water; });
    EXPECT_TRUE(reached);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LE(Port.rx.count.load(), Port.rx.capacity);
    EXPECT_EQ(Port.rts_raised.load(), 0) << "RTS is down while the queue is above its mark";
    EXPECT_FALSE(written.load()) << "the writer is held back, not finished";

    // Released: read everything.
    size_t got = 0;
    size_t mismatches = 0;
    size_t first_bad = TOTAL;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (got < TOTAL && std::chrono::steady_clock::now() < give_up) {
        int e = port_get(Port);
        if (e == -1) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        if ((e & 0xFF) != pattern(got) || (e >> 8) != 0xB0) {
            if (first_bad == TOTAL) first_bad = got;
            ++mismatches;
        }
        ++got;
    }
    writer.join();
    EXPECT_TRUE(written.load());
    EXPECT_EQ(got, TOTAL);
    EXPECT_EQ(mismatches, 0u) << "first difference at " << first_bad;
    EXPECT_EQ(Port.rx.overflow.load(), 0);
    EXPECT_EQ(Port.rx.total.load(), 2 * TOTAL);
    EXPECT_EQ(port_get(Port), -1);
}

} // namespace
