// latency: how soon Quorrel's screen shows what happens. It runs quorrel on a
// pseudo-terminal of its own (80x25 unless LATENCY_COLS and LATENCY_ROWS say otherwise,
// TERM xterm-256color unless LATENCY_TERM does), replays everything quorrel writes there
// into a small terminal emulator, and plays the KAM on a second pseudo-terminal, writing
// host-mode data frames of VHF stream B in 64-byte writes at 115200 bps. Measured:
//   key-to-screen   a typed letter until the terminal shows it (idle, and in a flood)
//   line-to-screen  a line's last byte on the line until the terminal shows the line,
//                   for lines that trickle in (one every 250 ms) and in a flood
//                   (every line the screen showed, and the flood's last line)
// and the screen updates per second during the flood. Targets: trickle within 20 ms,
// flood within 100 ms, the last line within 100 ms, keys 5 ms median and 20 ms worst.
//
//   build/latency build/quorrel          exit status 0 when every target is met
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "../tests/platform/vt_screen.h"

namespace {

constexpr long SPEED = 115200;
constexpr int64_t BYTE_NS = 10'000'000'000LL / SPEED;
constexpr size_t CHUNK = 64;

int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The terminal's size: LATENCY_COLS and LATENCY_ROWS, 80x25 unless they say otherwise.
int size_from_env(const char* name, int fallback) {
    const char* v = getenv(name);
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : fallback;
}
const int COLS = size_from_env("LATENCY_COLS", 80);
const int ROWS = size_from_env("LATENCY_ROWS", 25);

struct Rig {
    int term = -1; // quorrel's terminal (master)
    int kam = -1;  // the KAM's line (master)
    pid_t pid = -1;
    VtScreen vt{COLS, ROWS, true};
    std::deque<std::pair<int64_t, std::string>> line_out; // scheduled writes to the line
    int64_t last_output_ns = 0;
    int64_t last_write_ns = 0; // when the line's last scheduled write went out
    std::vector<int64_t> output_bursts; // times of terminal output after a quiet 2 ms
};

Rig g;

std::string row_text(int row) {
    std::string s;
    for (int c = 0; c < COLS; ++c) {
        char32_t ch = g.vt.at(c, row).ch;
        s.push_back(ch < 0x80 ? static_cast<char>(ch) : '?');
    }
    return s;
}

bool screen_has(const std::string& text) {
    for (int r = 0; r < ROWS; ++r)
        if (row_text(r).find(text) != std::string::npos) return true;
    return false;
}

// Queue bytes for the line in 64-byte writes at line speed, after what is queued.
void send_line_bytes(const std::string& bytes) {
    int64_t start = std::max(now_ns(), g.line_out.empty() ? 0 : g.line_out.back().first);
    for (size_t off = 0; off < bytes.size(); off += CHUNK) {
        size_t n = std::min(CHUNK, bytes.size() - off);
        g.line_out.emplace_back(start + int64_t(off + n) * BYTE_NS, bytes.substr(off, n));
    }
}

// Where the next typed character goes: the typing window's own cursor mark ('_') on the
// terminal cursor's row, else the terminal cursor.
void typing_position(int& col, int& row) {
    row = g.vt.cursor_row();
    col = g.vt.cursor_col();
    std::string r = row_text(row);
    size_t mark = r.rfind('_');
    if (mark != std::string::npos) col = static_cast<int>(mark);
}

std::string frame(const std::string& text) { return std::string("\xC0" "D1B") + text + "\r\xC0"; }

void type(const std::string& keys) {
    ssize_t w = ::write(g.term, keys.data(), keys.size());
    (void)w;
}

// Run the rig for up to ms, or until done() says so; on_output runs after each read.
template <class Done, class OnOutput>
bool pump(int ms, Done done, OnOutput on_output) {
    int64_t end = now_ns() + int64_t(ms) * 1000000;
    char buf[65536];
    for (;;) {
        if (done()) return true;
        int64_t now = now_ns();
        while (!g.line_out.empty() && g.line_out.front().first <= now) {
            const std::string& b = g.line_out.front().second;
            ssize_t w = ::write(g.kam, b.data(), b.size());
            (void)w;
            g.last_write_ns = now_ns();
            g.line_out.pop_front();
        }
        if (now >= end) return false;
        int64_t wake = end;
        if (!g.line_out.empty()) wake = std::min(wake, g.line_out.front().first);
        pollfd fds[2] = {{g.term, POLLIN, 0}, {g.kam, POLLIN, 0}};
        int64_t wait = std::max<int64_t>(0, wake - now_ns());
        timespec ts{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
        ppoll(fds, 2, &ts, nullptr);
        if (fds[1].revents & POLLIN) {
            ssize_t r = ::read(g.kam, buf, sizeof buf);
            (void)r;
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            ssize_t r = ::read(g.term, buf, sizeof buf);
            if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (r <= 0) {
                std::fprintf(stderr, "latency: quorrel's terminal closed\n");
                std::exit(2);
            }
            int64_t t = now_ns();
            if (t - g.last_output_ns > 2000000) g.output_bursts.push_back(t);
            g.last_output_ns = t;
            g.vt.feed(std::string(buf, static_cast<size_t>(r)));
            on_output(t);
        }
    }
}

bool wait_for(const std::string& text, int ms) {
    return pump(ms, [&] { return screen_has(text); }, [](int64_t) {});
}

void settle(int ms) {
    pump(ms, [] { return false; }, [](int64_t) {});
}

struct Stats {
    std::vector<double> ms;
    double median() const {
        if (ms.empty()) return -1;
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    double worst() const { return ms.empty() ? -1 : *std::max_element(ms.begin(), ms.end()); }
};

// Type letters one at a time and time each until the terminal shows it at the cursor.
void time_keys(int count, int spacing_ms, Stats& keys, const char* letters) {
    for (int i = 0; i < count; ++i) {
        if (i % 40 == 39) {
            type("\r"); // the typed line goes to the KAM; typing starts afresh
            settle(100);
        }
        int col, row;
        typing_position(col, row);
        char key = letters[i % std::strlen(letters)];
        int64_t t0 = now_ns();
        type(std::string(1, key));
        int64_t seen = 0;
        pump(500, [&] { return seen != 0; }, [&](int64_t t) {
            if (g.vt.at(col, row).ch == static_cast<char32_t>(key)) seen = t;
        });
        keys.ms.push_back(seen ? double(seen - t0) / 1e6 : 500.0);
        settle(spacing_ms);
    }
}

void print(const char* what, const Stats& s, double median_target, double worst_target, bool& ok) {
    std::printf("  %-32s median %7.2f ms, worst %7.2f ms of %zu", what, s.median(), s.worst(), s.ms.size());
    bool met = (median_target < 0 || s.median() <= median_target) && s.worst() <= worst_target;
    if (median_target >= 0) std::printf(" (targets %.0f / %.0f ms)", median_target, worst_target);
    else std::printf(" (target %.0f ms)", worst_target);
    std::printf("%s\n", met ? "" : "  NOT MET");
    ok = ok && met;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: latency QUORREL\n");
        return 2;
    }
    char* full = realpath(argv[1], nullptr);
    if (!full) {
        std::fprintf(stderr, "latency: no %s\n", argv[1]);
        return 2;
    }
    std::string quorrel = full;
    std::free(full);
    signal(SIGPIPE, SIG_IGN);

    // The KAM's line.
    int slave = -1;
    if (openpty(&g.kam, &slave, nullptr, nullptr, nullptr) != 0) {
        std::perror("latency: openpty");
        return 2;
    }
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    std::string line_path = ttyname(slave);
    fcntl(g.kam, F_SETFL, O_NONBLOCK);

    char dir[] = "/tmp/quorrel-latency.XXXXXX";
    if (!mkdtemp(dir)) return 2;
    std::string cfg = std::string(dir) + "/quorrel.cfg";
    std::FILE* f = std::fopen(cfg.c_str(), "w");
    std::fprintf(f, "COM1 %s\r\nPORTSPEED 115200\r\nSOUND off\r\n", line_path.c_str());
    std::fclose(f);
    std::fclose(std::fopen((std::string(dir) + "/ignore.ver").c_str(), "w"));

    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(ROWS);
    ws.ws_col = static_cast<unsigned short>(COLS);
    g.pid = forkpty(&g.term, nullptr, nullptr, &ws);
    if (g.pid < 0) {
        std::perror("latency: forkpty");
        return 2;
    }
    if (g.pid == 0) {
        if (chdir(dir) != 0) _exit(127);
        const char* term = getenv("LATENCY_TERM");
        setenv("TERM", term ? term : "xterm-256color", 1);
        setenv("QUORREL_SOUND", "off", 1);
        execl(quorrel.c_str(), quorrel.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    fcntl(g.term, F_SETFL, O_NONBLOCK);

    auto fail = [&](const char* what) {
        std::fprintf(stderr, "latency: %s\n", what);
        for (int r = 0; r < ROWS; ++r) std::fprintf(stderr, "%s\n", row_text(r).c_str());
        kill(g.pid, SIGTERM);
        return 2;
    };
    if (!wait_for("Press any key to begin", 10000)) return fail("no start-up screen");
    type(" ");
    if (!wait_for("NORMAL MODE", 5000)) return fail("no normal mode");
    settle(300);
    type("\x1bh");
    if (!wait_for("HOST CMD", 5000)) return fail("no host mode");
    send_line_bytes(frame("window for the flood"));
    settle(500);
    type("\x1b[6~");
    settle(300);
    type("\x1b[6~");
    if (!wait_for("VHF/B", 3000)) return fail("no window of VHF/B");
    settle(500);

    bool ok = true;
    std::printf("latency, 64-byte writes at %ld bps:\n", SPEED);

    Stats idle_keys;
    time_keys(100, 20, idle_keys, "qwertyuiop");
    print("key-to-screen, idle", idle_keys, 5, 20, ok);

    Stats trickle;
    for (int i = 0; i < 20; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "TRICKLE %03d", i);
        send_line_bytes(frame(std::string(text) + " a line of a conversation"));
        int64_t seen = 0;
        pump(1000, [&] { return seen != 0; }, [&](int64_t t) {
            if (screen_has(text)) seen = t;
        });
        // From the line's last byte (its last write) to the screen.
        trickle.ms.push_back(seen ? std::max(0.0, double(seen - g.last_write_ns) / 1e6) : 1000.0);
        settle(250);
    }
    print("line-to-screen, trickle", trickle, -1, 20, ok);

    // The flood: about 4 s of line, keys typed meanwhile.
    constexpr int FLOOD_LINES = 560;
    std::vector<int64_t> written(FLOOD_LINES, 0), shown(FLOOD_LINES, 0);
    {
        const std::string filler = "the quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJ ";
        std::string all;
        std::vector<size_t> ends;
        for (int k = 0; k < FLOOD_LINES; ++k) {
            char head[16];
            std::snprintf(head, sizeof head, "FLOOD %05d ", k);
            std::string t = (head + filler + filler).substr(0, 78);
            all += frame(t);
            ends.push_back(all.size());
        }
        int64_t start = now_ns();
        for (size_t off = 0; off < all.size(); off += CHUNK) {
            size_t n = std::min(CHUNK, all.size() - off);
            g.line_out.emplace_back(start + int64_t(off + n) * BYTE_NS, all.substr(off, n));
        }
        // A line's time: when the write carrying its last byte is due.
        for (int k = 0; k < FLOOD_LINES; ++k) {
            size_t chunk_end = ((ends[k] + CHUNK - 1) / CHUNK) * CHUNK;
            written[k] = start + int64_t(std::min(chunk_end, all.size())) * BYTE_NS;
        }
    }
    size_t bursts_before = g.output_bursts.size();
    int64_t flood_start = now_ns();
    auto scan_flood = [&](int64_t t) {
        for (int r = 0; r < ROWS; ++r) {
            std::string row = row_text(r);
            for (size_t at = row.find("FLOOD "); at != std::string::npos; at = row.find("FLOOD ", at + 1)) {
                int k = std::atoi(row.c_str() + at + 6);
                if (k >= 0 && k < FLOOD_LINES && !shown[k] && row.size() >= at + 78) shown[k] = t;
            }
        }
    };
    Stats flood_keys;
    int64_t keys_from = 0;
    size_t bursts_keys = 0;
    {
        // The first half of the flood untouched (its lines measured), then keys while
        // it goes on; the flood's lines are looked for after each read.
        pump(2000, [] { return false; }, scan_flood);
        keys_from = now_ns();
        bursts_keys = g.output_bursts.size();
        for (int i = 0; i < 100 && !g.line_out.empty(); ++i) {
            int col, row;
            typing_position(col, row);
            if (i % 40 == 39) {
                type("\r");
                pump(100, [] { return false; }, scan_flood);
                continue;
            }
            char key = "zxcvbnm"[i % 7];
            int64_t t0 = now_ns();
            type(std::string(1, key));
            int64_t seen = 0;
            pump(500, [&] { return seen != 0; }, [&](int64_t t) {
                scan_flood(t);
                if (g.vt.at(col, row).ch == static_cast<char32_t>(key)) seen = t;
            });
            flood_keys.ms.push_back(seen ? double(seen - t0) / 1e6 : 500.0);
            pump(20, [] { return false; }, scan_flood);
        }
        pump(10000, [&] { return g.line_out.empty(); }, scan_flood);
        pump(1000, [&] { return shown[FLOOD_LINES - 1] != 0; }, scan_flood);
        pump(300, [] { return false; }, scan_flood);
    }
    Stats flood_lines;
    int untouched = 0;
    for (int k = 0; k < FLOOD_LINES; ++k) {
        if (written[k] >= keys_from) break; // keys force their own updates from here on
        ++untouched;
        if (shown[k]) flood_lines.ms.push_back(std::max(0.0, double(shown[k] - written[k]) / 1e6));
    }
    Stats last;
    last.ms.push_back(shown[FLOOD_LINES - 1] ? double(shown[FLOOD_LINES - 1] - written[FLOOD_LINES - 1]) / 1e6 : 9999);
    print("key-to-screen, in a flood", flood_keys, 5, 20, ok);
    print("line-to-screen, flood (lines shown)", flood_lines, -1, 100, ok);
    print("line-to-screen, the flood's last line", last, -1, 100, ok);
    std::printf("  flood before the keys: %zu of %d lines were on the screen at some update;"
                " %.1f screen updates/s\n",
                flood_lines.ms.size(), untouched,
                double(bursts_keys - bursts_before) / std::max(double(keys_from - flood_start) / 1e9, 0.1));

    kill(g.pid, SIGTERM);
    int status = 0;
    waitpid(g.pid, &status, 0);
    std::string rm = std::string("rm -rf ") + dir;
    if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "latency: could not remove %s\n", dir);
    std::printf("%s\n", ok ? "every latency target met" : "a latency target is NOT met");
    return ok ? 0 : 1;
}
