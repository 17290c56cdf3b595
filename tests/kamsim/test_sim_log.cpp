// The in-process simulator's log (QUORREL_SIM_LOG): the bytes both ways in the kamsim
// program's format, and the changes of the host's RTS line it sees.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "kamsim/kamsim.h"
#include "platform/pc/serial_line.h"

namespace {

std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SimLog, BytesAndRtsChangesAreLogged) {
    std::random_device rd;
    // The random number keeps test runs going on at the same time from sharing one log file.
    auto log = std::filesystem::temp_directory_path() / ("quorrel-simlog-" + std::to_string(rd()) + ".log");
    setenv("QUORREL_SIM_LOG", log.c_str(), 1);
    {
        // Made while the variable is set and destroyed at the end of this block, so the log is
        // read only once the line is gone.
        std::unique_ptr<SerialLine> line = make_sim_line();
        ASSERT_TRUE(line);
        for (char c : std::string("x\r")) line->write(static_cast<uint8_t>(c));
        line->set_control(true, false);
        line->set_control(true, false); // no change: no line
        line->set_control(true, true);
    }
    unsetenv("QUORREL_SIM_LOG");
    std::string text = read_all(log);
    std::filesystem::remove(log);
    EXPECT_NE(text.find(" DTE  78 "), std::string::npos) << text;
    EXPECT_NE(text.find(" DTE  0D "), std::string::npos) << text;
    size_t low = text.find(" RTS low\n"), high = text.find(" RTS high\n");
    // Both must be found before positions are compared: npos is the largest size_t, and low + 1
    // below would wrap to 0.
    ASSERT_NE(low, std::string::npos) << text;
    ASSERT_NE(high, std::string::npos) << text;
    EXPECT_LT(low, high);
    // Searching on from just past the first match shows that the repeated set_control(true, false)
    // logged nothing.
    EXPECT_EQ(text.find(" RTS low\n", low + 1), std::string::npos) << text;
    // 12345 becomes 12.345 with four blanks before it, ten characters in all, and the text carries
    // no newline.
    EXPECT_EQ(kamsim::rts_log_line(12345, false), "    12.345 RTS low");
}

} // namespace
