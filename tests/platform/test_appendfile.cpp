// Files that collect records: appending in DOS text form, records kept whole when a
// write fails part way, and failures kept for the caller to tell.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos/appendfile.h"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Run body in a child process under a file-size limit of `limit` bytes (where the limit
// cannot touch other tests); the child's exit status, 0 when the body returned 0.
template <class Body>
int in_child_with_size_limit(rlim_t limit, Body body) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(2);
        _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class AppendFileTest : public ::testing::Test {
protected:
    std::string path;
    void SetUp() override {
        char name[] = "/tmp/quorrel_af_XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path = name;
    }
    void TearDown() override { std::remove(path.c_str()); }
};

TEST_F(AppendFileTest, AppendsWithDosLineEnds) {
    {
        std::ofstream(path, std::ios::binary) << "old\r\n";
    }
    AppendFile f;
    ASSERT_TRUE(af_open(f, path));
    af_write(f, "one\n");
    af_write(f, "two\nthree");
    EXPECT_EQ(read_file(path), "old\r\n"); // held until flushed
    EXPECT_TRUE(af_flush(f));
    EXPECT_EQ(read_file(path), "old\r\none\r\ntwo\r\nthree");
    EXPECT_TRUE(af_close(f));
    EXPECT_FALSE(af_is_open(f));
}

TEST_F(AppendFileTest, FullBufferIsWrittenWithoutBeingAsked) {
    AppendFile f;
    ASSERT_TRUE(af_open(f, path));
    const std::string record(100, 'r');
    size_t written = 0;
    while (written < APPEND_BUFFER_BYTES) {
        af_write(f, record);
        written += record.size();
    }
    EXPECT_EQ(read_file(path).size(), written);
    af_close(f);
}

TEST_F(AppendFileTest, OpenFailures) {
    AppendFile f;
    EXPECT_FALSE(af_open(f, "/tmp"));
    EXPECT_TRUE(af_failed(f));
    EXPECT_FALSE(af_open(f, ""));
    EXPECT_FALSE(af_open(f, "/nonexistent/x"));
    EXPECT_FALSE(af_is_open(f));
}

// A FIFO that nobody reads is refused at once instead of holding the program.
TEST_F(AppendFileTest, FifoWithoutReaderIsRefusedAtOnce) {
    std::remove(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    alarm(5); // a wait in the open ends the test program
    AppendFile f;
    EXPECT_FALSE(af_open(f, path));
    alarm(0);
    EXPECT_TRUE(af_failed(f));
    EXPECT_FALSE(af_is_open(f));
}

TEST_F(AppendFileTest, FailedWriteIsKept) {
    AppendFile f;
    ASSERT_TRUE(af_open(f, "/dev/full"));
    af_write(f, "text\n");
    EXPECT_FALSE(af_flush(f));
    EXPECT_TRUE(af_failed(f));
    EXPECT_EQ(af_error_text(f), "No space left on device");
    EXPECT_FALSE(af_close(f));
}

// A file-size limit lets the kernel take only part of a batch: the file is cut back to
// its last whole record. Run in a child, where the limit cannot touch other tests.
TEST_F(AppendFileTest, PartWrittenBatchIsTakenBack) {
    const int status = in_child_with_size_limit(100, [&] {
        AppendFile f;
        if (!af_open(f, path)) return 3;
        af_write(f, std::string(59, 'a') + "\n"); // 61 bytes on disk
        if (!af_flush(f)) return 4;
        af_write(f, std::string(59, 'b') + "\n"); // would end at 122
        if (af_flush(f)) return 5;
        if (!af_failed(f)) return 6;
        af_write(f, "c\n"); // a failed file keeps its failure
        af_close(f);
        return 0;
    });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(read_file(path), std::string(59, 'a') + "\r\n");
}

// Two handles on one file, as when a window's log and a scrollback save, or two
// windows' logs, share it: a failed write of one cuts back only what that write put
// there, never what the other wrote since the first opened the file.
TEST_F(AppendFileTest, FailedWriteKeepsWhatAnotherHandleWrote) {
    const int status = in_child_with_size_limit(200, [&] {
        AppendFile a, b;
        if (!af_open(a, path) || !af_open(b, path)) return 3;
        af_write(a, std::string(59, 'a') + "\n");
        if (!af_flush(a)) return 4;
        af_write(b, std::string(59, 'b') + "\n");
        if (!af_flush(b)) return 5;
        af_write(a, std::string(99, 'c') + "\n"); // would end at 223
        if (af_flush(a)) return 6;
        af_write(b, std::string(9, 'd') + "\n"); // still room for this one
        if (!af_close(b)) return 7;
        af_close(a);
        return 0;
    });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(read_file(path), std::string(59, 'a') + "\r\n" + std::string(59, 'b') + "\r\n" +
                                   std::string(9, 'd') + "\r\n");
}

// A failed write to a file that af_open made leaves no empty file behind; a file that
// was there before, or that took a record before the failure, stays.
TEST_F(AppendFileTest, NewFileThatGotNothingIsRemoved) {
    struct Case {
        const char* name;
        bool existed;
        bool first_record_fits;
        bool left;
    };
    const Case cases[] = {
        {"new, nothing written", false, false, false},
        {"there before, nothing written", true, false, true},
        {"new, a record written first", false, true, true},
    };
    for (const Case& c : cases) {
        std::remove(path.c_str());
        if (c.existed) std::ofstream(path, std::ios::binary).close();
        const int status = in_child_with_size_limit(50, [&] {
            AppendFile f;
            if (!af_open(f, path)) return 3;
            if (c.first_record_fits) {
                af_write(f, "fits\n");
                if (!af_flush(f)) return 4;
            }
            af_write(f, std::string(99, 'x') + "\n");
            if (af_close(f)) return 5;
            return 0;
        });
        ASSERT_EQ(status, 0) << c.name;
        struct stat st;
        EXPECT_EQ(::stat(path.c_str(), &st) == 0, c.left) << c.name;
        if (c.left) {
            EXPECT_EQ(read_file(path), c.first_record_fits ? "fits\r\n" : "") << c.name;
        }
    }
}

} // namespace
