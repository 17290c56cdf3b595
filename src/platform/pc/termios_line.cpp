#include "platform/pc/termios_line.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/pc/io.h"

namespace {

// ---- UUCP lock files ----------------------------------------------------------

// The lock files this process made, kept in plain arrays so that a crash path can
// remove them with nothing but unlink().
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

void release_lock(const std::string& path) {
    if (path.empty()) return;
    std::lock_guard<std::mutex> guard(g_locks_mutex);
    for (LockEntry& e : g_locks.entries) {
        if (e.used && e.owner == getpid() && path == e.path) {
            unlink(e.path);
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

// The pid in a lock file (ten ASCII digits, right-aligned), 0 when unreadable or when
// the path holds anything but a plain file.
pid_t lock_holder(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return 0;
    }
    char buf[32] = {};
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return 0;
    long pid = std::strtol(buf, nullptr, 10);
    return pid > 0 ? static_cast<pid_t>(pid) : 0;
}

bool alive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

enum class Lock { taken, busy, none };

// Take the lock file: write it under a private name made afresh (never through
// anything planted there), then link it into place, so that nobody ever reads a
// half-written one. A file whose pid is gone is stale. A lock path that holds anything
// but a plain file (a link, a FIFO) is not ours to read or remove: the device then goes
// without a lock file, as without a lock directory.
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
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (link(temp.c_str(), path.c_str()) == 0) {
            result = Lock::taken;
            break;
        }
        if (errno != EEXIST) break;
        const LockSeen seen = lock_seen(path);
        if (seen == LockSeen::missing) continue; // gone in between
        if (seen == LockSeen::other) break;
        pid_t pid = lock_holder(path);
        bool ours_now = pid == getpid() && registered(path);
        if (pid > 0 && (ours_now || (pid != getpid() && alive(pid)))) {
            holder = pid;
            result = Lock::busy;
            break;
        }
        unlink(path.c_str()); // stale: its program is gone
    }
    unlink(temp.c_str());
    if (result == Lock::taken) register_lock(path);
    return result;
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
    return dir + "/LCK.." + basename_of(device);
}

std::unique_ptr<SerialLine> open_serial_device(const std::string& path, std::string& reason) {
    reason.clear();
    std::string lock = serial_lock_path(path);
    if (!lock.empty()) {
        pid_t holder = 0;
        switch (take_lock(lock, holder)) {
        case Lock::busy:
            reason = path + " is busy (locked by pid " + std::to_string(holder) + ")";
            return nullptr;
        case Lock::none: lock.clear(); break;
        case Lock::taken: break;
        }
    }
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    auto fail = [&](const std::string& why) -> std::unique_ptr<SerialLine> {
        if (fd >= 0) ::close(fd);
        release_lock(lock);
        reason = why;
        return nullptr;
    };
    if (fd < 0) {
        int err = errno;
        if (err == EBUSY) return fail(path + " is busy (in use by another program)");
        return fail(path + ": " + std::strerror(err));
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return fail(path + " is busy (in use by another program)");
    termios saved{};
    if (tcgetattr(fd, &saved) != 0) return fail(path + ": not a serial device");
    ioctl(fd, TIOCEXCL);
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
            unlink(e.path);
            e.used = false;
        }
    }
}
