// A Telnet or raw TCP server inside a test: a listener on 127.0.0.1 with a free port,
// sending and taking bytes, and the client's stream split as an RFC 2217 server reads
// it (data, option verbs, Com Port Control commands).
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/pc/net_line.h"

namespace nettest {

using namespace telnet;

// A listening socket on 127.0.0.1 with a free port.
struct Listener {
    int fd = -1;
    int port = 0;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 4) == 0) {
            socklen_t len = sizeof a;
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
            port = ntohs(a.sin_port);
        }
    }
    ~Listener() {
        if (fd >= 0) ::close(fd);
    }
    // The connection that came in (non-blocking), or -1 after two seconds.
    int accept_peer() const {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) return -1;
        return accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    }
};

// A port with nobody listening on it.
inline int closed_port() {
    Listener l;
    return l.port;
}

inline void send_all(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t r = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (r > 0) done += static_cast<size_t>(r);
        else {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }
}

// What arrived at a peer within a short while.
inline std::vector<uint8_t> take_from(int fd, int wait_ms = 300) {
    std::vector<uint8_t> got;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (std::chrono::steady_clock::now() < until) {
        uint8_t buf[4096];
        ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r > 0) {
            got.insert(got.end(), buf, buf + r);
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 20);
    }
    return got;
}

// The client's stream split as a Telnet server reads it: data bytes, option verbs and
// Com Port Control commands (the bytes after COM-PORT-OPTION, IAC undoubled).
struct ClientStream {
    std::vector<uint8_t> data;
    std::vector<std::vector<uint8_t>> verbs;    // {verb, option}
    std::vector<std::vector<uint8_t>> commands; // {code, value...}
};

inline ClientStream scan(const std::vector<uint8_t>& in) {
    ClientStream s;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != IAC) {
            s.data.push_back(in[i]);
            continue;
        }
        if (++i >= in.size()) break;
        uint8_t c = in[i];
        if (c == IAC) {
            s.data.push_back(IAC);
        } else if (c >= WILL && c <= DONT && i + 1 < in.size()) {
            s.verbs.push_back({c, in[++i]});
        } else if (c == SB) {
            std::vector<uint8_t> body;
            for (++i; i < in.size(); ++i) {
                if (in[i] == IAC && i + 1 < in.size() && in[i + 1] == IAC) {
                    body.push_back(IAC);
                    ++i;
                } else if (in[i] == IAC && i + 1 < in.size() && in[i + 1] == SE) {
                    ++i;
                    break;
                } else {
                    body.push_back(in[i]);
                }
            }
            if (!body.empty() && body[0] == OPT_COM_PORT) s.commands.emplace_back(body.begin() + 1, body.end());
        }
    }
    return s;
}

inline std::vector<uint8_t> notify(uint8_t code, uint8_t value) {
    return {IAC, SB, OPT_COM_PORT, uint8_t(CPC_SERVER + code), value, IAC, SE};
}

// Take what arrives at a peer into a stream until a condition on the whole holds, at
// most limit_ms; true when it came to hold.
template <class Pred>
bool take_until(int fd, std::vector<uint8_t>& stream, Pred pred, int limit_ms = 3000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!pred(stream)) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::vector<uint8_t> more = take_from(fd, 20);
        stream.insert(stream.end(), more.begin(), more.end());
    }
    return true;
}

// True when the client sent a Com Port Control command.
inline bool has_command(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& command) {
    ClientStream s = scan(stream);
    return std::find(s.commands.begin(), s.commands.end(), command) != s.commands.end();
}

} // namespace nettest
