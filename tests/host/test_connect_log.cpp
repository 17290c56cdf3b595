// The connect log on disk: every record reaches the file whole or not at all, a failure
// is told once in a short pop-up and the program goes on, and control bytes that a
// station sent in a callsign are written as '?'.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/host_fixture.h"
#include "host/status.h"
#include "platform/dos/clock.h"
#include "platform/dos/textfile.h"
#include "test_dir.h"

using namespace hosttest;
namespace fs = std::filesystem;

namespace {

const std::string STAMP = "at 12:34:56 on 05 Mar 2024    ";

// What the pop-up area showed each time the kit waited.
std::vector<std::string> g_popups;
void look_at_screen() {
    std::string rows;
    for (int row = 7; row <= 11; ++row) rows += screen_row_text(row) + "\n";
    if (rows.find("CONNECT LOG NOT WRITTEN") != std::string::npos) g_popups.push_back(rows);
}

// Stand-ins for the system's write: a full file system that takes half the record, one
// that takes nothing.
long half_write(int fd, const void* data, unsigned long size) { return ::write(fd, data, size / 2); }
long no_space(int, const void*, unsigned long) {
    errno = ENOSPC;
    return -1;
}

class ConnectLog : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        clock_set_fixed(DosDateTime{2024, 3, 5, 12, 34, 56, 2});
        dir = testdir::make("quorrel-connect-log");
        ASSERT_FALSE(dir.empty());
        log = (dir / "connect.log").string();
        g_config.autologfile = log;
        enter_host();
        g_popups.clear();
        kit_set_idle(look_at_screen);
    }
    void TearDown() override {
        kit_set_idle(nullptr);
        tf_set_write_function(nullptr);
        clock_clear_fixed();
        fs::remove_all(dir);
        HostTest::TearDown();
    }
    std::string log_text() const {
        std::ifstream in(log, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    int stream(uint8_t port, uint8_t st) {
        int n = find_stream_window(port, st);
        return n ? n : open_stream_window(port, st);
    }
    fs::path dir;
    std::string log;
};

const std::string FIRST = "Connected to W1AW " + STAMP + "(VHF Stream B)\r\n";

// A write that the file system cuts short leaves the file as it was before the record.
TEST_F(ConnectLog, ShortWriteIsUndone) {
    int n = stream('1', 'B');
    ASSERT_EQ(log_connect(n, "W1AW", 0, 1, 0), 0);
    ASSERT_EQ(log_text(), FIRST);
    tf_set_write_function(half_write);
    EXPECT_EQ(log_connect(n, "W1AW", 0, 0, 0), 1);
    EXPECT_EQ(log_text(), FIRST);
    // Space again: the next record follows the first one, whole, on a line of its own.
    tf_set_write_function(nullptr);
    EXPECT_EQ(log_connect(n, "K2XY", 1, 1, 0), 0);
    EXPECT_EQ(log_text(), FIRST + "Incoming connect from K2XY " + STAMP + "(VHF Stream B)\r\n");
}

// The first failure is told, naming the file and the reason; the next failures of the
// same run are not; after a record is written again, a new failure is told again.
TEST_F(ConnectLog, FirstFailureOfARunIsTold) {
    int n = stream('1', 'B');
    tf_set_write_function(no_space);
    EXPECT_EQ(log_connect(n, "W1AW", 0, 1, 0), 1);
    ASSERT_EQ(g_popups.size(), 1u);
    EXPECT_NE(g_popups[0].find("connect.log"), std::string::npos) << g_popups[0];
    EXPECT_NE(g_popups[0].find("No space left on device"), std::string::npos) << g_popups[0];
    EXPECT_EQ(log_connect(n, "W1AW", 0, 0, 0), 1);
    EXPECT_EQ(g_popups.size(), 1u);
    // Up until a key, which only closes it.
    EXPECT_NE(screen_row_text(8).find("CONNECT LOG"), std::string::npos);
    kbd_push(' ');
    EXPECT_FALSE(kbd_hit());
    EXPECT_EQ(screen_row_text(8).find("CONNECT LOG"), std::string::npos) << "pop-up left open";
    EXPECT_FALSE(fs::exists(log) && fs::file_size(log) != 0);

    tf_set_write_function(nullptr);
    EXPECT_EQ(log_connect(n, "W1AW", 0, 1, 0), 0);
    tf_set_write_function(half_write);
    EXPECT_EQ(log_connect(n, "W1AW", 0, 0, 0), 1);
    EXPECT_EQ(g_popups.size(), 2u);
    EXPECT_EQ(log_text(), FIRST);
}

// Where the system itself refuses: a full device, a FIFO without a reader (the open
// does not wait for one), a directory. The connect is still followed.
TEST_F(ConnectLog, SystemFailuresAreToldAndTheProgramGoesOn) {
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path, reason;
    } cases[] = {
        {"/dev/full", "No space left on device"},
        {fifo, "No such device or address"},
        {dir.string(), "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        reset_status_state();
        g_popups.clear();
        g_config.autologfile = c.path;
        int n = stream('1', 'C');
        feed(frame('S', '1', 'C', "*** CONNECTED to W1AW"));
        EXPECT_TRUE(g_wt.w[n].has(wflag::CONNECTED));
        EXPECT_STREQ(g_wt.w[n].callsign, "W1AW");
        ASSERT_EQ(g_popups.size(), 1u);
        EXPECT_NE(g_popups[0].find(c.reason), std::string::npos) << g_popups[0];
        feed(frame('S', '1', 'C', "*** DISCONNECTED"));
        EXPECT_FALSE(g_wt.w[n].has(wflag::CONNECTED));
        EXPECT_EQ(g_popups.size(), 1u);
    }
}

// Control bytes of a callsign (C0, DEL, C1) go to the log as '?'; other bytes as they are.
TEST_F(ConnectLog, ControlBytesOfACallsignAreWrittenAsQuestionMarks) {
    const struct {
        std::string call, logged;
    } cases[] = {
        {"K1\x1B[2J", "K1?[2J"},
        {"\x9B" "31m", "?31m"},
        {std::string("A\x00" "B", 3), "A?B"},
        {"\x01\x1F\x7F\x80\x9F", "?????"},
        {"\x20\x7E\xA0\xC0\xFF", "\x20\x7E\xA0\xC0\xFF"},
        {"W1AW", "W1AW"},
    };
    int n = stream('1', 'B');
    std::string want;
    for (const auto& c : cases) {
        ASSERT_EQ(log_connect(n, c.call, 0, 1, 0), 0);
        want += "Connected to " + c.logged + " " + STAMP + "(VHF Stream B)\r\n";
    }
    EXPECT_EQ(log_text(), want);
}

// The same through the status parser: the callsign kept for the window is the one
// received; the log has it with '?' in the connect and the disconnect line.
TEST_F(ConnectLog, ReceivedEscapeSequenceNeverReachesTheLog) {
    int n = stream('1', 'D');
    feed(frame('S', '1', 'D', "*** CONNECTED to K1\x1B]0;x"));
    feed(frame('S', '1', 'D', "*** CONNECTED to AB\x1B" "c\x9B"));
    EXPECT_STREQ(g_wt.w[n].callsign, "AB\x1B" "c\x9B");
    feed(frame('S', '1', 'D', "*** DISCONNECTED"));
    EXPECT_EQ(log_text(), "Connected to K1?]0;x " + STAMP + "(VHF Stream D)\r\n" +
                              "Connected to AB?c? " + STAMP + "(VHF Stream D)\r\n" +
                              "Disconnected from AB?c? " + STAMP + "(VHF Stream D)\r\n");
}

} // namespace
