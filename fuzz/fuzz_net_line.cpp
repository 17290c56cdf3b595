// What a serial server on the network sends, through the network line as the interrupt
// thread drives it: the line holds one end of a socket pair, the target plays the
// server at the other. Each input is a run of chunks: bytes from the server, which the
// line then reads as the UART does (its modem lines, reads of up to 16 characters,
// flushes) until it has taken all of them, and between them what the UART does to the
// line (data bytes to send, DTR and RTS, break, the line's format).
//
// The first byte chooses the line and the server: bit 0 set gives a raw TCP line (else
// Telnet with Com Port Control), bit 1 set a server that never reads what the line
// sends (else it takes it after every chunk). Then each chunk starts with a byte h:
// below 0xC0, the next (h % 64) + 1 bytes come from the server; 0xC0-0xCF, the next
// byte is data for the line to send; 0xD0-0xD7, DTR and RTS from bits 0 and 1;
// 0xD8-0xDF, break on or off from bit 0; 0xE0-0xFF, the next byte chooses a speed and
// h the data bits, parity and stop bits.
//
// Checked: the characters the line gives the UART are the data the server sent, with
// its commands taken out and 0xFF undoubled (a subnegotiation ends at IAC SE, or at IAC
// and any byte but IAC); a raw line passes every byte untouched; the modem lines have
// only their four bits; what the line sends the server is whole Telnet, offers and
// accepts only the options it speaks (binary, suppress go-ahead, Com Port Control),
// carries only client Com Port Control commands, and holds the data the UART gave, in
// order and undoubled.
#include "fuzz_support.h"

#include <sys/socket.h>

#include "platform/pc/net_line.h"

namespace {

using namespace telnet;

// A Telnet stream taken apart as RFC 854 reads it, a byte at a time.
struct TelnetReader {
    enum class State { data, iac, option, sub, sub_iac } state = State::data;
    uint8_t verb = 0;
    std::vector<uint8_t> sub;
    std::vector<uint8_t> data;                         // the data bytes, undoubled
    std::vector<std::pair<uint8_t, uint8_t>> verbs;    // option verbs with their option
    std::vector<std::vector<uint8_t>> subnegotiations; // whole ones, IAC undoubled

    void take(uint8_t b) {
        switch (state) {
        case State::data:
            if (b == IAC) state = State::iac;
            else data.push_back(b);
            break;
        case State::iac:
            state = State::data;
            if (b == IAC) data.push_back(IAC);
            else if (b >= WILL) {
                verb = b;
                state = State::option;
            } else if (b == SB) {
                sub.clear();
                state = State::sub;
            }
            break;
        case State::option:
            verbs.emplace_back(verb, b);
            state = State::data;
            break;
        case State::sub:
            if (b == IAC) state = State::sub_iac;
            else sub.push_back(b);
            break;
        case State::sub_iac:
            if (b == IAC) {
                sub.push_back(IAC);
                state = State::sub;
            } else {
                if (b == SE) subnegotiations.push_back(sub);
                state = State::data;
            }
            break;
        }
    }
    void take(const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) take(p[i]);
    }
};

constexpr long SPEEDS[] = {50, 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr char PARITIES[] = {'N', 'O', 'E', 'M', 'S'};

struct Session {
    bool raw = false;
    bool server_reads = true;
    int server = -1;
    std::unique_ptr<SerialLine> line;
    std::vector<uint8_t> from_server; // everything the server sent
    std::vector<uint8_t> to_server;   // everything the server took
    std::vector<uint8_t> given;       // data bytes the line took from the UART
    std::vector<uint8_t> delivered;   // characters the line gave the UART (breaks left out)

    bool rts = true; // while RTS is off the UART reads no data, only the modem lines

    // The line's part after bytes came: read until it has taken everything the server
    // sent (a read that stopped at a change of the modem lines is taken up again);
    // while RTS is off, the modem lines are read (the line looks for the server's
    // reports then) until no change is waiting.
    void line_reads() {
        for (int turns = 0; turns < 100000 && !line->lost(); ++turns) {
            const uint8_t lines = line->modem_lines();
            FUZZ_CHECK((lines & 0x0F) == 0);
            if (!rts) {
                if (line->wake_in_ms() != 0) return;
                continue;
            }
            RxChar in[16];
            const int n = line->read(in, 16);
            FUZZ_CHECK(n >= 0 && n <= 16);
            for (int i = 0; i < n; ++i) {
                FUZZ_CHECK((in[i].errors & ~0x1E) == 0);
                if (in[i].errors & lsr_err::BREAK) FUZZ_CHECK(in[i].byte == 0);
                else delivered.push_back(in[i].byte);
            }
            line->flush();
            if (n == 0 && line->wake_in_ms() != 0) return;
        }
        FUZZ_CHECK(line->lost());
    }

    // The server sends; when the line's side is full it waits for the line to read,
    // and while RTS holds the line back the rest is not sent (TCP holds the server).
    void server_sends(const uint8_t* p, size_t n) {
        bool stalled = false;
        while (n > 0) {
            const ssize_t r = ::send(server, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (r <= 0) {
                if (stalled && !rts) return;
                stalled = true;
                line_reads();
                if (line->lost()) return;
                continue;
            }
            stalled = false;
            from_server.insert(from_server.end(), p, p + r);
            p += r;
            n -= static_cast<size_t>(r);
        }
        line_reads();
    }

    void server_takes() {
        uint8_t buf[4096];
        for (;;) {
            const ssize_t r = ::recv(server, buf, sizeof buf, MSG_DONTWAIT);
            if (r <= 0) return;
            to_server.insert(to_server.end(), buf, buf + r);
        }
    }

    void uart_sends(uint8_t byte) {
        if (line->write(byte) && !line->lost()) given.push_back(byte);
        line->flush();
    }
};

// What the line sent the server, checked whole.
void check_to_server(const Session& s, bool all_sent) {
    if (s.raw) {
        FUZZ_CHECK(s.to_server.size() <= s.given.size());
        FUZZ_CHECK(std::equal(s.to_server.begin(), s.to_server.end(), s.given.begin()));
        if (all_sent) FUZZ_CHECK(s.to_server == s.given);
        return;
    }
    TelnetReader r;
    r.take(s.to_server.data(), s.to_server.size());
    FUZZ_CHECK(r.data.size() <= s.given.size());
    FUZZ_CHECK(std::equal(r.data.begin(), r.data.end(), s.given.begin()));
    for (const auto& [verb, opt] : r.verbs) {
        FUZZ_CHECK(verb >= WILL && verb <= DONT);
        const bool ours = opt == OPT_BINARY || opt == OPT_SGA || opt == OPT_COM_PORT;
        const bool theirs = opt == OPT_BINARY || opt == OPT_SGA;
        if (verb == WILL) FUZZ_CHECK(ours);
        if (verb == DO) FUZZ_CHECK(theirs);
    }
    for (const std::vector<uint8_t>& sub : r.subnegotiations) {
        FUZZ_CHECK(sub.size() >= 3 && sub[0] == OPT_COM_PORT);
        FUZZ_CHECK(sub[1] >= CPC_SET_BAUDRATE && sub[1] <= CPC_SET_MODEMSTATE_MASK);
    }
    if (all_sent) {
        FUZZ_CHECK(r.state == TelnetReader::State::data);
        FUZZ_CHECK(r.data == s.given);
    }
}

// What the line gave the UART against the server's stream read by RFC 854.
void check_delivered(const Session& s) {
    if (s.raw) {
        FUZZ_CHECK(s.delivered == s.from_server);
        return;
    }
    TelnetReader r;
    r.take(s.from_server.data(), s.from_server.size());
    FUZZ_CHECK(s.delivered == r.data);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Reader in{data, size};
    Session s;
    const uint8_t start = in.byte();
    s.raw = start & 1;
    s.server_reads = !(start & 2);

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
    s.server = pair[1];
    s.line = net_line_on_socket(pair[0], "rfc2217:fuzz:1", !s.raw);
    // The UART's first words to a new line.
    s.line->set_format(9600, 8, 'N', 1);
    s.line->set_control(true, true);

    uint8_t chunk[64];
    while (!in.empty() && !s.line->lost()) {
        const uint8_t h = in.byte();
        if (h < 0xC0) {
            size_t n = 0, want = (h % 64) + 1;
            while (n < want && !in.empty()) chunk[n++] = in.byte();
            s.server_sends(chunk, n);
        } else if (h < 0xD0) {
            s.uart_sends(in.byte());
        } else if (h < 0xD8) {
            s.rts = h & 2;
            s.line->set_control(h & 1, s.rts);
            s.line_reads();
        } else if (h < 0xE0) {
            s.line->set_break(h & 1);
        } else {
            const uint8_t pick = in.byte();
            s.line->set_format(SPEEDS[pick % std::size(SPEEDS)], 5 + (h & 3),
                               PARITIES[(h >> 2) % std::size(PARITIES)], (h & 0x10) ? 2 : 1);
        }
        if (s.server_reads) s.server_takes();
        check_to_server(s, false);
    }
    if (!s.line->lost() && !s.rts) { // what RTS held back comes in now
        s.rts = true;
        s.line->set_control(true, true);
        s.line_reads();
    }
    if (!s.line->lost()) {
        check_delivered(s);
        if (s.server_reads) {
            s.line->flush();
            s.server_takes();
            check_to_server(s, true);
        }
    }
    // The server goes first, so the line's closing does not wait for it to read.
    ::close(s.server);
    s.line.reset();
    return 0;
}
