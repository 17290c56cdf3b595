#include "platform/pc/termios_line.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "platform/pc/io.h"

namespace {

// ---- UUCP lock files ----------------------------------------------------------

// The lock files this process made, kept in plain arrays so that a crash path can
// remove them with nothing but open(), read(), close() and unlink().
struct LockEntry {
    char path[512];
    pid_t owner;
    bool used;
};
constexpr int MAX_LOCKS = 8;
struct LockRegistry {
    LockEntry entries[MAX_LOCKS];
    bool exit_hook;
};
LockRegistry g_locks{};
std::mutex g_locks_mutex;
LockHook g_lock_hook = nullptr;
// How long a lock file may stay blank before it counts as stale: its program may be
// between making it and writing its pid.
constexpr time_t LOCK_BLANK_GRACE_S = 3;

void lock_step(LockStep step, const std::string& path) {
    if (g_lock_hook) g_lock_hook(step, path);
}

bool registered(const std::string& path) {
    std::lock_guard<std::mutex> guard(g_locks_mutex);
    for (const LockEntry& e : g_locks.entries)
        if (e.used && e.owner == getpid() && path == e.path) return true;
    return false;
}

void register_lock(const std::string& path) {
    std::lock_guard<std::mutex> guard(g_locks_mutex);
    if (!g_locks.exit_hook) {
        std::atexit(pc_remove_locks);
        g_locks.exit_hook = true;
    }
    for (LockEntry& e : g_locks.entries) {
        if (e.used) continue;
        std::snprintf(e.path, sizeof e.path, "%s", path.c_str());
        e.owner = getpid();
        e.used = true;
        return;
    }
}

// What a lock file says, read through an open descriptor: its pid (0 when it names
// none), whether it holds nothing yet (no byte, or blanks only: its program may be
// writing it), its identity and when it was last written.
struct LockContent {
    pid_t pid = 0;
    bool blank = false;
    dev_t dev = 0;
    ino_t ino = 0;
    time_t mtime = 0;
};

// Read the lock file at a path without following a link; false when there is no plain
// file there. Only calls a crash path may make.
bool read_lock(const char* path, LockContent& out) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    char buf[32];
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    out = LockContent{};
    out.dev = st.st_dev;
    out.ino = st.st_ino;
    out.mtime = st.st_mtime;
    if (n < 0) n = 0;
    int i = 0;
    while (i < n && buf[i] == ' ') ++i;
    out.blank = i == n;
    long pid = 0;
    for (; i < n && buf[i] >= '0' && buf[i] <= '9' && pid < 1000000000L; ++i) pid = pid * 10 + (buf[i] - '0');
    out.pid = static_cast<pid_t>(pid);
    return true;
}

// Remove a lock file only while it still names this process: another program that
// took it over (or an administrator's hand) is left its own.
void remove_if_ours(const char* path, pid_t me) {
    LockContent c;
    if (read_lock(path, c) && c.pid == me) ::unlink(path);
}

void release_lock(const std::string& path) {
    if (path.empty()) return;
    std::lock_guard<std::mutex> guard(g_locks_mutex);
    for (LockEntry& e : g_locks.entries) {
        if (e.used && e.owner == getpid() && path == e.path) {
            remove_if_ours(e.path, e.owner);
            e.used = false;
        }
    }
}

// What is at a lock's path, looked at without following a link.
enum class LockSeen { file, missing, other };
LockSeen lock_seen(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? LockSeen::missing : LockSeen::other;
    return S_ISREG(st.st_mode) ? LockSeen::file : LockSeen::other;
}

bool alive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// Whether a lock that names no pid yet is still being written: its program has until
// LOCK_BLANK_GRACE_S after it made the file.
bool blank_lock_fresh(const LockContent& c) {
    const time_t now = ::time(nullptr);
    return c.mtime + LOCK_BLANK_GRACE_S > now && c.mtime <= now + 1;
}

// Take a stale lock out of the way: move it to a private name first and look at what
// was moved. Had another program put its own lock there since it was judged stale,
// that one goes back in place; so a lock is only ever removed by the one that judged
// exactly that file stale, and of two programs taking a stale lock over, only one
// link() that makes the new one succeeds.
void clear_stale(const std::string& path, const LockContent& judged) {
    std::string grave = path + ".stale" + std::to_string(getpid());
    lock_step(LockStep::before_takeover, path);
    if (::rename(path.c_str(), grave.c_str()) != 0) return;
    LockContent moved;
    const bool same = read_lock(grave.c_str(), moved) && moved.dev == judged.dev && moved.ino == judged.ino &&
                      moved.pid == judged.pid;
    if (!same) {
        // Back in place; should a third program's lock be there by now, that one stays.
        const int put_back = ::link(grave.c_str(), path.c_str());
        static_cast<void>(put_back);
    }
    ::unlink(grave.c_str());
}

enum class Lock { taken, busy, none };

// Take the lock file: write it under a private name made afresh (never through
// anything planted there), then link it into place, so that nobody ever reads a
// half-written one. A file whose pid is gone is stale, and so is one that stays blank
// past a moment's grace. A lock path that holds anything but a plain file (a link, a
// FIFO) is not ours to read or remove: the device then goes without a lock file, as
// without a lock directory.
Lock take_lock(const std::string& path, pid_t& holder) {
    std::string temp = path + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return Lock::none;
    ::fchmod(fd, 0644); // others read who holds the device
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
    bool written = ::write(fd, text, 11) == 11;
    ::close(fd);
    if (!written) {
        unlink(temp.c_str());
        return Lock::none;
    }
    Lock result = Lock::none;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (link(temp.c_str(), path.c_str()) == 0) {
            result = Lock::taken;
            break;
        }
        if (errno != EEXIST) break;
        const LockSeen seen = lock_seen(path);
        if (seen == LockSeen::missing) continue; // gone in between
        if (seen == LockSeen::other) break;
        LockContent c;
        if (!read_lock(path.c_str(), c)) continue;
        if (c.pid == 0 && c.blank && blank_lock_fresh(c)) {
            holder = 0;
            result = Lock::busy;
            break;
        }
        bool ours_now = c.pid == getpid() && registered(path);
        if (c.pid > 0 && (ours_now || (c.pid != getpid() && alive(c.pid)))) {
            holder = c.pid;
            result = Lock::busy;
            break;
        }
        clear_stale(path, c); // its program is gone
    }
    unlink(temp.c_str());
    if (result == Lock::taken) register_lock(path);
    return result;
}

// ---- whose terminal ------------------------------------------------------------

// A process whose controlling terminal is the device rdev, or 0 when none is seen.
// The kernel tells each process's controlling terminal in field 7 of /proc/PID/stat
// (tty_nr, the device number in the kernel's encoding: minor bits 0-7 and 20-31, major
// bits 8-19). This is looked at without opening the device, which matters: an open
// could itself make it a controlling terminal, and would wake a program that waits on
// it. TIOCGSID and TIOCGPGRP would not do: on a terminal's slave side they answer only
// for the caller's own controlling terminal. What this cannot see: processes hidden by
// a /proc mounted with hidepid, or outside this pid namespace; and a process that
// holds the device open and makes it its controlling terminal after the look. The
// second look, after TIOCEXCL, narrows that to programs that opened it before us.
pid_t controlling_terminal_of(dev_t rdev) {
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    pid_t found = 0;
    while (dirent* e = ::readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        char path[300];
        std::snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
        int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char buf[512];
        ssize_t n = ::read(fd, buf, sizeof buf - 1);
        ::close(fd);
        if (n <= 0) continue;
        buf[n] = '\0';
        const char* after = std::strrchr(buf, ')'); // the command name may hold anything
        if (!after) continue;
        char state = 0;
        long ppid = 0, pgrp = 0, session = 0;
        unsigned long tty = 0;
        if (std::sscanf(after + 1, " %c %ld %ld %ld %lu", &state, &ppid, &pgrp, &session, &tty) != 5) continue;
        if (tty == 0) continue;
        const unsigned int major_nr = static_cast<unsigned>((tty >> 8) & 0xFFF);
        const unsigned int minor_nr = static_cast<unsigned>((tty & 0xFF) | ((tty >> 12) & 0xFFF00));
        if (major_nr != major(rdev) || minor_nr != minor(rdev)) continue;
        found = static_cast<pid_t>(std::strtol(e->d_name, nullptr, 10));
        break;
    }
    ::closedir(proc);
    return found;
}

// ---- termios -------------------------------------------------------------------

struct BaudConstant {
    long bps;
    speed_t constant;
};
constexpr BaudConstant BAUD_CONSTANTS[] = {
    {50, B50},       {75, B75},       {110, B110},     {134, B134},     {150, B150},
    {200, B200},     {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400},
};

bool baud_constant(long bps, speed_t& out) {
    for (const BaudConstant& b : BAUD_CONSTANTS) {
        if (b.bps == bps) {
            out = b.constant;
            return true;
        }
    }
    return false;
}

constexpr tcflag_t CHAR_SIZES[4] = {CS5, CS6, CS7, CS8};

struct ParityFlags {
    char letter;
    tcflag_t flags;
};
constexpr ParityFlags PARITY_FLAGS[] = {
    {'N', 0},
    {'O', PARENB | PARODD},
    {'E', PARENB},
    {'M', PARENB | PARODD | CMSPAR},
    {'S', PARENB | CMSPAR},
};

void make_raw(termios& t) {
    cfmakeraw(&t);
    t.c_iflag &= ~(IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    t.c_iflag |= INPCK | PARMRK; // errors and breaks come as 0xFF 0x00 x, a 0xFF as 0xFF 0xFF
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    t.c_cflag |= CS8 | CLOCAL | CREAD | CRTSCTS;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
}

bool no_modem_lines(int err) { return err == ENOTTY || err == EINVAL; }

// The errors of a device that has gone away (hung up, unplugged).
bool device_gone(int err) { return err == EIO || err == ENXIO || err == ENODEV; }

uint64_t now_ms() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

class TermiosLine final : public SerialLine {
public:
    TermiosLine(int fd, std::string path, const termios& saved, std::string lock)
        : fd_(fd), path_(std::move(path)), saved_(saved), lock_path_(std::move(lock)) {
        int status = 0;
        if (ioctl(fd_, TIOCMGET, &status) != 0 && no_modem_lines(errno)) has_modem_ = false;
    }

    ~TermiosLine() override {
        // Give what is still buffered a bounded while to go out.
        uint64_t until = now_ms() + 1000;
        while (!flush() && !lost_ && now_ms() < until) {
            pollfd p{fd_, POLLOUT, 0};
            poll(&p, 1, 50);
        }
        if (has_modem_ && !lost_) {
            // A real device: let the kernel send what it holds before the old
            // settings (perhaps another speed) come back.
            until = now_ms() + 2000;
            int queued = 0;
            while (ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 && now_ms() < until) usleep(10000);
        }
        tcsetattr(fd_, TCSANOW, &saved_);
        ioctl(fd_, TIOCNXCL);
        flock(fd_, LOCK_UN);
        ::close(fd_);
        release_lock(lock_path_);
    }

    int poll_fd() const override { return lost_ ? -1 : fd_; }
    // A lost line has nothing to be looked at for.
    int poll_interval_ms() const override { return lost_ ? 1000 : 10; }

    int read(RxChar* out, int max) override {
        int n = 0;
        while (n < max) {
            if (in_pos_ == in_len_ && !refill()) break;
            RxChar c;
            if (mark_read(marks_, in_[in_pos_++], c)) out[n++] = c;
        }
        return n;
    }

    // Runs without 0xFF, which starts every mark the kernel puts before a character
    // with an error (and doubles a received 0xFF), are copied as they are.
    int read_clean(uint8_t* out, int max) override {
        int n = 0;
        while (n < max && marks_.state == 0) {
            if (in_pos_ == in_len_ && !refill()) break;
            const uint8_t* from = in_ + in_pos_;
            const size_t avail = static_cast<size_t>(std::min(in_len_ - in_pos_, max - n));
            const void* mark = std::memchr(from, 0xFF, avail);
            const size_t k = mark ? static_cast<size_t>(static_cast<const uint8_t*>(mark) - from) : avail;
            std::memcpy(out + n, from, k);
            n += static_cast<int>(k);
            in_pos_ += static_cast<int>(k);
            if (mark) break; // read() takes the mark
        }
        return n;
    }

    void rearm_read() override { drained_ = false; }

    // The input buffer, empty, filled again from the device; false when nothing came.
    // A read that did not fill the buffer took all the system held: the next one waits
    // until poll (or a pause) says more may have come.
    bool refill() {
        in_pos_ = in_len_ = 0;
        if (lost_ || drained_) return false;
        ssize_t r = ::read(fd_, in_, sizeof in_);
        if (r > 0) {
            in_len_ = static_cast<int>(r);
            drained_ = r < static_cast<ssize_t>(sizeof in_);
            return true;
        }
        if (r < 0 && device_gone(errno)) lost_ = true;
        drained_ = r == 0 || errno == EAGAIN; // raw reads give 0 or EAGAIN when empty
        return false;
    }

    bool write(uint8_t byte) override {
        if (lost_) return true; // nobody there: the byte is gone with the device
        if (out_len_ == static_cast<int>(sizeof out_)) {
            flush();
            if (out_len_ == static_cast<int>(sizeof out_)) return false;
        }
        out_[out_len_++] = byte;
        return true;
    }

    bool flush() override {
        if (lost_) out_len_ = 0;
        while (out_len_ > 0) {
            ssize_t r = ::write(fd_, out_, static_cast<size_t>(out_len_));
            if (r > 0) {
                std::memmove(out_, out_ + r, static_cast<size_t>(out_len_ - r));
                out_len_ -= static_cast<int>(r);
                continue;
            }
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && device_gone(errno)) {
                lost_ = true;
                out_len_ = 0;
            }
            break;
        }
        return out_len_ == 0;
    }

    bool wants_writable() const override { return out_len_ > 0 && !lost_; }

    uint8_t modem_lines() override {
        constexpr uint8_t always = modem::CTS | modem::DSR | modem::DCD;
        if (lost_) return 0; // no device, no lines
        if (!has_modem_) return always;
        int status = 0;
        if (ioctl(fd_, TIOCMGET, &status) != 0) {
            int err = errno;
            if (no_modem_lines(err)) has_modem_ = false;
            if (device_gone(err)) lost_ = true;
            if (lost_) return 0;
            return has_modem_ ? last_lines_ : always;
        }
        uint8_t v = 0;
        if (status & TIOCM_CTS) v |= modem::CTS;
        if (status & TIOCM_DSR) v |= modem::DSR;
        if (status & TIOCM_RNG) v |= modem::RI;
        if (status & TIOCM_CAR) v |= modem::DCD;
        last_lines_ = v;
        return v;
    }

    int modem_poll_ms() const override { return has_modem_ ? 50 : 0; }

    void set_control(bool dtr, bool rts) override {
        if (!has_modem_ || lost_) return;
        int bit = TIOCM_DTR;
        if (ioctl(fd_, dtr ? TIOCMBIS : TIOCMBIC, &bit) != 0 && no_modem_lines(errno)) {
            has_modem_ = false;
            return;
        }
        bit = TIOCM_RTS;
        ioctl(fd_, rts ? TIOCMBIS : TIOCMBIC, &bit);
    }

    void set_format(long bps, int data_bits, char parity, int stop_bits) override {
        if (lost_) return;
        termios t{};
        if (tcgetattr(fd_, &t) != 0) return;
        t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
        if (data_bits >= 5 && data_bits <= 8) t.c_cflag |= CHAR_SIZES[data_bits - 5];
        else t.c_cflag |= CS8;
        for (const ParityFlags& p : PARITY_FLAGS)
            if (p.letter == parity) t.c_cflag |= p.flags;
        if (stop_bits == 2) t.c_cflag |= CSTOPB;
        speed_t constant;
        bool standard = baud_constant(bps, constant);
        if (standard) {
            cfsetispeed(&t, constant);
            cfsetospeed(&t, constant);
        }
        tcsetattr(fd_, TCSANOW, &t);
        if (!standard && bps > 0) set_custom_speed(fd_, bps);
        marks_.parity = parity;
    }

    void set_break(bool on) override {
        if (!lost_) ioctl(fd_, on ? TIOCSBRK : TIOCCBRK);
    }

    std::string name() const override { return path_; }

    void poll_trouble(short revents) override {
        if (revents & (POLLHUP | POLLERR | POLLNVAL)) lost_ = true;
    }

    bool lost() const override { return lost_; }

private:
    int fd_;
    std::string path_;
    termios saved_;
    std::string lock_path_;
    bool has_modem_ = true;
    // The device went away; read by the main loop while the interrupt thread sets it.
    std::atomic<bool> lost_{false};
    uint8_t last_lines_ = 0;
    uint8_t in_[4096];
    int in_pos_ = 0, in_len_ = 0;
    bool drained_ = false; // the last read took everything the system held
    MarkReader marks_;
    uint8_t out_[512];
    int out_len_ = 0;
};

std::string basename_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name a device's lock goes by, from the device's own path (links resolved): its
// base name for a device directly in /dev ("ttyS0", "ttyUSB0"), as the UUCP lock
// convention has it; for one in a folder of /dev its path below /dev with '_' for '/'
// ("pts_7", "serial_by-id_usb-..."), since the base name alone ("7") would stand for
// /dev/pts/7 and any other 7 at once.
std::string lock_name_of(const std::string& real) {
    std::string name = real.rfind("/dev/", 0) == 0 ? real.substr(5) : basename_of(real);
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

// The device a path names, links followed; empty (with errno set) when there is none.
std::string resolved_path(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string out = real;
    std::free(real);
    return out;
}

std::string someone_s_terminal(const std::string& path, pid_t user) {
    return path + " is the terminal of another program (pid " + std::to_string(user) +
           "), not the KAM's line";
}

} // namespace

bool mark_read(MarkReader& m, uint8_t b, RxChar& out) {
    switch (m.state) {
    case 0:
        if (b == 0xFF) {
            m.state = 1;
            return false;
        }
        out = {b, 0};
        return true;
    case 1:
        if (b == 0x00) {
            m.state = 2;
            return false;
        }
        m.state = 0;
        out = {b, 0}; // 0xFF 0xFF
        return true;
    default:
        m.state = 0;
        if (b == 0x00) {
            out = {0x00, lsr_err::BREAK};
        } else {
            out = {b, m.parity != 'N' ? lsr_err::PARITY : lsr_err::FRAMING};
        }
        return true;
    }
}

std::string serial_lock_dir() {
    const char* env = std::getenv("QUORREL_LOCK_DIR");
    if (env && *env) return access(env, W_OK) == 0 ? std::string(env) : std::string();
    for (const char* dir : {"/var/lock", "/run/lock"})
        if (access(dir, W_OK) == 0) return dir;
    return {};
}

std::string serial_lock_path(const std::string& device) {
    std::string dir = serial_lock_dir();
    if (dir.empty()) return {};
    std::string real = resolved_path(device);
    return dir + "/LCK.." + lock_name_of(real.empty() ? device : real);
}

std::unique_ptr<SerialLine> open_serial_device(const std::string& path, std::string& reason, bool* in_use) {
    reason.clear();
    if (in_use) *in_use = false;
    auto refuse = [&](const std::string& why) -> std::unique_ptr<SerialLine> {
        reason = why;
        if (in_use) *in_use = true;
        return nullptr;
    };
    // The device itself is opened and locked, not the link to it, so that every way to
    // it meets the same lock.
    const std::string real = resolved_path(path);
    if (real.empty()) {
        int err = errno;
        reason = path + ": " + std::strerror(err);
        return nullptr;
    }
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0) {
        int err = errno;
        reason = path + ": " + std::strerror(err);
        return nullptr;
    }
    // A terminal some session runs on is a person's (a pseudo-terminal number given
    // to a new shell after the KAM's side of an old one went away): never taken.
    if (S_ISCHR(st.st_mode))
        if (pid_t user = controlling_terminal_of(st.st_rdev)) return refuse(someone_s_terminal(path, user));
    std::string dir = serial_lock_dir();
    std::string lock = dir.empty() ? std::string() : dir + "/LCK.." + lock_name_of(real);
    if (!lock.empty()) {
        pid_t holder = 0;
        switch (take_lock(lock, holder)) {
        case Lock::busy:
            if (holder == 0) return refuse(path + " is busy (its lock file is being written)");
            return refuse(path + " is busy (locked by pid " + std::to_string(holder) + ")");
        case Lock::none: lock.clear(); break;
        case Lock::taken: break;
        }
    }
    int fd = ::open(real.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    bool made_exclusive = false;
    auto fail = [&](const std::string& why) -> std::unique_ptr<SerialLine> {
        if (made_exclusive) ioctl(fd, TIOCNXCL);
        if (fd >= 0) ::close(fd);
        release_lock(lock);
        reason = why;
        return nullptr;
    };
    if (fd < 0) {
        int err = errno;
        if (err == EBUSY) {
            if (in_use) *in_use = true;
            return fail(path + " is busy (in use by another program)");
        }
        return fail(path + ": " + std::strerror(err));
    }
    // Nobody else opens it from here on (but root), so the look at its sessions
    // below sees every one there will be.
    int exclusive = 0;
    if (ioctl(fd, TIOCGEXCL, &exclusive) == 0 && !exclusive) made_exclusive = ioctl(fd, TIOCEXCL) == 0;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        if (in_use) *in_use = true;
        return fail(path + " is busy (in use by another program)");
    }
    termios saved{};
    if (tcgetattr(fd, &saved) != 0) return fail(path + ": not a serial device");
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && S_ISCHR(opened.st_mode)) {
        if (pid_t user = controlling_terminal_of(opened.st_rdev)) {
            if (in_use) *in_use = true;
            return fail(someone_s_terminal(path, user));
        }
    }
    termios raw = saved;
    make_raw(raw);
    if (tcsetattr(fd, TCSANOW, &raw) != 0) {
        int err = errno;
        return fail(path + ": " + std::strerror(err));
    }
    return std::make_unique<TermiosLine>(fd, path, saved, lock);
}

void pc_remove_locks() {
    pid_t me = getpid();
    for (LockEntry& e : g_locks.entries) {
        if (e.used && e.owner == me) {
            remove_if_ours(e.path, me);
            e.used = false;
        }
    }
}

void serial_set_lock_hook(LockHook hook) { g_lock_hook = hook; }
