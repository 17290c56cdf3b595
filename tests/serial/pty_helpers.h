// Pseudo-terminals for the integration tests: the test holds the master side and
// plays the KAM on it; the program opens the slave side as its serial device.
#pragma once
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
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

} // namespace serialtest
