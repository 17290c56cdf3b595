#include "platform/dos/process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/dos/env.h"
#include "platform/dos/signals.h"

std::string command_processor() {
    for (const char* name : {"COMSPEC", "SHELL"}) {
        auto v = env_get(name);
        if (v && !v->empty()) return *v;
    }
    return "/bin/sh";
}

int run_command_processor(const std::string& command_line) {
    const std::string shell = command_processor();
    if (command_line.empty()) return run_program({shell});
    return run_program({shell, "-c", command_line});
}

namespace {

// Wait for a child; a termination request for this program is passed on to it as a
// hang-up, so that a command that runs for long never keeps the program from ending.
int wait_child(pid_t pid) {
    bool passed_on = false;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0 && errno != EINTR) return 0;
        if (!passed_on && signals_termination_requested()) {
            kill(pid, SIGHUP);
            kill(pid, SIGCONT);
            passed_on = true;
        }
        timespec pause{0, 50 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

// An interactive shell may have made its own process group the terminal's foreground;
// take the terminal back for this program's group.
void take_terminal_back() {
    if (!isatty(STDIN_FILENO)) return;
    pid_t mine = getpgrp();
    if (tcgetpgrp(STDIN_FILENO) == mine) return;
    sigset_t ttou, saved;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &saved);
    tcsetpgrp(STDIN_FILENO, mine);
    sigprocmask(SIG_SETMASK, &saved, nullptr);
}

} // namespace

int run_program(const std::vector<std::string>& args) {
    if (args.empty() || args[0].empty()) return -1;
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Descriptors opened by libraries (the sound system's, say) may lack close-on-exec;
    // the child marks every one above the standard three.
    rlimit files{};
    const int highest_fd =
        getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY && files.rlim_cur < 65536
            ? static_cast<int>(files.rlim_cur) - 1
            : 65535;
    // The child reports a failed exec through this pipe; it closes on a good one.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    signals_hold_breaks(true);
    pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        signals_hold_breaks(false);
        return -1;
    }
    if (pid == 0) {
        close(report[0]);
        // The program gets ordinary signal behaviour.
        for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGHUP, SIGTERM})
            signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // The command gets the terminal and nothing else of this program's.
        if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
            for (int fd = 3; fd <= highest_fd; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
        execvp(argv[0], argv.data());
        int err = errno;
        ssize_t w = write(report[1], &err, sizeof err);
        (void)w;
        _exit(127);
    }
    close(report[1]);
    int err = 0;
    ssize_t got;
    while ((got = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    int status = wait_child(pid);
    take_terminal_back();
    signals_hold_breaks(false);
    if (got > 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

std::string make_private_file(const std::string& name_prefix, const std::string& text) {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/" + name_prefix + "XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    int fd = mkostemp(path.data(), O_CLOEXEC); // mode 0600
    if (fd < 0) return {};
    const char* p = text.data();
    size_t left = text.size();
    bool ok = true;
    while (left > 0) {
        ssize_t w = write(fd, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            ok = false;
            break;
        }
        p += w;
        left -= static_cast<size_t>(w);
    }
    if (close(fd) != 0) ok = false;
    if (!ok) {
        unlink(path.data());
        return {};
    }
    return path.data();
}

void remove_private_file(const std::string& path) {
    if (!path.empty()) unlink(path.c_str());
}

namespace {

// The first number after a "Key:" line head in a /proc file, or -1.
long long proc_field(const char* path, const std::string& key) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0) continue;
        std::istringstream fields(line.substr(key.size()));
        long long v = -1;
        if (fields >> v) return v;
    }
    return -1;
}

// A single number in a file (memory.max, memory.current); -1 for "max" or none.
long long file_number(const std::string& path) {
    std::ifstream in(path);
    long long v = -1;
    if (!(in >> v)) return -1;
    return v;
}

// Room left under a process limit on a size, or -1 when there is no such limit.
long long limit_room(int resource, long long used) {
    struct rlimit rl {};
    if (getrlimit(resource, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY || used < 0) return -1;
    long long limit = static_cast<long long>(rl.rlim_cur);
    return limit > used ? limit - used : 0;
}

// Room left under the memory limits of the process's control group and its parents
// (cgroup v2), or -1 when none is set.
long long cgroup_room() {
    std::ifstream in("/proc/self/cgroup");
    std::string line, path;
    while (std::getline(in, line))
        if (line.rfind("0::", 0) == 0) path = line.substr(3);
    if (path.empty()) return -1;
    long long room = -1;
    for (;;) {
        const std::string dir = "/sys/fs/cgroup" + path;
        long long max = file_number(dir + "/memory.max");
        long long current = file_number(dir + "/memory.current");
        if (max >= 0 && current >= 0) {
            long long r = max > current ? max - current : 0;
            if (room < 0 || r < room) room = r;
        }
        if (path.empty() || path == "/") break;
        size_t cut = path.find_last_of('/');
        path = cut == 0 || cut == std::string::npos ? "/" : path.substr(0, cut);
    }
    return room;
}

} // namespace

long long free_memory_bytes() {
    long long avail = proc_field("/proc/meminfo", "MemAvailable:");
    long long best;
    if (avail >= 0) {
        best = avail * 1024;
    } else {
        long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
        best = pages < 0 || size < 0 ? 0 : static_cast<long long>(pages) * size;
    }
    // What the system could spare is capped by what this process may still take.
    const long long vm_size = proc_field("/proc/self/status", "VmSize:");
    const long long vm_data = proc_field("/proc/self/status", "VmData:");
    for (long long room : {limit_room(RLIMIT_AS, vm_size < 0 ? -1 : vm_size * 1024),
                           limit_room(RLIMIT_DATA, vm_data < 0 ? -1 : vm_data * 1024), cgroup_room()})
        if (room >= 0 && room < best) best = room;
    return best;
}
