#include "platform/pc/net_line.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/text.h"
#include "platform/dos/signals.h"

namespace {

using namespace telnet;

uint64_t now_ms() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// The errors of a connection that is gone for good.
bool connection_gone(int err) {
    return err == ECONNRESET || err == EPIPE || err == ETIMEDOUT || err == EHOSTUNREACH ||
           err == ENETUNREACH || err == ENOTCONN || err == ECONNABORTED || err == EHOSTDOWN ||
           err == ENETDOWN;
}

// Keep-alive probes and a bound on unanswered data, so that a server that vanished
// (its power gone, the network cut) is noticed within about half a minute.
void tune_socket(int fd) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    int idle = 10, interval = 5, count = 3;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    unsigned timeout_ms = 30000;
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout_ms, sizeof timeout_ms);
}

// Parity letters as SET-PARITY values.
struct ParityCode {
    char letter;
    uint8_t code;
};
constexpr ParityCode PARITY_CODES[] = {{'N', 1}, {'O', 2}, {'E', 3}, {'M', 4}, {'S', 5}};

// How much received data the line keeps before it stops reading the connection (the
// far end is then held back by TCP's flow control).
constexpr size_t RX_KEEP = 4096;
constexpr size_t TX_KEEP = 4096;
// The most the line keeps for a server that does not take it: the data (each byte
// doubled at worst) and room for the Telnet answers and commands. A server that
// leaves more than that unread while it goes on sending requests is not there any
// more for the line: the connection counts as lost.
constexpr size_t OUT_LIMIT = 2 * TX_KEEP + 65536;

class NetLine final : public SerialLine {
public:
    NetLine(int fd, std::string name, bool telnet) : fd_(fd), name_(std::move(name)), telnet_(telnet) {
        if (telnet_) {
            // Binary both ways, no go-aheads, and the Com Port Control option offered.
            const uint8_t hello[] = {IAC, WILL, OPT_BINARY, IAC, DO, OPT_BINARY, IAC, WILL, OPT_SGA,
                                     IAC, DO, OPT_SGA, IAC, WILL, OPT_COM_PORT};
            out_.insert(out_.end(), std::begin(hello), std::end(hello));
            asked_us_[OPT_BINARY] = asked_us_[OPT_SGA] = asked_us_[OPT_COM_PORT] = true;
            asked_him_[OPT_BINARY] = asked_him_[OPT_SGA] = true;
            flush();
        }
    }

    ~NetLine() override {
        uint64_t until = now_ms() + 1000;
        while (!flush() && !lost_ && now_ms() < until) {
            pollfd p{fd_, POLLOUT, 0};
            poll(&p, 1, 50);
        }
        if (fd_ >= 0) ::close(fd_);
    }

    int poll_fd() const override { return lost_ ? -1 : fd_; }
    int poll_interval_ms() const override { return lost_ ? 1000 : 10; }

    int read(RxChar* out, int max) override {
        if (lost_) return 0;
        if (!telnet_) return read_raw(out, max);
        if (rx_.empty()) pump();
        int n = 0;
        while (n < max && !rx_.empty()) {
            out[n++] = rx_.front();
            rx_.pop_front();
        }
        return n;
    }

    bool write(uint8_t byte) override {
        if (lost_) return true; // nobody there: the byte is gone with the connection
        if (data_out_ >= TX_KEEP) {
            flush();
            if (data_out_ >= TX_KEEP) return false;
        }
        out_.push_back(byte);
        if (telnet_ && byte == IAC) out_.push_back(IAC);
        ++data_out_;
        return true;
    }

    bool flush() override {
        if (lost_) out_.clear();
        while (!out_.empty()) {
            ssize_t r = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
            if (r > 0) {
                out_.erase(out_.begin(), out_.begin() + r);
                continue;
            }
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && connection_gone(errno)) {
                lost_ = true;
                out_.clear();
            }
            break;
        }
        if (out_.empty()) data_out_ = 0;
        else if (data_out_ > out_.size()) data_out_ = out_.size();
        return out_.empty();
    }

    bool wants_writable() const override { return !out_.empty() && !lost_; }

    uint8_t modem_lines() override {
        if (lost_) return 0; // no connection, no lines
        if (!telnet_) return modem::CTS | modem::DSR | modem::DCD;
        // While RTS holds the data back, the connection is still read as far as there is
        // room to keep its data: the negotiation and the server's reports behind a few
        // characters held go on (a report is then not held behind them either: CTS
        // coming back must reach the UART while its input waits).
        if (!rts_ && rx_.size() < RX_KEEP) pump();
        lines_news_ = false;
        if (reported_) lines_known_ = true;
        return lines_;
    }

    bool modem_lines_known() const override { return !telnet_ || lost_ || lines_known_; }

    int wake_in_ms() const override {
        if (lines_news_) return 0; // a report read with the data: the UART is to see it now
        // While RTS holds input back, look for the server's reports now and then.
        return telnet_ && !rts_ && !lost_ ? 50 : -1;
    }

    void set_control(bool dtr, bool rts) override {
        if (!telnet_) {
            rts_ = rts;
            return;
        }
        if (com_ready_ && dtr != dtr_) control(dtr ? CTL_DTR_ON : CTL_DTR_OFF);
        if (com_ready_ && rts != rts_) control(rts ? CTL_RTS_ON : CTL_RTS_OFF);
        dtr_ = dtr;
        rts_ = rts;
        flush();
    }

    void set_format(long bps, int data_bits, char parity, int stop_bits) override {
        bps_ = bps;
        data_bits_ = data_bits;
        parity_ = parity;
        stop_bits_ = stop_bits;
        if (!telnet_ || !com_ready_) return;
        send_format();
        flush();
    }

    void set_break(bool on) override {
        if (!telnet_) return;
        break_ = on;
        if (com_ready_) {
            control(on ? CTL_BREAK_ON : CTL_BREAK_OFF);
            flush();
        }
    }

    std::string name() const override { return name_; }

    void poll_trouble(short revents) override {
        if (revents & (POLLHUP | POLLERR | POLLNVAL)) lost_ = true;
    }

    bool lost() const override { return lost_; }

private:
    int read_raw(RxChar* out, int max) {
        uint8_t buf[512];
        size_t want = std::min<size_t>(sizeof buf, static_cast<size_t>(max));
        ssize_t r = ::recv(fd_, buf, want, 0);
        if (r == 0) {
            lost_ = true; // the far end closed the connection
            return 0;
        }
        if (r < 0) {
            if (connection_gone(errno)) lost_ = true;
            return 0;
        }
        for (ssize_t i = 0; i < r; ++i) out[i] = {buf[i], 0};
        return static_cast<int>(r);
    }

    // Read what the server sent, as far as there is room for its data, and take the
    // Telnet commands out of it. Stops after a change of the modem lines, so that the
    // UART sees every change on its own; while RTS is on it is not called again before
    // the characters read so far are taken, so that the UART sees a change after the
    // data that came before it.
    void pump() {
        while (!lost_ && rx_.size() < RX_KEEP) {
            if (raw_pos_ == raw_.size()) {
                raw_.clear();
                raw_pos_ = 0;
                uint8_t buf[1024];
                ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
                if (r == 0) {
                    lost_ = true;
                    return;
                }
                if (r < 0) {
                    if (connection_gone(errno)) lost_ = true;
                    return;
                }
                raw_.assign(buf, buf + r);
            }
            while (!lost_ && raw_pos_ < raw_.size() && rx_.size() < RX_KEEP) {
                if (take(raw_[raw_pos_++])) return;
            }
        }
    }

    // One byte from the server through the Telnet reader; true when the modem lines
    // changed.
    bool take(uint8_t b) {
        switch (state_) {
        case State::data:
            if (b == IAC) state_ = State::iac;
            else deliver(b);
            return false;
        case State::iac:
            state_ = State::data;
            if (b == IAC) deliver(IAC);
            else if (b == WILL || b == WONT || b == DO || b == DONT) {
                verb_ = b;
                state_ = State::option;
            } else if (b == SB) {
                sb_.clear();
                state_ = State::sub;
            }
            return false; // NOP, GA and the like mean nothing here
        case State::option:
            state_ = State::data;
            negotiate(verb_, b);
            return false;
        case State::sub:
            if (b == IAC) state_ = State::sub_iac;
            else if (sb_.size() < 64) sb_.push_back(b);
            return false;
        case State::sub_iac:
            if (b == IAC) {
                if (sb_.size() < 64) sb_.push_back(IAC);
                state_ = State::sub;
                return false;
            }
            if (b == SB) {
                // A new one begins before the last was ended: that one is broken and
                // goes whole, so that none of its bytes is taken for data.
                sb_.clear();
                state_ = State::sub;
                return false;
            }
            state_ = State::data; // SE, or a broken subnegotiation: it ends here
            return subnegotiation();
        }
        return false;
    }

    void deliver(uint8_t b) {
        rx_.push_back({b, pending_errors_});
        pending_errors_ = 0;
    }

    void reply(uint8_t verb, uint8_t opt) {
        const uint8_t cmd[] = {IAC, verb, opt};
        out_.insert(out_.end(), std::begin(cmd), std::end(cmd));
        keep_bounded();
    }

    // Past OUT_LIMIT, what the server has not taken goes out now or the connection is
    // given up.
    void keep_bounded() {
        if (out_.size() <= OUT_LIMIT || lost_) return;
        flush();
        if (out_.size() <= OUT_LIMIT) return;
        give_up();
    }

    // The connection is over for the line: what waits for the server goes, and the
    // server is told at once (a reset, rather than an end queued behind what it does
    // not read), whether or not the program has let go of the line yet.
    void give_up() {
        lost_ = true;
        out_.clear();
        data_out_ = 0;
        linger abort{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(fd_);
        fd_ = -1;
    }

    // The options the line takes on its own side (DO) and on the server's (WILL).
    static bool ours(uint8_t opt) { return opt == OPT_BINARY || opt == OPT_SGA || opt == OPT_COM_PORT; }
    static bool theirs(uint8_t opt) { return opt == OPT_BINARY || opt == OPT_SGA; }

    void negotiate(uint8_t verb, uint8_t opt) {
        switch (verb) {
        case DO:
            if (!ours(opt)) {
                reply(WONT, opt);
            } else if (!us_[opt]) {
                us_[opt] = true;
                if (!asked_us_[opt]) reply(WILL, opt);
                asked_us_[opt] = false;
                if (opt == OPT_COM_PORT) start_com_port();
            }
            break;
        case DONT:
            if (us_[opt] || asked_us_[opt]) {
                if (us_[opt]) reply(WONT, opt);
                us_[opt] = asked_us_[opt] = false;
                if (opt == OPT_COM_PORT) {
                    com_ready_ = false;
                    lines_known_ = true; // no reports will come: the stand-in stays
                }
            }
            break;
        case WILL:
            if (!theirs(opt)) {
                reply(DONT, opt);
            } else if (!him_[opt]) {
                him_[opt] = true;
                if (!asked_him_[opt]) reply(DO, opt);
                asked_him_[opt] = false;
            }
            break;
        case WONT:
            if (him_[opt] || asked_him_[opt]) {
                if (him_[opt]) reply(DONT, opt);
                him_[opt] = asked_him_[opt] = false;
            }
            break;
        }
        flush();
    }

    // The server took the Com Port Control option: hardware flow control on its
    // device, reports of every modem line and of line errors, then the line's format,
    // DTR and RTS as the UART has them.
    void start_com_port() {
        com_ready_ = true;
        control(CTL_FLOW_HARDWARE);
        command(CPC_SET_LINESTATE_MASK, {0x1E}); // overrun, parity, framing, break
        command(CPC_SET_MODEMSTATE_MASK, {0xFF});
        if (bps_ > 0) send_format();
        control(dtr_ ? CTL_DTR_ON : CTL_DTR_OFF);
        control(rts_ ? CTL_RTS_ON : CTL_RTS_OFF);
        if (break_) control(CTL_BREAK_ON);
    }

    void send_format() {
        uint32_t b = static_cast<uint32_t>(bps_);
        command(CPC_SET_BAUDRATE, {uint8_t(b >> 24), uint8_t(b >> 16), uint8_t(b >> 8), uint8_t(b)});
        command(CPC_SET_DATASIZE, {uint8_t(data_bits_ >= 5 && data_bits_ <= 8 ? data_bits_ : 8)});
        uint8_t parity = 1;
        for (const ParityCode& p : PARITY_CODES)
            if (p.letter == parity_) parity = p.code;
        command(CPC_SET_PARITY, {parity});
        command(CPC_SET_STOPSIZE, {uint8_t(stop_bits_ == 2 ? 2 : 1)});
    }

    void control(uint8_t value) { command(CPC_SET_CONTROL, {value}); }

    // IAC SB COM-PORT-OPTION code value... IAC SE, with a 0xFF in the value doubled.
    void command(uint8_t code, std::initializer_list<uint8_t> value) {
        const uint8_t head[] = {IAC, SB, OPT_COM_PORT, code};
        out_.insert(out_.end(), std::begin(head), std::end(head));
        for (uint8_t v : value) {
            out_.push_back(v);
            if (v == IAC) out_.push_back(IAC);
        }
        out_.push_back(IAC);
        out_.push_back(SE);
        keep_bounded();
    }

    // A finished subnegotiation; true when it changed the modem lines.
    bool subnegotiation() {
        if (sb_.size() < 3 || sb_[0] != OPT_COM_PORT) return false;
        uint8_t code = sb_[1], value = sb_[2];
        if (code == CPC_SERVER + CPC_NOTIFY_MODEMSTATE) {
            reported_ = true;
            uint8_t before = lines_;
            lines_ = static_cast<uint8_t>(value & 0xF0);
            if (lines_ != before || !lines_known_) lines_news_ = true;
            return lines_news_;
        }
        if (code == CPC_SERVER + CPC_NOTIFY_LINESTATE) {
            if (value & lsr_err::BREAK) rx_.push_back({0x00, lsr_err::BREAK});
            pending_errors_ |= static_cast<uint8_t>(value & (lsr_err::OVERRUN | lsr_err::PARITY | lsr_err::FRAMING));
        }
        return false;
    }

    enum class State { data, iac, option, sub, sub_iac };

    int fd_; // -1 once the connection is given up
    std::string name_;
    bool telnet_;
    // Set by the interrupt thread, read by the main loop.
    std::atomic<bool> lost_{false};
    std::vector<uint8_t> out_; // bytes for the connection, Telnet-encoded
    size_t data_out_ = 0;      // how many of them the UART gave
    std::vector<uint8_t> raw_; // bytes from the connection not read through yet
    size_t raw_pos_ = 0;
    std::deque<RxChar> rx_;    // received characters for the UART
    State state_ = State::data;
    uint8_t verb_ = 0;
    std::vector<uint8_t> sb_;
    bool us_[256] = {}, him_[256] = {}, asked_us_[256] = {}, asked_him_[256] = {};
    bool com_ready_ = false;
    // Until the server reports them, the lines read as on a device without modem lines.
    uint8_t lines_ = modem::CTS | modem::DSR | modem::DCD;
    bool lines_news_ = false; // changed since modem_lines() last gave them
    bool reported_ = false;    // the server has told the lines
    // ... and modem_lines() has given them (or the server will never tell them).
    std::atomic<bool> lines_known_{false};
    uint8_t pending_errors_ = 0;
    bool dtr_ = false, rts_ = false, break_ = false;
    long bps_ = 0;
    int data_bits_ = 8;
    char parity_ = 'N';
    int stop_bits_ = 1;
};

// The name lookup runs in a thread of its own, which a dial that gives up leaves
// behind; what it finds is freed by whichever side is last.
struct Lookup {
    std::mutex mutex;
    bool done = false;
    int result = 0;
    addrinfo* found = nullptr;
    ~Lookup() {
        if (found) freeaddrinfo(found);
    }
};

} // namespace

struct NetDial {
    std::string device;
    NetBinding where;
    uint64_t deadline = 0;
    std::shared_ptr<Lookup> lookup;
    std::vector<addrinfo*> addresses; // to try, in order (pointing into lookup->found)
    size_t next = 0;
    int fd = -1;     // the connect in progress
    bool connected = false;
    std::string last_error;
};

void NetDialDeleter::operator()(NetDial* d) const {
    if (d && d->fd >= 0) ::close(d->fd);
    delete d;
}

bool is_net_binding(const std::string& device) {
    auto starts = [&](const char* prefix) {
        size_t n = std::strlen(prefix);
        return device.size() >= n && equal_nocase(device.substr(0, n), prefix);
    };
    return starts("tcp:") || starts("rfc2217:");
}

bool parse_net_binding(const std::string& device, NetBinding& out, std::string& reason) {
    reason.clear();
    size_t colon = device.find(':');
    if (colon == std::string::npos || !is_net_binding(device)) {
        reason = device + ": not a network line (tcp:HOST:PORT or rfc2217:HOST:PORT)";
        return false;
    }
    out = NetBinding{};
    out.telnet = equal_nocase(device.substr(0, colon), "rfc2217");
    std::string rest = device.substr(colon + 1);
    size_t port_colon;
    if (!rest.empty() && rest[0] == '[') {
        size_t close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            reason = device + ": an IPv6 address is written [ADDRESS]:PORT";
            return false;
        }
        out.host = rest.substr(1, close - 1);
        port_colon = close + 1;
    } else {
        port_colon = rest.rfind(':');
        if (port_colon == std::string::npos) {
            reason = device + ": no port (HOST:PORT)";
            return false;
        }
        out.host = rest.substr(0, port_colon);
        if (out.host.find(':') != std::string::npos) {
            reason = device + ": an IPv6 address goes in brackets ([ADDRESS]:PORT)";
            return false;
        }
    }
    out.port = rest.substr(port_colon + 1);
    if (out.host.empty()) {
        reason = device + ": no host";
        return false;
    }
    if (out.port.empty()) {
        reason = device + ": no port";
        return false;
    }
    return true;
}

NetDialPtr net_dial_start(const std::string& device, std::string& reason) {
    NetBinding where;
    if (!parse_net_binding(device, where, reason)) return nullptr;
    NetDialPtr d(new NetDial);
    d->device = device;
    d->where = where;
    d->deadline = now_ms() + NET_CONNECT_TIMEOUT_MS;
    d->lookup = std::make_shared<Lookup>();
    // An address in figures needs no lookup; a name is looked up beside the caller.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(where.host.c_str(), where.port.c_str(), &hints, &found);
    if (rc == 0 || rc != EAI_NONAME) {
        d->lookup->result = rc;
        d->lookup->found = rc == 0 ? found : nullptr;
        d->lookup->done = true;
    } else {
        std::shared_ptr<Lookup> lookup = d->lookup;
        std::string host = where.host, port = where.port;
        std::thread([lookup, host, port] {
            addrinfo h{};
            h.ai_family = AF_UNSPEC;
            h.ai_socktype = SOCK_STREAM;
            addrinfo* res = nullptr;
            int r = getaddrinfo(host.c_str(), port.c_str(), &h, &res);
            std::lock_guard<std::mutex> guard(lookup->mutex);
            lookup->result = r;
            lookup->found = r == 0 ? res : nullptr;
            lookup->done = true;
        }).detach();
    }
    return d;
}

namespace {

std::string where_text(const NetDial& d) { return d.where.host + " port " + d.where.port; }

// Start connecting to the next address; false when there is none left.
bool connect_next(NetDial& d) {
    while (d.next < d.addresses.size()) {
        addrinfo* a = d.addresses[d.next++];
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            d.last_error = std::strerror(errno);
            continue;
        }
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            d.fd = fd;
            d.connected = true;
            return true;
        }
        if (errno == EINPROGRESS) {
            d.fd = fd;
            return true;
        }
        d.last_error = std::strerror(errno);
        ::close(fd);
    }
    return false;
}

} // namespace

DialState net_dial_step(NetDial& d, int wait_ms, std::string& reason) {
    reason.clear();
    if (d.connected) return DialState::connected;
    uint64_t until = now_ms() + static_cast<uint64_t>(wait_ms > 0 ? wait_ms : 0);
    for (;;) {
        uint64_t now = now_ms();
        if (now >= d.deadline) {
            reason = where_text(d) + ": " + std::strerror(ETIMEDOUT);
            return DialState::failed;
        }
        uint64_t limit = std::min(until, d.deadline);
        int slice = static_cast<int>(limit > now ? limit - now : 0);
        if (d.addresses.empty()) {
            bool done;
            {
                std::lock_guard<std::mutex> guard(d.lookup->mutex);
                done = d.lookup->done;
            }
            if (!done) {
                if (slice == 0) return DialState::pending;
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(slice, 20)));
                continue;
            }
            if (d.lookup->result != 0) {
                reason = where_text(d) + ": " + gai_strerror(d.lookup->result);
                return DialState::failed;
            }
            for (addrinfo* a = d.lookup->found; a; a = a->ai_next) d.addresses.push_back(a);
            if (d.addresses.empty()) {
                reason = where_text(d) + ": no address";
                return DialState::failed;
            }
            if (!connect_next(d)) {
                reason = where_text(d) + ": " + d.last_error;
                return DialState::failed;
            }
            if (d.connected) return DialState::connected;
        }
        pollfd p{d.fd, POLLOUT, 0};
        int r = ::poll(&p, 1, slice);
        if (r == 0) return DialState::pending;
        if (r < 0) {
            if (errno == EINTR) return DialState::pending;
            reason = where_text(d) + ": " + std::strerror(errno);
            return DialState::failed;
        }
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(d.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        if (err == 0) {
            d.connected = true;
            return DialState::connected;
        }
        d.last_error = std::strerror(err);
        ::close(d.fd);
        d.fd = -1;
        if (!connect_next(d)) {
            reason = where_text(d) + ": " + d.last_error;
            return DialState::failed;
        }
        if (d.connected) return DialState::connected;
    }
}

std::unique_ptr<SerialLine> net_dial_line(NetDial& d) {
    if (!d.connected || d.fd < 0) return nullptr;
    int fd = d.fd;
    d.fd = -1;
    d.connected = false;
    tune_socket(fd);
    return net_line_on_socket(fd, d.device, d.where.telnet);
}

std::unique_ptr<SerialLine> net_line_on_socket(int fd, const std::string& name, bool telnet) {
    return std::make_unique<NetLine>(fd, name, telnet);
}

namespace {
NetWaitHook g_wait_hook = nullptr;
}

void net_set_wait_hook(NetWaitHook hook) { g_wait_hook = hook; }

std::string net_binding_address(const std::string& device) {
    size_t colon = device.find(':');
    return colon == std::string::npos ? device : device.substr(colon + 1);
}

std::unique_ptr<SerialLine> open_net_line(const std::string& device, std::string& reason) {
    NetDialPtr d = net_dial_start(device, reason);
    if (!d) return nullptr;
    for (;;) {
        switch (net_dial_step(*d, 50, reason)) {
        case DialState::connected: return net_dial_line(*d);
        case DialState::failed: return nullptr;
        case DialState::pending: break;
        }
        if (signals_termination_requested()) {
            reason = where_text(*d) + ": the connection was given up (the program is ending)";
            return nullptr;
        }
        if (g_wait_hook && g_wait_hook()) {
            reason = where_text(*d) + ": the connection was given up";
            return nullptr;
        }
    }
}
