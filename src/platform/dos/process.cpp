#include "platform/dos/process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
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
        // The command gets ordinary signal behaviour.
        for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGPIPE, SIGHUP, SIGTERM}) signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (command_line.empty())
            execl(shell.c_str(), shell.c_str(), static_cast<char*>(nullptr));
        else
            execl(shell.c_str(), shell.c_str(), "-c", command_line.c_str(), static_cast<char*>(nullptr));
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
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    signals_hold_breaks(false);
    if (got > 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

long long free_memory_bytes() {
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("MemAvailable:", 0) != 0) continue;
        std::istringstream fields(line.substr(13));
        long long kb = 0;
        if (fields >> kb) return kb * 1024;
    }
    long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    if (pages < 0 || size < 0) return 0;
    return static_cast<long long>(pages) * size;
}
