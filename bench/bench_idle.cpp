// Idle CPU of the whole program: the real quorrel binary on the built-in simulated KAM
// in an 80x25 tmux session of its own, left alone at its main loop, measured from
// /proc/<pid>/stat (user and system time of all its threads) over 10 seconds of wall
// time. Target: at most 0.002 CPU seconds per second.
//
//   bench_idle [path/to/quorrel] [seconds]
//
// Without a path, the quorrel binary next to this program is used. It is a plain
// program, not run by ctest.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr double TARGET = 0.002;

// Quote a text for the shell.
std::string shell_quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// Run a shell command and return what it printed.
std::string output_of(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Clock ticks of user and system time of a process, or -1 when it is gone.
long long cpu_ticks(long pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(f, stat)) return -1;
    // Fields after the command name in parentheses: state is field 3, utime 14, stime 15.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && (rest >> field); ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return utime + stime;
}

// Nanoseconds on the CPU of all threads of a process (first field of each thread's
// schedstat), or -1 when it cannot be read. Finer than the clock ticks of stat.
long long cpu_ns(long pid) {
    long long total = 0;
    std::error_code ec;
    fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    if (!fs::exists(tasks, ec)) return -1;
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
        std::ifstream f(task.path() / "schedstat");
        long long ns = 0;
        if (f >> ns) total += ns;
    }
    return total;
}

void sleep_s(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

} // namespace

int main(int argc, char** argv) {
    fs::path quorrel = argc > 1 ? fs::path(argv[1]) : fs::path(argv[0]).parent_path() / "quorrel";
    double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    if (!fs::exists(quorrel)) {
        std::cerr << "bench_idle: no quorrel binary at " << quorrel << "\n";
        return 2;
    }
    quorrel = fs::absolute(quorrel);

    fs::path dir = fs::temp_directory_path() / ("quorrel-idle-" + std::to_string(std::time(nullptr)));
    fs::create_directories(dir);
    {
        std::ofstream cfg(dir / "quorrel.cfg", std::ios::binary);
        cfg << "COM1 sim\r\nSOUND off\r\n";
        std::ofstream(dir / "ignore.ver").put('\n');
    }
    std::string sock = (dir / "tmux.sock").string();
    std::string tmux = "tmux -S " + shell_quoted(sock) + " ";
    std::string start = tmux + "new-session -d -x 80 -y 25 -s idle " +
                        shell_quoted("cd " + shell_quoted(dir.string()) + " && exec " + shell_quoted(quorrel.string()));
    if (std::system(start.c_str()) != 0) {
        std::cerr << "bench_idle: could not start tmux\n";
        return 2;
    }
    long pid = std::atol(output_of(tmux + "list-panes -t idle -F '#{pane_pid}'").c_str());
    long ticks_per_second = std::atol(output_of("getconf CLK_TCK").c_str());
    if (ticks_per_second <= 0) ticks_per_second = 100;

    // Past the title screen, then let the program settle at its main loop.
    sleep_s(1.5);
    if (std::system((tmux + "send-keys -t idle Enter").c_str()) != 0)
        std::fprintf(stderr, "tmux send-keys failed\n");
    sleep_s(2.0);
    std::string screen = output_of(tmux + "capture-pane -p -t idle");

    int rc = 0;
    long long before = cpu_ticks(pid);
    long long before_ns = cpu_ns(pid);
    auto t0 = std::chrono::steady_clock::now();
    sleep_s(seconds);
    long long after = cpu_ticks(pid);
    long long after_ns = cpu_ns(pid);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    if (pid <= 0 || before < 0 || after < 0) {
        std::cerr << "bench_idle: quorrel is not running; its screen was:\n" << screen << "\n";
        rc = 1;
    } else {
        double cpu = static_cast<double>(after - before) / static_cast<double>(ticks_per_second);
        double per_second = cpu / wall;
        std::printf("idle CPU: %.4f CPU seconds per second (%.2f s of CPU in %.1f s; target <= %.3f)\n",
                    per_second, cpu, wall, TARGET);
        if (before_ns >= 0 && after_ns >= before_ns)
            std::printf("          %.6f CPU seconds per second from the threads' schedstat\n",
                        static_cast<double>(after_ns - before_ns) / 1e9 / wall);
        std::printf("status bar: %s\n",
                    screen.find("NORMAL MODE") != std::string::npos ? "NORMAL MODE shown" : "not seen");
        std::printf("reproduce: %s %s %g\n", argv[0], quorrel.string().c_str(), seconds);
        if (per_second > TARGET) rc = 1;
    }
    if (std::system((tmux + "kill-server 2>/dev/null").c_str()) != 0) {
        // the server has gone already
    }
    fs::remove_all(dir);
    return rc;
}
