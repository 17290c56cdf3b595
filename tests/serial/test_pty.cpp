// The driver on a real pseudo-terminal: bytes both ways at several speeds, the
// device lock against a second program, stale lock files, the settings restored.
#include "serial_fixture.h"
#include "param_names.h"

#include <fstream>
#include <sstream>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>

#include "platform/pc/termios_line.h"
#include "pty_helpers.h"

using namespace serialtest;

namespace {

// A line a child process leaves open on purpose as it ends; kept reachable, so that a
// leak checker at exit does not take it for a leak.
SerialLine* g_left_open = nullptr;

// Each test gets a pseudo-terminal of its own. The driver opens the slave side as port 1, through
// com_device[0], while the test holds the other side and plays the device on the line.
class PtyTest : public SerialTest {
protected:
    Pty pty;

    void SetUp() override {
        SerialTest::SetUp();
        ASSERT_TRUE(pty.ok());
        pc_set_thread_enabled(true);
        g_config.com_device[0] = pty.slave;
    }

    std::string lock_file() const { return serial_lock_path(pty.slave); }

    // A file that cannot be opened reads as an empty string, so a missing lock shows up as a
    // failed comparison with pid_text().
    static std::string read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // The pid is right-aligned in ten columns and ends with a newline: pid 1 gives nine spaces,
    // "1" and the newline, eleven bytes in all. Tests use it both to check the driver's lock and
    // to forge locks of other programs.
    static std::string pid_text(pid_t pid) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%10d\n", static_cast<int>(pid));
        return buf;
    }

    // Collect n received entries from Port, checking each status byte.
    static std::string receive(size_t n, int expected_status = 0xB0) {
        std::string got;
        // The counter i goes up on empty polls alone, so the limit is about ten seconds of waiting
        // in total, however many bytes arrive. On a timeout the string comes back short and the
        // caller's comparison fails.
        for (int i = 0; i < 10000 && got.size() < n;) {
            int e = port_get(Port);
            // Test for -1 before splitting the entry. A real entry has the status in the high byte
            // and the data in the low one: 0xB041 is status 0xB0 with 'A'.
            if (e == -1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++i;
                continue;
            }
            EXPECT_EQ(e >> 8, expected_status) << "entry " << got.size();
            got.push_back(static_cast<char>(e & 0xFF));
        }
        return got;
    }
};

class PtySpeedTest : public PtyTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(PtySpeedTest, BytesBothWays) {
    int32_t speed = GetParam();
    std::string text;
    ASSERT_EQ(open_comm_port(1, speed, text), 0) << text << " / " << port_open_reason();
    ASSERT_TRUE(pc_running());

    using namespace std::string_literals;
    // The s suffix keeps the embedded NULs, where a plain literal would end at the first one. 0xFF
    // matters because PARMRK makes the terminal double it on input, so the closing pair arrives as
    // four bytes and must come out as two.
    std::string from_kam = "cmd: at "s + std::to_string(speed) + " \xFF\xFE\x00\x7F end\r\0\xFF\xFF"s;
    ASSERT_TRUE(pty.write_all(from_kam));
    EXPECT_EQ(receive(from_kam.size()), from_kam);

    std::string to_kam = "intface host\r\xFF\xC0\x00\0"s;
    for (char c : to_kam) send_byte(static_cast<uint8_t>(c));
    EXPECT_EQ(pty.read_n(to_kam.size()), to_kam);
    EXPECT_EQ(Port.rx.overflow.load(), 0);
}
// Linux termios has no B7200 constant, so the last value checks that the port also opens and
// carries data at a speed without one.
INSTANTIATE_TEST_SUITE_P(Speeds, PtySpeedTest,
                         ::testing::Values(300, 1200, 9600, 19200, 57600, 115200, 7200),
                         testnames::by([](int32_t bps) { return "bps" + std::to_string(bps); }));

TEST_F(PtyTest, TheDeviceIsSetRawAndRestoredOnClose) {
    // Terminal settings belong to the device, not to a descriptor, so this second descriptor sees
    // what the driver changes. It is opened first to catch the untouched settings, and stays open
    // to read them again after the driver has closed its own.
    int probe = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(probe, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(probe, &before), 0);
    // The terminal must start in line mode, or finding ICANON off later would prove nothing.
    ASSERT_TRUE(before.c_lflag & ICANON);

    std::string text;
    ASSERT_EQ(open_comm_port(1, 9600, text), 0);
    termios now{};
    ASSERT_EQ(tcgetattr(probe, &now), 0);
    EXPECT_FALSE(now.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(now.c_oflag & OPOST);
    EXPECT_EQ(now.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_TRUE(now.c_cflag & CLOCAL);
    EXPECT_TRUE(now.c_cflag & CREAD);
    EXPECT_TRUE(now.c_cflag & CRTSCTS);
    EXPECT_FALSE(now.c_cflag & (PARENB | CSTOPB));
    // INPCK with PARMRK puts line errors into the data as 0xFF 0x00 and the byte. With IGNBRK and
    // BRKINT both off, a break comes through the same way, as 0xFF 0x00 0x00.
    EXPECT_TRUE(now.c_iflag & INPCK);
    EXPECT_TRUE(now.c_iflag & PARMRK);
    EXPECT_FALSE(now.c_iflag & (IGNBRK | BRKINT | ISTRIP | IXON | ICRNL));
    EXPECT_EQ(cfgetospeed(&now), static_cast<speed_t>(B9600));

    std::string text2;
    // The close after this must bring back the settings from before the first open, not those in
    // force at 9600.
    ASSERT_EQ(reopen_comm_port(19200, text2), 0);
    ASSERT_EQ(tcgetattr(probe, &now), 0);
    EXPECT_EQ(cfgetospeed(&now), static_cast<speed_t>(B19200));

    ASSERT_EQ(close_comm_port(), 0);
    termios after{};
    ASSERT_EQ(tcgetattr(probe, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    ::close(probe);
}

TEST_F(PtyTest, ASecondProgramIsRefusedAndTheLockNamesUs) {
    std::string text;
    ASSERT_EQ(open_comm_port(1, 9600, text), 0);
    ASSERT_FALSE(lock_file().empty());
    EXPECT_EQ(read_file(lock_file()), pid_text(getpid()));

    const std::string expected = pty.slave + " is busy (locked by pid " + std::to_string(getpid()) + ")";
    pc_stop(); // a child of a single-threaded process is the simplest kind
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Each failed check sets its own bit, so one exit status reports them together: 6 means a
        // wrong reason and a failed open.
        int code = 0;
        std::string reason;
        std::unique_ptr<SerialLine> line = open_serial_device(pty.slave, reason);
        if (line) {
            code |= 1;
            // Released, so that the line's destructor does not run in the child.
            line.release();
        }
        if (reason != expected) code |= 2;
        // flock() belongs to the open file description. The descriptors inherited over fork()
        // share the parent's, so the child needs a fresh open to compete for the lock as another
        // program would.
        int fd = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            code |= 4;
        } else if (flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
            code |= 8;
        }
        // _exit() skips the exit hooks and static destructors copied from the parent, which still
        // has the port open.
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 opened, 2 wrong reason, 4 no open, 8 flock not refused";
    pc_start();

    // Still ours and working.
    ASSERT_TRUE(pty.write_all("ok"));
    EXPECT_EQ(receive(2), "ok");
    ASSERT_EQ(close_comm_port(), 0);
    EXPECT_FALSE(std::filesystem::exists(lock_file())) << "the lock goes with the port";
}

TEST_F(PtyTest, InTheSameProgramASecondBindingIsRefusedToo) {
    std::string text;
    ASSERT_EQ(open_comm_port(1, 9600, text), 0);
    std::string reason;
    // The pid in the lock is our own here, and that must count as busy, not as a lock we may take
    // again.
    EXPECT_FALSE(pc_bind(1, pty.slave, reason));
    EXPECT_EQ(reason, pty.slave + " is busy (locked by pid " + std::to_string(getpid()) + ")");
    EXPECT_TRUE(std::filesystem::exists(lock_file())) << "the refused binding left our lock alone";
}

TEST_F(PtyTest, AStaleLockOfADeadProgramIsTakenOver) {
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    // Until waitpid() collects it, an ended child is a zombie and its pid still counts as in use.
    ASSERT_EQ(waitpid(child, nullptr, 0), child); // now a pid nobody has
    {
        std::ofstream out(lock_file(), std::ios::binary);
        out << pid_text(child);
    }
    std::string text;
    ASSERT_EQ(open_comm_port(1, 9600, text), 0) << port_open_reason();
    EXPECT_EQ(read_file(lock_file()), pid_text(getpid()));
}

TEST_F(PtyTest, AnUnreadableLockIsStale) {
    {
        std::ofstream out(lock_file(), std::ios::binary);
        out << "garbage";
    }
    std::string text;
    ASSERT_EQ(open_comm_port(1, 9600, text), 0) << port_open_reason();
    EXPECT_EQ(read_file(lock_file()), pid_text(getpid()));
}

// Pid 1 is running as long as the system is. Nobody holds a flock on the device here, so the lock
// file alone has to cause the refusal. The caller's text stays general, and port_open_reason()
// names the holder.
TEST_F(PtyTest, ALockOfALiveProgramRefusesTheDevice) {
    {
        std::ofstream out(lock_file(), std::ios::binary);
        out << pid_text(1);
    }
    std::string text;
    EXPECT_EQ(open_comm_port(1, 9600, text), -1);
    EXPECT_EQ(text, "Cannot access device");
    EXPECT_EQ(port_open_reason(), pty.slave + " is busy (locked by pid 1)");
    EXPECT_EQ(read_file(lock_file()), pid_text(1)) << "somebody else's lock stays";
    // The driver leaves this lock in place, so the test removes what it planted.
    std::filesystem::remove(lock_file());
}

// Things planted in the lock directory by someone else are never followed, read through
// or removed: a link at the name of our temporary file, and a lock that is a link or a
// FIFO rather than a file. The device opens all the same (flock still guards it), and the
// file a link points to keeps what it held.
TEST_F(PtyTest, PlantedLockLinksAreNotFollowed) {
    enum class Plant { temp_link, lock_link_to_live_pid, lock_fifo };
    struct Case {
        const char* name;
        Plant plant;
    };
    const Case cases[] = {
        {"a link at the temporary name", Plant::temp_link},
        {"the lock a link to a file with a live pid", Plant::lock_link_to_live_pid},
        {"the lock a FIFO", Plant::lock_fifo},
    };
    const std::string decoy = lock_dir() + "/decoy";
    // This must match the temporary name the driver builds, the lock's path, a dot and the pid.
    // Otherwise the planted link lies where nothing looks and the case passes without testing
    // anything.
    const std::string temp = lock_file() + "." + std::to_string(getpid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The decoy holds a live pid, so a driver that read through the link would refuse the
            // device, and one that wrote through it would change the text.
            std::ofstream out(decoy, std::ios::binary);
            out << pid_text(1);
        }
        std::string planted;
        switch (c.plant) {
        case Plant::temp_link:
            planted = temp;
            ASSERT_EQ(symlink(decoy.c_str(), temp.c_str()), 0);
            break;
        case Plant::lock_link_to_live_pid:
            planted = lock_file();
            ASSERT_EQ(symlink(decoy.c_str(), planted.c_str()), 0);
            break;
        case Plant::lock_fifo:
            planted = lock_file();
            // Opening a FIFO for reading normally waits for a writer, and none comes here.
            ASSERT_EQ(mkfifo(planted.c_str(), 0600), 0);
            break;
        }
        alarm(5); // a wait in an open of the FIFO ends the test program
        std::string text;
        EXPECT_EQ(open_comm_port(1, 9600, text), 0) << port_open_reason();
        alarm(0);
        EXPECT_EQ(read_file(decoy), pid_text(1)) << "the file behind a planted link changed";
        struct stat st {};
        // lstat() looks at the planted thing itself, where stat() would follow a link to the decoy
        // and report a regular file.
        EXPECT_EQ(lstat(planted.c_str(), &st), 0) << "the planted thing was removed";
        EXPECT_FALSE(S_ISREG(st.st_mode));
        // In this case alone the lock's own name is free, so a real lock file can be expected
        // beside the link.
        if (c.plant == Plant::temp_link) {
            ASSERT_EQ(lstat(lock_file().c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode)) << "the lock is a file of its own";
            EXPECT_EQ(read_file(lock_file()), pid_text(getpid()));
        }
        close_comm_port();
        ::unlink(planted.c_str());
        ::unlink(lock_file().c_str());
    }
    ::unlink(decoy.c_str());
}

// The lock is named after the device a path leads to: the same for every link to it,
// different for links of the same name to different devices.
TEST_F(PtyTest, TheLockIsNamedAfterTheDeviceNotTheLink) {
    const std::string number = pty.slave.substr(pty.slave.find_last_of('/') + 1);
    EXPECT_EQ(serial_lock_path(pty.slave), lock_dir() + "/LCK..pts_" + number);
    EXPECT_EQ(serial_lock_path("/dev/null"), lock_dir() + "/LCK..null");

    Pty other;
    ASSERT_TRUE(other.ok());
    const std::filesystem::path dir = std::filesystem::path(lock_dir()) / "links";
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    const std::string link_a = (dir / "a" / "ttyKAM").string(), link_b = (dir / "b" / "ttyKAM").string();
    std::filesystem::create_symlink(pty.slave, link_a);
    std::filesystem::create_symlink(other.slave, link_b);
    EXPECT_EQ(serial_lock_path(link_a), serial_lock_path(pty.slave));

    std::string reason;
    ASSERT_TRUE(pc_bind(0, link_a, reason)) << reason;
    EXPECT_EQ(read_file(lock_file()), pid_text(getpid())) << "locked under the device's own name";
    EXPECT_FALSE(std::filesystem::exists(lock_dir() + "/LCK..ttyKAM"));
    // The same name in another folder is another device.
    EXPECT_TRUE(pc_bind(1, link_b, reason)) << reason;
    // The device itself, by its own path, meets the lock taken through the link.
    EXPECT_FALSE(pc_bind(2, pty.slave, reason));
    EXPECT_EQ(reason, pty.slave + " is busy (locked by pid " + std::to_string(getpid()) + ")");
    pc_detach_all();
    EXPECT_FALSE(std::filesystem::exists(lock_file()));
    EXPECT_FALSE(std::filesystem::exists(serial_lock_path(other.slave)));
    std::filesystem::remove_all(dir);
}

TEST_F(PtyTest, AnotherSessionsTerminalIsNeverOpened) {
    pc_stop();
    SessionOnPty session(pty.slave);
    ASSERT_TRUE(session.ok());
    std::string reason;
    bool in_use = false;
    std::unique_ptr<SerialLine> line = open_serial_device(pty.slave, reason, &in_use);
    EXPECT_EQ(line, nullptr);
    EXPECT_EQ(reason, pty.slave + " is the terminal of another program (pid " + std::to_string(session.pid) +
                          "), not the KAM's line");
    EXPECT_TRUE(in_use);
    EXPECT_FALSE(std::filesystem::exists(lock_file())) << "nothing is locked for it";
    // Its settings are the session's own still.
    int probe = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(probe, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(probe, &t), 0);
    EXPECT_TRUE(t.c_lflag & ICANON);
    ::close(probe);

    session.end();
    line = open_serial_device(pty.slave, reason, &in_use);
    EXPECT_NE(line, nullptr) << reason;
    EXPECT_FALSE(in_use);
}

// A lock file is removed only while it names us: one another program put in its place
// stays, at a normal close and on the crash path alike.
TEST_F(PtyTest, ALockThatIsNoLongerOursIsLeftInPlace) {
    pc_stop();
    const std::string theirs = lock_dir() + "/theirs";
    auto replace_lock = [&] {
        {
            std::ofstream out(theirs, std::ios::binary);
            out << pid_text(1);
        }
        return ::rename(theirs.c_str(), lock_file().c_str()) == 0;
    };
    {
        std::string reason;
        std::unique_ptr<SerialLine> line = open_serial_device(pty.slave, reason);
        ASSERT_NE(line, nullptr) << reason;
        ASSERT_TRUE(replace_lock());
    }
    EXPECT_EQ(read_file(lock_file()), pid_text(1)) << "closing removed another program's lock";
    ASSERT_EQ(::unlink(lock_file().c_str()), 0);

    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string reason;
        std::unique_ptr<SerialLine> line = open_serial_device(pty.slave, reason);
        if (!line || !replace_lock()) _exit(3);
        g_left_open = line.release();
        pc_remove_locks();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(lock_file()), pid_text(1)) << "the crash path removed another program's lock";
    ::unlink(lock_file().c_str());
}

// Two starts find the same stale lock: the second comes in, takes it over and holds the
// device, while the first is between judging it stale and taking it away. The first
// then must not remove the second's fresh lock: it finds the device busy.
struct RivalStart {
    std::string device;
    pid_t pid = -1;
    int go = -1;
    bool took = false;
};
RivalStart g_rival;

void start_rival(LockStep step, const std::string&) {
    if (step != LockStep::before_takeover || g_rival.pid != -1) return;
    int ready[2], hold[2];
    if (pipe(ready) != 0 || pipe(hold) != 0) return;
    std::fflush(nullptr);
    g_rival.pid = fork();
    if (g_rival.pid == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        serial_set_lock_hook(nullptr);
        std::string reason;
        std::unique_ptr<SerialLine> line = open_serial_device(g_rival.device, reason);
        char ok = line ? 'y' : 'n';
        if (::write(ready[1], &ok, 1) != 1) _exit(1);
        char c;
        while (::read(hold[0], &c, 1) < 0 && errno == EINTR) {
        }
        line.reset();
        _exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    g_rival.go = hold[1];
    char ok = 0;
    g_rival.took = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
    ::close(ready[0]);
}

TEST_F(PtyTest, OfTwoStartsTakingOverAStaleLockOnlyOneWins) {
    pc_stop();
    std::fflush(nullptr);
    pid_t dead = fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) _exit(0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    {
        std::ofstream out(lock_file(), std::ios::binary);
        out << pid_text(dead);
    }
    g_rival = RivalStart{};
    g_rival.device = pty.slave;
    serial_set_lock_hook(start_rival);
    std::string reason;
    std::unique_ptr<SerialLine> line = open_serial_device(pty.slave, reason);
    serial_set_lock_hook(nullptr);
    ASSERT_GT(g_rival.pid, 0);
    EXPECT_TRUE(g_rival.took) << "the rival took the stale lock over";
    EXPECT_EQ(line, nullptr) << "both starts won";
    EXPECT_EQ(reason, pty.slave + " is busy (locked by pid " + std::to_string(g_rival.pid) + ")");
    EXPECT_EQ(read_file(lock_file()), pid_text(g_rival.pid)) << "the rival's lock was removed";
    ::close(g_rival.go);
    int status = 0;
    ASSERT_EQ(waitpid(g_rival.pid, &status, 0), g_rival.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(std::filesystem::exists(lock_file())) << "the rival's own lock went with it";
}

// A lock file that names nobody yet may be one its program is still writing: busy for
// a moment after it was made, stale after that.
TEST_F(PtyTest, ABlankLockIsBusyForAMomentThenStale) {
    for (const char* content : {"", "      "}) {
        SCOPED_TRACE(std::string("\"") + content + "\"");
        {
            std::ofstream out(lock_file(), std::ios::binary);
            out << content;
        }
        std::string reason;
        std::unique_ptr<SerialLine> line = open_serial_device(pty.slave, reason);
        EXPECT_EQ(line, nullptr);
        EXPECT_EQ(reason, pty.slave + " is busy (its lock file is being written)");
        EXPECT_EQ(read_file(lock_file()), content) << "a lock being written is left alone";

        const timespec long_ago[2] = {{::time(nullptr) - 10, 0}, {::time(nullptr) - 10, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, lock_file().c_str(), long_ago, 0), 0);
        line = open_serial_device(pty.slave, reason);
        EXPECT_NE(line, nullptr) << reason;
        EXPECT_EQ(read_file(lock_file()), pid_text(getpid()));
        line.reset();
        EXPECT_FALSE(std::filesystem::exists(lock_file()));
    }
}

// The lock file is an extra: without a directory for it the port still opens and receives data.
TEST_F(PtyTest, NoLockFileWithoutAWritableLockDirectory) {
    setenv("QUORREL_LOCK_DIR", "/nonexistent/locks", 1);
    EXPECT_EQ(serial_lock_dir(), "");
    EXPECT_EQ(serial_lock_path(pty.slave), "");
    std::string text;
    ASSERT_EQ(open_comm_port(1, 9600, text), 0) << port_open_reason();
    ASSERT_TRUE(pty.write_all("x"));
    EXPECT_EQ(receive(1), "x");
}

TEST_F(PtyTest, TheLockGoesWhenTheProgramEnds) {
    // Only the thread that calls fork() exists in the child, so a mutex held by another thread
    // would stay locked there for good.
    pc_stop();
    // Ending through exit() (its exit hooks run) and through a crash path that can
    // only call pc_remove_locks() before dying.
    for (int way = 0; way < 2; ++way) {
        // A child that leaves through exit() flushes its copy of the stdio buffers, so text still
        // pending here would be printed twice.
        std::fflush(nullptr);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string reason;
            std::unique_ptr<SerialLine> line = open_serial_device(pty.slave, reason);
            if (!line) _exit(3);
            if (!std::filesystem::exists(lock_file())) _exit(4);
            // Not closed: the process just ends with the line open.
            g_left_open = line.release();
            if (way == 0) std::exit(0);
            pc_remove_locks();
            // No exit hooks run on this path, so the lock's removal must come from
            // pc_remove_locks().
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "way " << way;
        EXPECT_FALSE(std::filesystem::exists(lock_file())) << "way " << way;
    }
}

TEST_F(PtyTest, AHungUpLineIsNotPolledInALoop) {
    std::string text;
    ASSERT_EQ(open_comm_port(1, 9600, text), 0);
    ASSERT_TRUE(pty.write_all("bye"));
    EXPECT_EQ(receive(3), "bye");
    // Closing the master hangs up the slave. From then on poll() reports POLLHUP at once on each
    // call, whatever events were asked for, so waiting on the descriptor no longer sleeps.
    pty.close_master();
    send_byte('x'); // something to send, and nobody to take it
    PcStats before = pc_stats();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    PcStats after = pc_stats();
    // A thread spinning on the hung-up descriptor would run hundreds of thousands of
    // rounds here; a sleeping one a handful.
    EXPECT_LT(after.rounds - before.rounds, 2000u);
    EXPECT_EQ(close_comm_port(), 0);
}

// One run of raw terminal input and what it should decode to. The strings bytes and errors run in
// parallel, with one error byte for each decoded byte and zero for a good one.
struct MarkCase {
    std::string in;
    char parity;
    std::string bytes;
    std::string errors;
};
class MarkReaderTest : public ::testing::TestWithParam<MarkCase> {};

TEST_P(MarkReaderTest, ErrorMarksBecomeLineErrors) {
    const MarkCase& c = GetParam();
    MarkReader m;
    m.parity = c.parity;
    std::string bytes, errors;
    for (char ch : c.in) {
        RxChar out{};
        // mark_read() returns false while a mark is incomplete, and m carries the state from byte
        // to byte. For 0xFF 0x00 'A' the first two calls give nothing and the third gives 'A' with
        // its error bits.
        if (mark_read(m, static_cast<uint8_t>(ch), out)) {
            bytes.push_back(static_cast<char>(out.byte));
            errors.push_back(static_cast<char>(out.errors));
        }
    }
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(errors, c.errors);
}
using namespace std::string_literals;
// A doubled 0xFF is one good 0xFF, and 0xFF 0x00 0x00 is a NUL with error 0x10. The mark does not
// tell a framing error from a parity error, so the parity setting decides: a marked 'A' gets 0x08
// under 'N' and 0x04 under 'E'. The last case checks that a mark affects its own byte alone: of x,
// 0xFF, y, z and q, just z carries an error.
INSTANTIATE_TEST_SUITE_P(
    Marks, MarkReaderTest,
    ::testing::Values(MarkCase{"ab"s, 'N', "ab"s, "\0\0"s}, MarkCase{"\xFF\xFF"s, 'N', "\xFF"s, "\0"s},
                      MarkCase{"\xFF\0\0"s, 'N', "\0"s, "\x10"s},
                      MarkCase{"\xFF\0A"s, 'N', "A"s, "\x08"s},
                      MarkCase{"\xFF\0A"s, 'E', "A"s, "\x04"s},
                      MarkCase{"x\xFF\xFFy\xFF\0zq"s, 'N', "x\xFFyzq"s, "\0\0\0\x08\0"s}),
                         testnames::by([](const MarkCase& c) { return testnames::word(c.in) + "_" + c.parity; }));

} // namespace
