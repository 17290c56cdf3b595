// DOS services: text files, the fixed clock, tick counts, the environment and the
// idle wait.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos/appendfile.h"
#include "platform/dos/clock.h"
#include "platform/dos/env.h"
#include "platform/dos/events.h"
#include "platform/dos/textfile.h"

namespace {

std::string temp_path(const char* name) {
    return std::string(::testing::TempDir()) + "quorrel_kit_" + std::to_string(getpid()) + "_" + name;
}

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::vector<std::string> read_pieces(const std::string& path) {
    TextFile f;
    EXPECT_TRUE(tf_open(f, path, TextMode::read));
    std::vector<std::string> pieces;
    std::string piece;
    while (tf_gets(f, piece)) pieces.push_back(piece);
    tf_close(f);
    return pieces;
}

TEST(TextFile, WritesEachLineEndAsCrLf) {
    std::string path = temp_path("write.txt");
    TextFile f;
    ASSERT_TRUE(tf_open(f, path, TextMode::write));
    tf_puts(f, "one\ntwo\n\n");
    tf_putc(f, 'x');
    tf_putc(f, '\n');
    tf_close(f);
    EXPECT_EQ(read_bytes(path), "one\r\ntwo\r\n\r\nx\r\n");

    ASSERT_TRUE(tf_open(f, path, TextMode::append));
    tf_puts(f, "more\n");
    tf_close(f);
    EXPECT_EQ(read_bytes(path), "one\r\ntwo\r\n\r\nx\r\nmore\r\n");

    ASSERT_TRUE(tf_open(f, path, TextMode::write));
    tf_puts(f, "new");
    tf_close(f);
    EXPECT_EQ(read_bytes(path), "new");
    std::remove(path.c_str());
}

struct ReadCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> pieces;
};

TEST(TextFile, ReadsLinesAsFgetsInTextMode) {
    const std::string a511(511, 'a');
    const std::string b600(600, 'b');
    const std::vector<ReadCase> cases = {
        {"crlf", "one\r\ntwo\r\n", {"one\n", "two\n"}},
        {"bare lf", "one\ntwo\n", {"one\n", "two\n"}},
        {"lone cr kept", "a\rb\r\n", {"a\rb\n"}},
        {"last line without end", "one\r\nlast", {"one\n", "last"}},
        {"cr at end of file", "x\r", {"x\r"}},
        {"empty lines", "\r\n\r\n", {"\n", "\n"}},
        {"exactly 511", a511 + "\r\n", {a511, "\n"}},
        {"long line in pieces", b600 + "\r\nz", {std::string(511, 'b'), std::string(89, 'b') + "\n", "z"}},
        {"510 and crlf fits", std::string(510, 'c') + "\r\n", {std::string(510, 'c') + "\n"}},
        {"empty file", "", {}},
    };
    for (const ReadCase& c : cases) {
        std::string path = temp_path("read.txt");
        write_bytes(path, c.bytes);
        EXPECT_EQ(read_pieces(path), c.pieces) << c.name;
        std::remove(path.c_str());
    }
}

// Every way of opening a file gives a close-on-exec descriptor: a command the program
// runs inherits none of them.
TEST(TextFile, EveryOpenedFileIsCloseOnExec) {
    const std::string path = temp_path("cloexec.txt");
    std::remove(path.c_str());
    auto cloexec = [](int fd) { return fd >= 0 && (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; };
    for (TextMode mode : {TextMode::create, TextMode::write, TextMode::append, TextMode::read}) {
        if (mode == TextMode::create) std::remove(path.c_str());
        TextFile f;
        ASSERT_TRUE(tf_open(f, path, mode)) << static_cast<int>(mode);
        EXPECT_TRUE(cloexec(fileno(f.fp))) << static_cast<int>(mode);
        tf_close(f);
    }
    TextFile f;
    std::string reason;
    ASSERT_EQ(tf_open_read(f, path, -1, reason), ReadOpen::opened);
    EXPECT_TRUE(cloexec(fileno(f.fp)));
    tf_close(f);
    AppendFile a;
    ASSERT_TRUE(af_open(a, path));
    EXPECT_TRUE(cloexec(a.fd));
    af_close(a);
    std::remove(path.c_str());
}

TEST(TextFile, MissingFileAndClosedFile) {
    std::string path = temp_path("missing.txt");
    std::remove(path.c_str());
    EXPECT_FALSE(tf_exists(path));
    TextFile f;
    EXPECT_FALSE(tf_open(f, path, TextMode::read));
    EXPECT_FALSE(tf_is_open(f));
    std::string line = "left";
    EXPECT_FALSE(tf_gets(f, line));
    tf_puts(f, "ignored");  // writing to a closed file does nothing
    tf_close(f);
    write_bytes(path, "x");
    EXPECT_TRUE(tf_exists(path));
    std::remove(path.c_str());
}

// A FIFO that nobody writes to (an ignore.ver made by mistake) is there, and asking
// does not wait for a writer.
TEST(TextFile, FifoExistsWithoutWaitingForAWriter) {
    const std::string path = temp_path("fifo_exists");
    std::remove(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    auto asked = std::async(std::launch::async, [&] { return tf_exists(path); });
    const bool answered = asked.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!answered) {  // let a blocked open go so the test can end
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (fd >= 0) ::close(fd);
    }
    EXPECT_TRUE(answered);
    EXPECT_TRUE(asked.get());
    std::remove(path.c_str());
}

// A file to be read whole: a regular file of at most the size given opens, one a byte
// longer does not, nor does a device.
TEST(TextFile, RegularFileUpToItsLimit) {
    const std::string path = temp_path("limit.txt");
    write_bytes(path, std::string(1 << 20, 'x'));
    TextFile f;
    std::string reason;
    EXPECT_EQ(tf_open_regular(f, path, 1 << 20, reason), ReadOpen::opened);
    tf_close(f);
    write_bytes(path, std::string((1 << 20) + 1, 'x'));
    EXPECT_EQ(tf_open_regular(f, path, 1 << 20, reason), ReadOpen::unreadable);
    EXPECT_EQ(reason, "longer than 1 MB");
    EXPECT_FALSE(tf_is_open(f));
    EXPECT_EQ(tf_open_regular(f, "/dev/null", 1 << 20, reason), ReadOpen::unreadable);
    EXPECT_EQ(reason, "not a regular file");
    std::remove(path.c_str());
    EXPECT_EQ(tf_open_regular(f, path, 1 << 20, reason), ReadOpen::missing);
    EXPECT_EQ(reason, "No such file or directory");
}

// A byte-order mark is skipped at the start only; a start that merely resembles one is
// read as it stands, however short the file.
TEST(TextFile, ByteOrderMarkSkippedAtTheStart) {
    const std::string path = temp_path("bom.txt");
    const struct {
        std::string bytes, first;
    } cases[] = {{"\xEF\xBB\xBFone\r\n", "one\n"}, {"\xEF\xBBx\n", "\xEF\xBBx\n"},
                 {"\xEF", "\xEF"},                 {"\xEF\xBB\xBF", ""},
                 {"\r\n", "\n"},                   {"plain\n", "plain\n"}};
    for (const auto& c : cases) {
        write_bytes(path, c.bytes);
        TextFile f;
        std::string reason, line;
        ASSERT_EQ(tf_open_read(f, path, -1, reason), ReadOpen::opened);
        tf_skip_bom(f);
        tf_gets(f, line);
        EXPECT_EQ(line, c.first);
        tf_close(f);
    }
    std::remove(path.c_str());
}

// A name typed with a leading ~/ is in the home folder; other names are themselves.
TEST(TextFile, TildeSlashIsTheHomeFolder) {
    const char* home = std::getenv("HOME");
    const std::string saved = home ? home : "";
    setenv("HOME", "/home/op", 1);
    EXPECT_EQ(tf_user_path("~/Logs/Brag.TXT"), "/home/op/Logs/Brag.TXT");
    EXPECT_EQ(tf_user_path("~"), "~");
    EXPECT_EQ(tf_user_path("a/~/b"), "a/~/b");
    EXPECT_EQ(tf_user_path("~op/x"), "~op/x");
    setenv("HOME", "/", 1);
    EXPECT_EQ(tf_user_path("~/x"), "/x");
    if (home) setenv("HOME", saved.c_str(), 1); else unsetenv("HOME");
}

TEST(TextFile, RecordCreatesANewFileOnly) {
    const std::string path = temp_path("record_new.txt");
    std::remove(path.c_str());
    EXPECT_EQ(tf_write_record(path, "head\nline\n\n", RecordMode::create), 0);
    EXPECT_EQ(read_bytes(path), "head\r\nline\r\n\r\n");
    // An existing file is never created over.
    EXPECT_NE(tf_write_record(path, "other\n", RecordMode::create), 0);
    EXPECT_EQ(read_bytes(path), "head\r\nline\r\n\r\n");
    EXPECT_EQ(tf_write_record(path, "more\n", RecordMode::append), 0);
    EXPECT_EQ(read_bytes(path), "head\r\nline\r\n\r\nmore\r\n");
    std::remove(path.c_str());
    // Appending needs a file that is there, and a plain file.
    EXPECT_NE(tf_write_record(path, "x\n", RecordMode::append), 0);
    EXPECT_FALSE(tf_exists(path));
    EXPECT_NE(tf_write_record(::testing::TempDir(), "x\n", RecordMode::append), 0);
    EXPECT_NE(tf_write_record(temp_path("no_such_dir/x.txt"), "x\n", RecordMode::create), 0);
}

// A record the file cannot take whole (the file-size limit stops it part way) leaves the
// file as it was: appended ones cut back, created ones removed.
TEST(TextFile, RecordThatFailsPartWayLeavesNoTrace) {
    const std::string path = temp_path("record_full.txt");
    std::remove(path.c_str());
    write_bytes(path, "kept\r\n");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int appended = tf_write_record(path, std::string(40, 'a') + "\n", RecordMode::append);
    const std::string fresh = temp_path("record_fresh.txt");
    std::remove(fresh.c_str());
    int created = tf_write_record(fresh, std::string(40, 'b') + "\n", RecordMode::create);
    int small_one = tf_write_record(path, "ok\n", RecordMode::append);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_NE(appended, 0);
    EXPECT_NE(created, 0);
    EXPECT_EQ(small_one, 0);
    EXPECT_EQ(read_bytes(path), "kept\r\nok\r\n");
    EXPECT_FALSE(tf_exists(fresh));
    std::remove(path.c_str());
}

// Another program appends a line to the file while our write is under way; our write
// then takes nothing, or only part of the record. Only what our write added goes: the
// other program's line stays, and so does everything before it.
std::string g_other_path;
long g_our_share = 0; // how many bytes our write puts into the file before it fails
long write_after_another_appends(int fd, const void* data, unsigned long size) {
    const int other = ::open(g_other_path.c_str(), O_WRONLY | O_APPEND);
    if (other >= 0) {
        const ssize_t w = ::write(other, "theirs\r\n", 8);
        (void)w;
        ::close(other);
    }
    long done = g_our_share > 0 ? ::write(fd, data, std::min<unsigned long>(size, g_our_share)) : 0;
    if (done > 0) return done;
    errno = ENOSPC;
    return -1;
}
long write_then_another_appends(int fd, const void* data, unsigned long size) {
    const long done = ::write(fd, data, std::min<unsigned long>(size, g_our_share));
    const int other = ::open(g_other_path.c_str(), O_WRONLY | O_APPEND);
    if (other >= 0) {
        const ssize_t w = ::write(other, "theirs\r\n", 8);
        (void)w;
        ::close(other);
    }
    return done;
}

TEST(TextFile, AFailedRecordTakesBackOnlyWhatItWrote) {
    struct Case {
        const char* name;
        FileWriteFn write;
        long share;
        const char* left;
    };
    const Case cases[] = {
        {"nothing written", write_after_another_appends, 0, "kept\r\ntheirs\r\n"},
        {"part written after their line", write_after_another_appends, 5, "kept\r\ntheirs\r\n"},
        // Our part is no longer the end of the file: cutting it would take theirs too.
        {"their line after our part", write_then_another_appends, 5, "kept\r\nourst" "theirs\r\n"},
    };
    const std::string path = temp_path("record_shared.txt");
    g_other_path = path;
    for (const Case& c : cases) {
        write_bytes(path, "kept\r\n");
        g_our_share = c.share;
        tf_set_write_function(c.write);
        EXPECT_NE(tf_write_record(path, "ourstext that fails\n", RecordMode::append), 0) << c.name;
        tf_set_write_function(nullptr);
        EXPECT_EQ(read_bytes(path), c.left) << c.name;
    }
    std::remove(path.c_str());
}

TEST(Clock, FixedClockHoldsUntilCleared) {
    DosDateTime when{1993, 9, 1, 23, 59, 58, 3};
    clock_set_fixed(when);
    DosDateTime now = clock_now();
    EXPECT_EQ(now.year, 1993);
    EXPECT_EQ(now.month, 9);
    EXPECT_EQ(now.day, 1);
    EXPECT_EQ(now.hour, 23);
    EXPECT_EQ(now.minute, 59);
    EXPECT_EQ(now.second, 58);
    EXPECT_EQ(now.weekday, 3);
    clock_clear_fixed();
    now = clock_now();
    EXPECT_GE(now.year, 2020);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    int ms = ms_to_next_second();
    EXPECT_GE(ms, 1);
    EXPECT_LE(ms, 1000);
}

TEST(Clock, TicksFollowTheMonotonicClockAtTheirRates) {
    uint64_t ms0 = monotonic_ms();
    uint32_t t18a = ticks18();
    uint32_t t91a = ticks91();
    sleep_ms(300);
    uint64_t ms1 = monotonic_ms();
    uint32_t t18b = ticks18();
    uint32_t t91b = ticks91();
    EXPECT_GE(ms1 - ms0, 300u);
    // 300 ms or more is at least 5 PC ticks and 27 fast ticks; the fast tick runs
    // five times as fast as the PC's.
    EXPECT_GE(t18b - t18a, 5u);
    EXPECT_GE(t91b - t91a, 27u);
    uint32_t a = ticks18(), b = ticks91();
    EXPECT_NEAR(static_cast<double>(b) / 5.0, static_cast<double>(a), 2.0);
}

TEST(Env, SetGetUnset) {
    env_set("QUORREL_KIT_TEST_VAR", "C:\\COMMAND.COM");
    EXPECT_EQ(env_get("QUORREL_KIT_TEST_VAR").value_or(""), "C:\\COMMAND.COM");
    env_unset("QUORREL_KIT_TEST_VAR");
    EXPECT_FALSE(env_get("QUORREL_KIT_TEST_VAR").has_value());
}

TEST(Events, NotifyFromAnotherThreadWakesTheWait) {
    std::thread t([] { event_notify(); });
    t.join();
    // The wake-up is pending, so this returns at once rather than after a minute.
    uint64_t t0 = monotonic_ms();
    event_wait(60000);
    EXPECT_LT(monotonic_ms() - t0, 30000u);
}

TEST(Events, NotifyDuringTheWaitWakesIt) {
    event_wait(0); // nothing pending from earlier tests
    std::thread t([] {
        sleep_ms(50);
        event_notify();
    });
    uint64_t t0 = monotonic_ms();
    event_wait(60000);
    EXPECT_LT(monotonic_ms() - t0, 30000u);
    t.join();
}

TEST(Events, WatchedDescriptorWakesTheWait) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    event_watch_fd(p[0]);
    ASSERT_EQ(write(p[1], "k", 1), 1);
    uint64_t t0 = monotonic_ms();
    event_wait(60000);
    EXPECT_LT(monotonic_ms() - t0, 30000u);
    event_unwatch_fd(p[0]);
    close(p[0]);
    close(p[1]);
}

TEST(Events, WaitsReportEachWatchedDescriptorAndForgetUnwatchedOnes) {
    // A descriptor closed while watched and opened anew under the same number (a
    // terminal given back and taken again) wakes the wait as the new file.
    int a[2], b[2];
    ASSERT_EQ(pipe(a), 0);
    event_watch_fd(a[0]);
    const int number = a[0];
    close(a[0]);
    close(a[1]);
    ASSERT_EQ(pipe(b), 0);
    ASSERT_EQ(b[0], number);
    event_watch_fd(b[0]);
    ASSERT_EQ(write(b[1], "k", 1), 1);
    event_wait(0);
    EXPECT_EQ(event_wait_revents(5000, b[0]) & POLLIN, POLLIN);
    EXPECT_TRUE(event_take_ready(b[0]));
    // Once unwatched, its input no longer ends a wait.
    event_unwatch_fd(b[0]);
    event_take_ready(b[0]);
    const uint64_t t0 = monotonic_ms();
    EXPECT_EQ(event_wait_revents(200, b[0]), 0);
    EXPECT_GE(monotonic_ms() - t0, 150u);
    EXPECT_FALSE(event_take_ready(b[0]));
    close(b[0]);
    close(b[1]);
}

TEST(Events, AForkedChildsWatchesLeaveTheParentsAsTheyAre) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    event_watch_fd(p[0]);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child's own watching: what it unwatches, and a wait of its own.
        event_unwatch_fd(p[0]);
        event_wait(0);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(write(p[1], "k", 1), 1);
    event_wait(0);
    EXPECT_EQ(event_wait_revents(5000, p[0]) & POLLIN, POLLIN) << "the child's unwatching reached the parent";
    event_unwatch_fd(p[0]);
    event_take_ready(p[0]);
    close(p[0]);
    close(p[1]);
}

} // namespace
