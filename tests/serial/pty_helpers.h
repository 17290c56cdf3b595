// Pseudo-terminals for the integration tests: the test holds the master side and
// plays the KAM on it; the program opens the slave side as its serial device.
#pragma once
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace serialtest {

struct Pty {
    int master = -1;
    std::string slave;

    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0) return;
        if (grantpt(master) != 0 || unlockpt(master) != 0) {
            close_master();
            return;
        }
        char name[128];
        if (ptsname_r(master, name, sizeof name) != 0) {
            close_master();
            return;
        }
        slave = name;
    }
    ~Pty() { close_master(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool ok() const { return master >= 0; }
    void close_master() {
        if (master >= 0) ::close(master);
        master = -1;
    }

    // Everything written, waiting while the pty's buffer is full.
    bool write_all(const std::string& bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t r = ::write(master, bytes.data() + done, bytes.size() - done);
            if (r > 0) {
                done += static_cast<size_t>(r);
            } else if (r < 0 && errno != EINTR && errno != EAGAIN) {
                return false;
            } else {
                pollfd p{master, POLLOUT, 0};
                poll(&p, 1, 100);
            }
        }
        return true;
    }

    // Read until n bytes came or timeout_ms passed.
    std::string read_n(size_t n, int timeout_ms = 5000) const {
        std::string got;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        char buf[4096];
        while (got.size() < n && std::chrono::steady_clock::now() < until) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            ssize_t r = ::read(master, buf, sizeof buf);
            if (r > 0) got.append(buf, static_cast<size_t>(r));
            else if (r < 0 && errno != EINTR && errno != EAGAIN) break;
        }
        return got;
    }
};

// A child that makes the pseudo-terminal its controlling terminal (as a shell's
// terminal does) and keeps it until told to end.
struct SessionOnPty {
    pid_t pid = -1;
    int go = -1;

    explicit SessionOnPty(const std::string& slave) {
        int ready[2], hold[2];
        if (pipe(ready) != 0 || pipe(hold) != 0) return;
        std::fflush(nullptr);
        pid = fork();
        if (pid == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            setsid();
            int fd = ::open(slave.c_str(), O_RDWR); // a session leader's first terminal
            char ok = fd >= 0 ? 'y' : 'n';
            if (::write(ready[1], &ok, 1) != 1) _exit(1);
            char c;
            while (::read(hold[0], &c, 1) < 0 && errno == EINTR) {
            }
            _exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        go = hold[1];
        char ok = 0;
        if (::read(ready[0], &ok, 1) != 1 || ok != 'y') pid = -1;
        ::close(ready[0]);
    }
    bool ok() const { return pid > 0; }
    void end() {
        if (go >= 0) ::close(go);
        go = -1;
        if (pid > 0) waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~SessionOnPty() { end(); }
};

} // namespace serialtest
