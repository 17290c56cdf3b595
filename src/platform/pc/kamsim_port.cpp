// The simulated KAM's line, signals, clock and wake-up timer on Linux.
#include "platform/pc/kamsim_port.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

int g_stop_pipe[2] = {-1, -1};
volatile sig_atomic_t g_stop = 0;

void on_stop_signal(int) {
    g_stop = 1;
    if (g_stop_pipe[1] >= 0) {
        char c = 1;
        ssize_t r = ::write(g_stop_pipe[1], &c, 1);
        (void)r;
    }
}

struct SpeedCode {
    long bps;
    speed_t code;
};
constexpr SpeedCode SPEEDS[] = {
    {300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},   {4800, B4800},
    {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// Raw 8N1 on a terminal descriptor, at a speed when one is given.
bool set_raw(int fd, speed_t speed, bool hw_flow, std::string& error) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        error = std::string("tcgetattr: ") + std::strerror(errno);
        return false;
    }
    cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    if (hw_flow) t.c_cflag |= CRTSCTS;
    else t.c_cflag &= ~CRTSCTS;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (speed != B0) {
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
    }
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        error = std::string("tcsetattr: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// A connection that ended: the simulator waits for the next one.
void drop_connection(KamPort& p, const char* why) {
    if (p.fd < 0) return;
    ::close(p.fd);
    p.fd = -1;
    std::printf("kamsim: connection %s\n", why);
    std::fflush(stdout);
}

// Take a waiting connection; it replaces the one there was.
void accept_connection(KamPort& p) {
    sockaddr_storage from{};
    socklen_t len = sizeof from;
    int fd = accept4(p.listen_fd, reinterpret_cast<sockaddr*>(&from), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    drop_connection(p, "replaced by a new one");
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    p.fd = fd;
    char host[NI_MAXHOST] = "?", port[NI_MAXSERV] = "?";
    getnameinfo(reinterpret_cast<sockaddr*>(&from), len, host, sizeof host, port, sizeof port,
                NI_NUMERICHOST | NI_NUMERICSERV);
    std::printf("kamsim: connection from %s port %s\n", host, port);
    std::fflush(stdout);
}

bool connection_gone(int err) { return err == ECONNRESET || err == EPIPE || err == ETIMEDOUT; }

} // namespace

bool kamport_listen(KamPort& p, const std::string& where, std::string& error) {
    std::string host, port = where;
    if (!where.empty() && where[0] == '[') {
        size_t close = where.find(']');
        if (close == std::string::npos || close + 1 >= where.size() || where[close + 1] != ':') {
            error = "--listen " + where + ": an IPv6 address is written [ADDRESS]:PORT";
            return false;
        }
        host = where.substr(1, close - 1);
        port = where.substr(close + 2);
    } else if (size_t colon = where.rfind(':'); colon != std::string::npos) {
        host = where.substr(0, colon);
        port = where.substr(colon + 1);
    }
    addrinfo hints{};
    hints.ai_family = host.empty() ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0 && host.empty()) { // no IPv6 here: IPv4 only
        hints.ai_family = AF_INET;
        rc = getaddrinfo(nullptr, port.c_str(), &hints, &found);
    }
    if (rc != 0) {
        error = "--listen " + where + ": " + gai_strerror(rc);
        return false;
    }
    int fd = -1;
    error.clear();
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int on = 1, off = 0;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (a->ai_family == AF_INET6 && host.empty()) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 4) != 0) {
            error = "--listen " + where + ": " + std::strerror(errno);
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) {
        if (error.empty()) error = "--listen " + where + ": no address to listen on";
        return false;
    }
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    char number[NI_MAXSERV] = "0";
    getnameinfo(reinterpret_cast<sockaddr*>(&bound), len, nullptr, 0, number, sizeof number, NI_NUMERICSERV);
    std::string shown = host.empty() ? "localhost" : host.find(':') != std::string::npos ? "[" + host + "]" : host;
    p = KamPort{};
    p.listen_fd = fd;
    p.tcp = true;
    p.path = "tcp:" + shown + ":" + number;
    return true;
}

bool kamport_open_pty(KamPort& p, std::string& error) {
    int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    char name[128];
    if (ptsname_r(fd, name, sizeof name) != 0) {
        error = std::string("ptsname: ") + std::strerror(errno);
        close(fd);
        return false;
    }
    int slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) {
        error = std::string(name) + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    if (!set_raw(slave, B0, false, error)) {
        close(slave);
        close(fd);
        return false;
    }
    p.fd = fd;
    p.slave_fd = slave;
    p.pty = true;
    p.path = name;
    return true;
}

bool kamport_open_device(KamPort& p, const std::string& path, long bps, std::string& error) {
    speed_t code = B0;
    for (const SpeedCode& s : SPEEDS)
        if (s.bps == bps) code = s.code;
    if (code == B0) {
        error = "unsupported speed " + std::to_string(bps);
        return false;
    }
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!set_raw(fd, code, true, error)) {
        error = path + ": " + error;
        close(fd);
        return false;
    }
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIS, &lines); // not every device has modem lines
    p.fd = fd;
    p.slave_fd = -1;
    p.pty = false;
    p.path = path;
    return true;
}

void kamport_close(KamPort& p) {
    if (p.fd >= 0) close(p.fd);
    if (p.listen_fd >= 0) close(p.listen_fd);
    if (p.slave_fd >= 0) close(p.slave_fd);
    p = KamPort{};
}

int kamport_read(KamPort& p, uint8_t* buf, int max) {
    if (p.tcp) {
        if (p.fd < 0) return 0;
        ssize_t r = ::recv(p.fd, buf, size_t(max), 0);
        if (r > 0) return int(r);
        if (r == 0) drop_connection(p, "closed");
        else if (connection_gone(errno)) drop_connection(p, "lost");
        return 0;
    }
    ssize_t r = ::read(p.fd, buf, size_t(max));
    if (r > 0) return int(r);
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    if (r < 0 && errno == EIO && p.pty) return 0; // no slave open for a moment
    return -1;
}

int kamport_write(KamPort& p, const uint8_t* buf, int n) {
    if (p.tcp) {
        if (p.fd < 0) return 0; // nobody connected: the output waits
        ssize_t r = ::send(p.fd, buf, size_t(n), MSG_NOSIGNAL);
        if (r >= 0) return int(r);
        if (connection_gone(errno)) drop_connection(p, "lost");
        return 0;
    }
    ssize_t r = ::write(p.fd, buf, size_t(n));
    if (r >= 0) return int(r);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    if (errno == EIO && p.pty) return 0;
    return -1;
}

bool kamport_host_rts(KamPort& p) {
    if (p.pty || p.tcp) return true; // on TCP its own flow control holds the simulator back
    int lines = 0;
    if (ioctl(p.fd, TIOCMGET, &lines) != 0) return true; // no modem lines: take it as high
    return (lines & TIOCM_CTS) != 0;
}

void kamport_set_cts(KamPort& p, bool high) {
    if (p.pty || p.tcp || p.fd < 0) return;
    int bit = TIOCM_RTS;
    ioctl(p.fd, high ? TIOCMBIS : TIOCMBIC, &bit); // not every device has modem lines
}

int kamport_wait(KamPort& p, bool want_write, int timeout_ms, bool want_read) {
    pollfd fds[3];
    fds[0] = {p.fd, short((want_read ? POLLIN : 0) | (want_write ? POLLOUT : 0)), 0};
    fds[1] = {g_stop_pipe[0], POLLIN, 0};
    fds[2] = {p.listen_fd, POLLIN, 0};
    nfds_t nfds = 3; // poll passes over negative descriptors
    int r = poll(fds, nfds, timeout_ms);
    int found = g_stop ? KAMPORT_STOP : 0;
    if (r <= 0) return found;
    if (p.tcp && (fds[2].revents & POLLIN)) {
        accept_connection(p);
        return found; // the caller looks again, at the new connection
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) found |= KAMPORT_READABLE;
    if (fds[0].revents & POLLOUT) found |= KAMPORT_WRITABLE;
    return found;
}

void kamport_catch_stop_signals() {
    if (g_stop_pipe[0] < 0 && pipe2(g_stop_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        g_stop_pipe[0] = g_stop_pipe[1] = -1;
    }
    struct sigaction sa{};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

int64_t kamport_now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int wake_timer_open() { return timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC); }

void wake_timer_arm(int fd, int64_t at_ms) {
    if (fd < 0) return;
    uint64_t expirations;
    ssize_t r = ::read(fd, &expirations, sizeof expirations); // clear a past expiry
    (void)r;
    itimerspec its{};
    if (at_ms >= 0) {
        its.it_value.tv_sec = time_t(at_ms / 1000);
        its.it_value.tv_nsec = long(at_ms % 1000) * 1000000;
        if (its.it_value.tv_sec == 0 && its.it_value.tv_nsec == 0) its.it_value.tv_nsec = 1;
    }
    timerfd_settime(fd, TFD_TIMER_ABSTIME, &its, nullptr);
}

void wake_timer_close(int fd) {
    if (fd >= 0) close(fd);
}
