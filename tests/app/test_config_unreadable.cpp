// A quorrel.cfg that is there but cannot be read (no permission, a directory, a FIFO, a
// device) is told as such and never replaced by the sample; reading never waits and
// stops after 1 MB; the sample never overwrites a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "app/config.h"
#include "test_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string DEFAULTS_AND_PROMPT =
    "Using default values:  COM1, 9600 bps\n\npress any key to continue......";

// What a reading of the configuration file gave, in a child process of its own that the
// alarm ends should the reading wait.
struct Reading {
    bool finished = false; // the child ended by itself
    bool key_wait = false;
    bool defaults = false; // every setting and colour at its default afterwards
    std::string out;
};

// Read path in a child, optionally as the unprivileged user nobody.
Reading read_in_child(const std::string& path, bool as_nobody) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(10);
        if (as_nobody && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(9);
        reset_config();
        std::string out;
        bool wait = apply_config_file(path, out);
        bool defaults = g_config == Config{} && g_colors == ColorScheme{};
        out = std::string(1, wait ? 'W' : '-') + (defaults ? 'D' : '-') + out;
        size_t done = 0;
        while (done < out.size()) {
            ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Reading r;
    r.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (got.size() >= 2) {
        r.key_wait = got[0] == 'W';
        r.defaults = got[1] == 'D';
        r.out = got.substr(2);
    }
    return r;
}

class ConfigUnreadable : public ::testing::Test {
protected:
    void SetUp() override {
        reset_config();
        dir = testdir::make("quorrel-config-unreadable");
        ASSERT_FALSE(dir.empty());
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        cfg = (dir / "quorrel.cfg").string();
    }
    void TearDown() override {
        if (master >= 0) ::close(master);
        testdir::remove(dir);
        reset_config();
    }
    static void write_file(const std::string& path, const std::string& bytes) {
        std::ofstream f(path, std::ios::binary);
        f << bytes;
    }
    static std::string read_file(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    std::string unreadable_text(const std::string& reason) const {
        return "WARNING:  file " + cfg + " cannot be read: " + reason + "\n" + DEFAULTS_AND_PROMPT;
    }
    fs::path dir;
    std::string cfg;
    int master = -1;
};

const std::string SETTINGS = "PORTSPEED 4800\r\nCOMMPORT 2\r\n";

// A file of settings that the user may not read: told with the system's reason, left as
// it is, defaults in force. Root reads every file, so then the reading drops to nobody.
TEST_F(ConfigUnreadable, NoPermission) {
    write_file(cfg, SETTINGS);
    fs::permissions(cfg, fs::perms::owner_write);
    const Reading r = read_in_child(cfg, ::geteuid() == 0);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.out, unreadable_text("Permission denied"));
    EXPECT_TRUE(r.key_wait);
    EXPECT_TRUE(r.defaults);
    fs::permissions(cfg, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_file(cfg), SETTINGS);
    EXPECT_EQ(fs::status(cfg).type(), fs::file_type::regular);
}

// Things that are there under the name but are no file to read; none is ever replaced.
struct ThingCase {
    const char* name;
    std::function<void(const std::string& path, int& master)> make;
    const char* reason;
    fs::file_type type; // what is there afterwards
};

void PrintTo(const ThingCase& c, std::ostream* os) { *os << c.name; }

const ThingCase THING_CASES[] = {
    {"Directory", [](const std::string& p, int&) { fs::create_directory(p); }, "Is a directory",
     fs::file_type::directory},
    {"FifoWithoutWriter", [](const std::string& p, int&) { ::mkfifo(p.c_str(), 0644); },
     "it is a FIFO, not a file", fs::file_type::fifo},
    // A terminal that has nothing to read: the read would wait, so the system refuses it.
    {"TerminalDevice",
     [](const std::string& p, int& master) {
         master = ::posix_openpt(O_RDWR | O_NOCTTY);
         ASSERT_GE(master, 0);
         ASSERT_EQ(::grantpt(master), 0);
         ASSERT_EQ(::unlockpt(master), 0);
         fs::create_symlink(::ptsname(master), p);
     },
     "Resource temporarily unavailable", fs::file_type::character},
    {"LinkIntoAFile", [](const std::string& p, int&) { fs::create_symlink("/etc/passwd/x", p); },
     "Not a directory", fs::file_type::not_found},
};

class Things : public ConfigUnreadable, public ::testing::WithParamInterface<ThingCase> {};

TEST_P(Things, ToldAndLeftAlone) {
    const ThingCase& c = GetParam();
    c.make(cfg, master);
    if (HasFatalFailure()) return;
    const Reading r = read_in_child(cfg, false);
    ASSERT_TRUE(r.finished) << "the reading waited";
    EXPECT_EQ(r.out, unreadable_text(c.reason));
    EXPECT_TRUE(r.key_wait);
    EXPECT_TRUE(r.defaults);
    EXPECT_EQ(fs::status(cfg).type(), c.type);
    if (c.type == fs::file_type::directory) {
        EXPECT_TRUE(fs::is_empty(cfg));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Things, ::testing::ValuesIn(THING_CASES),
                         [](const ::testing::TestParamInfo<ThingCase>& info) {
                             return std::string(info.param.name);
                         });

// A name that reads on without end stops after 1 MB with a message; what came before
// the limit is applied.
TEST_F(ConfigUnreadable, EndlessReadingStopsAfterOneMegabyte) {
    fs::create_symlink("/dev/zero", cfg);
    const Reading r = read_in_child(cfg, false);
    ASSERT_TRUE(r.finished) << "the reading did not stop";
    EXPECT_EQ(r.out, "WARNING:  file " + cfg +
                         " is longer than 1 MB; the rest is ignored.\n"
                         "press any key to continue......");
    EXPECT_TRUE(r.key_wait);
    EXPECT_TRUE(r.defaults);
}

TEST_F(ConfigUnreadable, LongFileIsReadUpToTheLimit) {
    {
        std::ofstream f(cfg, std::ios::binary);
        f << "PORTSPEED 4800\r\n";
        f << std::string((1 << 20) - 16 - 12, '\n') << "COMMPORT 2\r\n";   // ends at 1 MB
        f << "COMMPORT 3\r\n";                                            // beyond it
    }
    std::string out;
    int errors = read_config_text(cfg, out);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(out, "WARNING:  file " + cfg + " is longer than 1 MB; the rest is ignored.\n");
    EXPECT_EQ(g_config.portspeed, 4800);
    EXPECT_EQ(g_config.commport, 2);
}

// The sample is written only as a new file: never over a file that is there, nor
// through a link to one that is not.
TEST_F(ConfigUnreadable, SampleNeverReplacesAFile) {
    write_file(cfg, SETTINGS);
    EXPECT_FALSE(write_sample_config(cfg));
    EXPECT_EQ(read_file(cfg), SETTINGS);

    const std::string link = (dir / "link.cfg").string();
    const std::string target = (dir / "elsewhere").string();
    fs::create_symlink(target, link);
    std::string out;
    EXPECT_TRUE(apply_config_file(link, out));
    EXPECT_EQ(out, "WARNING:  file " + link + " not found!\n"
                   "Using default values:  COM1, 9600 bps\n"
                   "Creating config file for you as an example......\n\n"
                   "WARNING:  could not create config file!\n\n"
                   "press any key to continue......");
    EXPECT_FALSE(fs::exists(target));
}

} // namespace
