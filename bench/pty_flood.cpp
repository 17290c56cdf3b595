// pty_flood: the line side of the whole-process benchmarks. It serves a new
// pseudo-terminal (printing "pty_flood: serving PATH"), throws away whatever the program
// on the other side sends, and on each SIGUSR1 sends the next of its files in writes of
// exactly --chunk bytes, paced at --speed bits per second (10 bits a byte): write k goes
// out when the line would have carried its last byte. After each file it prints
// "sent FILE BYTES FIRST_NS LAST_NS" (CLOCK_MONOTONIC of its first and last write).
//
//   pty_flood --speed 115200 --chunk 8 FILE...
//
// Ends on SIGTERM or SIGINT. Not a benchmark of its own; bench/flood_vs_picocom.sh runs it.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_go = 0;
volatile sig_atomic_t g_stop = 0;

void on_usr1(int) { g_go = g_go + 1; }
void on_stop(int) { g_stop = 1; }

int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void sleep_until_ns(int64_t at) {
    timespec ts{static_cast<time_t>(at / 1000000000), static_cast<long>(at % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR && !g_stop) {
    }
}

void drain_input(int fd) {
    char buf[4096];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
}

// Write all of n bytes (the master may be full for a moment).
bool write_all(int fd, const char* p, size_t n) {
    while (n > 0 && !g_stop) {
        ssize_t w = ::write(fd, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd pf{fd, POLLOUT, 0};
        poll(&pf, 1, 10);
        drain_input(fd);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    long speed = 115200;
    size_t chunk = 1;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--speed" && i + 1 < argc) speed = std::atol(argv[++i]);
        else if (a == "--chunk" && i + 1 < argc) chunk = static_cast<size_t>(std::atol(argv[++i]));
        else files.push_back(a);
    }
    if (speed <= 0 || chunk == 0 || files.empty()) {
        std::fprintf(stderr, "usage: pty_flood --speed BPS --chunk BYTES FILE...\n");
        return 2;
    }
    std::vector<std::string> texts;
    for (const std::string& f : files) {
        std::ifstream in(f, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "pty_flood: cannot read %s\n", f.c_str());
            return 2;
        }
        texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("pty_flood: posix_openpt");
        return 2;
    }
    const char* path = ptsname(master);
    int slave = ::open(path, O_RDWR | O_NOCTTY); // kept open: the master never sees a hang-up
    termios t{};
    if (slave < 0 || tcgetattr(slave, &t) != 0) {
        std::perror("pty_flood: slave");
        return 2;
    }
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);

    struct sigaction sa{};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_usr1;
    sigaction(SIGUSR1, &sa, nullptr);
    sa.sa_handler = on_stop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::printf("pty_flood: serving %s\n", path);
    std::fflush(stdout);

    const int64_t byte_ns = 10'000'000'000LL / speed;
    size_t next = 0;
    int handled = 0;
    while (!g_stop) {
        if (g_go == handled || next >= texts.size()) {
            pollfd pf{master, POLLIN, 0};
            poll(&pf, 1, 20);
            drain_input(master);
            continue;
        }
        ++handled;
        const std::string& text = texts[next];
        int64_t start = now_ns(), first = 0, last = 0;
        for (size_t off = 0; off < text.size() && !g_stop; off += chunk) {
            size_t n = std::min(chunk, text.size() - off);
            sleep_until_ns(start + int64_t(off + n) * byte_ns);
            if (!write_all(master, text.data() + off, n)) {
                std::fprintf(stderr, "pty_flood: the line failed\n");
                return 1;
            }
            last = now_ns();
            if (off == 0) first = last;
            if ((off / chunk) % 64 == 0) drain_input(master);
        }
        std::printf("sent %s %zu %lld %lld\n", files[next].c_str(), text.size(),
                    static_cast<long long>(first), static_cast<long long>(last));
        std::fflush(stdout);
        ++next;
    }
    close(slave);
    close(master);
    return 0;
}
