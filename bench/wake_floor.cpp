// wake_floor: the least any terminal program that updates its screen at Quorrel's pace
// must pay on this machine. It opens the line (a pseudo-terminal, raw, like picocom),
// and every 85 ms wakes, reads what the line sent meanwhile and writes it to its
// terminal in one write: no parsing, no screen model. bench/flood_vs_picocom.sh runs it
// as the peer "floor", so that each run shows where the floor of an update's cost lies.
//
//   wake_floor PTY
//
// Ends on SIGTERM, SIGINT or SIGHUP. Not a benchmark of its own.
#include <csignal>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_stop = 0;

void on_stop(int) { g_stop = 1; }

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wake_floor PTY\n");
        return 2;
    }
    struct sigaction sa{};
    sa.sa_handler = on_stop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    const int fd = ::open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::perror("wake_floor: open");
        return 1;
    }
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    std::vector<char> buf(1 << 16);
    while (!g_stop) {
        poll(nullptr, 0, 85);
        size_t n = 0;
        for (;;) {
            const ssize_t r = ::read(fd, buf.data() + n, buf.size() - n);
            if (r <= 0) break;
            n += static_cast<size_t>(r);
            if (n == buf.size()) break;
        }
        size_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(STDOUT_FILENO, buf.data() + done, n - done);
            if (w <= 0) break;
            done += static_cast<size_t>(w);
        }
    }
    ::close(fd);
    return 0;
}
