// Network serial lines against servers inside the test: the binding's forms, raw TCP
// (bytes both ways untouched, nothing lost while the line is not read, the far end's
// close as a lost device, a refused connection's reason, a host name with more than one
// address), and the RFC 2217 option exchange against a scripted Telnet server (the
// line's settings, RTS on and off, the modem lines it reports, IAC doubled and
// undoubled, line errors).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net_server.h"
#include "platform/pc/io.h"
#include "platform/pc/net_line.h"

namespace {

using namespace telnet;
using namespace nettest;

// Read a line's received characters for a while (the UART's part), calling its
// modem_lines() and flush() between reads as the interrupt thread does.
std::vector<RxChar> read_line(SerialLine& line, size_t want, int wait_ms = 1000) {
    std::vector<RxChar> got;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (got.size() < want && std::chrono::steady_clock::now() < until && !line.lost()) {
        line.flush();
        line.modem_lines();
        RxChar in[16];
        int n = line.read(in, 16);
        got.insert(got.end(), in, in + n);
        if (n == 0) {
            pollfd p{line.poll_fd(), POLLIN, 0};
            ::poll(&p, 1, 10);
        }
    }
    return got;
}

std::string text_of(const std::vector<RxChar>& chars) {
    std::string s;
    for (const RxChar& c : chars) s.push_back(static_cast<char>(c.byte));
    return s;
}

// A server's requests for options the line does not know (each one is answered).
std::vector<uint8_t> unknown_option_requests() {
    std::vector<uint8_t> requests;
    for (int i = 0; i < 4096; ++i) {
        uint8_t opt = static_cast<uint8_t>(100 + i % 100);
        requests.insert(requests.end(), {IAC, DO, opt, IAC, WILL, opt});
    }
    return requests;
}

// ---- the binding's forms ----

struct BindingCase {
    const char* name;
    const char* device;
    bool valid;
    bool telnet;
    const char* host;
    const char* port;
};

const BindingCase BINDINGS[] = {
    {"ipv4", "tcp:192.168.1.20:4001", true, false, "192.168.1.20", "4001"},
    {"host_name", "tcp:shack-pi.local:4001", true, false, "shack-pi.local", "4001"},
    {"any_case_and_service", "TCP:kamserver:telnet", true, false, "kamserver", "telnet"},
    {"rfc2217", "rfc2217:10.0.0.5:2217", true, true, "10.0.0.5", "2217"},
    {"ipv6_in_brackets", "tcp:[::1]:4001", true, false, "::1", "4001"},
    {"rfc2217_ipv6", "RFC2217:[fe80::1%eth0]:7000", true, true, "fe80::1%eth0", "7000"},
    {"ipv6_without_brackets", "tcp:::1:4001", false, false, "", ""},
    {"no_port", "tcp:kamserver", false, false, "", ""},
    {"empty_port", "tcp:kamserver:", false, false, "", ""},
    {"no_host", "tcp::4001", false, false, "", ""},
    {"bracket_not_closed", "tcp:[::1:4001", false, false, "", ""},
    {"nothing_after_bracket", "tcp:[::1]4001", false, false, "", ""},
    {"not_network", "/dev/ttyUSB0", false, false, "", ""},
};

class NetBindingForms : public ::testing::TestWithParam<BindingCase> {};

TEST_P(NetBindingForms, TakenApartOrRefusedWithAReason) {
    const BindingCase& c = GetParam();
    NetBinding b;
    std::string reason;
    ASSERT_EQ(parse_net_binding(c.device, b, reason), c.valid) << reason;
    if (c.valid) {
        EXPECT_TRUE(reason.empty());
        EXPECT_EQ(b.telnet, c.telnet);
        EXPECT_EQ(b.host, c.host);
        EXPECT_EQ(b.port, c.port);
    } else {
        EXPECT_NE(reason.find(c.device), std::string::npos) << reason;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, NetBindingForms, ::testing::ValuesIn(BINDINGS),
                         [](const ::testing::TestParamInfo<BindingCase>& i) { return std::string(i.param.name); });

TEST(NetBinding, OnlyTcpAndRfc2217AreNetworkLines) {
    EXPECT_TRUE(is_net_binding("tcp:h:1"));
    EXPECT_TRUE(is_net_binding("Rfc2217:h:1"));
    EXPECT_FALSE(is_net_binding("sim"));
    EXPECT_FALSE(is_net_binding("/dev/tcp:x"));
    EXPECT_FALSE(is_net_binding("tcp"));
}

// ---- raw TCP ----

TEST(NetLineRaw, BytesBothWaysUntouchedAndTheCloseIsALostDevice) {
    Listener server;
    ASSERT_GT(server.port, 0);
    std::string binding = "tcp:127.0.0.1:" + std::to_string(server.port);
    std::string reason;
    std::unique_ptr<SerialLine> line = open_net_line(binding, reason);
    ASSERT_TRUE(line) << reason;
    int peer = server.accept_peer();
    ASSERT_GE(peer, 0);
    EXPECT_EQ(line->name(), binding);
    EXPECT_EQ(line->modem_lines(), modem::CTS | modem::DSR | modem::DCD);

    // The line's own settings and control lines change nothing on the wire.
    line->set_format(9600, 8, 'N', 1);
    line->set_control(true, true);
    const uint8_t out[] = {'h', 0xFF, 0xC0, 0x00, '\r'};
    for (uint8_t b : out) ASSERT_TRUE(line->write(b));
    line->flush();
    EXPECT_EQ(take_from(peer), std::vector<uint8_t>(std::begin(out), std::end(out)));

    send_all(peer, {0xFF, 0xFF, 'k', 0xDB});
    std::vector<RxChar> got = read_line(*line, 4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].byte, 0xFF);
    EXPECT_EQ(got[1].byte, 0xFF);
    EXPECT_EQ(got[2].byte, 'k');
    EXPECT_EQ(got[3].byte, 0xDB);
    for (const RxChar& c : got) EXPECT_EQ(c.errors, 0);
    EXPECT_FALSE(line->lost());

    // The far end goes: what it sent last still comes, then the line is lost.
    send_all(peer, {'b', 'y', 'e'});
    ::close(peer);
    EXPECT_EQ(text_of(read_line(*line, 3)), "bye");
    read_line(*line, 1, 500);
    EXPECT_TRUE(line->lost());
    EXPECT_EQ(line->modem_lines(), 0);
    EXPECT_EQ(line->poll_fd(), -1);
    EXPECT_TRUE(line->write('x')); // taken and dropped, as on a device that went away
}

TEST(NetLineRaw, NothingIsLostWhileTheLineIsNotRead) {
    Listener server;
    std::string reason;
    std::unique_ptr<SerialLine> line = open_net_line("tcp:127.0.0.1:" + std::to_string(server.port), reason);
    ASSERT_TRUE(line) << reason;
    int peer = server.accept_peer();
    ASSERT_GE(peer, 0);
    // The peer writes until TCP holds it back, since nobody reads the line.
    std::vector<uint8_t> sent;
    for (int idle = 0; idle < 20;) {
        uint8_t chunk[1024];
        for (size_t i = 0; i < sizeof chunk; ++i) chunk[i] = static_cast<uint8_t>((sent.size() + i) * 7);
        ssize_t r = ::send(peer, chunk, sizeof chunk, MSG_NOSIGNAL);
        if (r > 0) {
            sent.insert(sent.end(), chunk, chunk + r);
            idle = 0;
        } else {
            ++idle;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ASSERT_GT(sent.size(), 4096u); // held back by flow control, not by a small buffer
    std::vector<RxChar> got = read_line(*line, sent.size(), 5000);
    ASSERT_EQ(got.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(got[i].byte, sent[i]) << "at " << i;
    ::close(peer);
}

TEST(NetLineRaw, ARefusedConnectionNamesHostPortAndReason) {
    int port = closed_port();
    std::string reason;
    EXPECT_FALSE(open_net_line("tcp:127.0.0.1:" + std::to_string(port), reason));
    EXPECT_EQ(reason, "127.0.0.1 port " + std::to_string(port) + ": Connection refused");
}

TEST(NetLineRaw, AHostNameIsLookedUpAndEachAddressTried) {
    // localhost may give ::1 first, where nobody listens; 127.0.0.1 answers.
    Listener server;
    std::string reason;
    std::unique_ptr<SerialLine> line = open_net_line("tcp:localhost:" + std::to_string(server.port), reason);
    ASSERT_TRUE(line) << reason;
    int peer = server.accept_peer();
    ASSERT_GE(peer, 0);
    ::close(peer);
}

TEST(NetLineRaw, AnUnknownHostGivesTheLookupsReason) {
    std::string reason;
    EXPECT_FALSE(open_net_line("tcp:no-such-host.invalid:4001", reason));
    EXPECT_EQ(reason.rfind("no-such-host.invalid port 4001: ", 0), 0u) << reason;
}

TEST(NetLineRaw, OpeningAgainLooksAtTheConnectionWithoutWaiting) {
    Listener server;
    std::string binding = "tcp:127.0.0.1:" + std::to_string(server.port);
    std::string reason;
    std::unique_ptr<SerialLine> line;
    for (int tries = 0; tries < 200 && !line; ++tries) {
        line = pc_open_again(0, binding, reason);
        if (!line) {
            EXPECT_EQ(reason, binding + ": connecting");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ASSERT_TRUE(line);
    EXPECT_EQ(line->name(), binding);
    int peer = server.accept_peer();
    ASSERT_GE(peer, 0);
    ::close(peer);

    int port = closed_port();
    std::string refused = "tcp:127.0.0.1:" + std::to_string(port);
    line.reset();
    for (int tries = 0; tries < 200 && reason.find("refused") == std::string::npos; ++tries) {
        EXPECT_FALSE(pc_open_again(0, refused, reason));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(reason, "127.0.0.1 port " + std::to_string(port) + ": Connection refused");
}

// ---- RFC 2217 ----

class Rfc2217Exchange : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(server.port, 0);
        std::string reason;
        line = open_net_line("rfc2217:127.0.0.1:" + std::to_string(server.port), reason);
        ASSERT_TRUE(line) << reason;
        peer = server.accept_peer();
        ASSERT_GE(peer, 0);
    }
    void TearDown() override {
        if (peer >= 0) ::close(peer);
    }
    // Let the line read what the server sent and send what it has.
    void read_some() {
        for (int i = 0; i < 10; ++i) {
            RxChar in[16];
            int n = line->read(in, 16);
            received.insert(received.end(), in, in + n);
            line->flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The server takes the option as a server that speaks RFC 2217 does.
    void agree() {
        send_all(peer, {IAC, DO, OPT_COM_PORT, IAC, DO, OPT_BINARY, IAC, WILL, OPT_BINARY, IAC, DO, OPT_SGA,
                        IAC, WILL, OPT_SGA});
        read_some();
    }

    Listener server;
    std::unique_ptr<SerialLine> line;
    int peer = -1;
    std::vector<RxChar> received;
};

TEST_F(Rfc2217Exchange, TheLineOffersTheOptionAndSendsItsSettingsOnceAgreed) {
    // The UART tells the line its format and control lines at once, before the server
    // has answered.
    line->set_format(9600, 8, 'N', 1);
    line->set_control(true, true);
    ClientStream hello = scan(take_from(peer));
    EXPECT_NE(std::find(hello.verbs.begin(), hello.verbs.end(), std::vector<uint8_t>{WILL, OPT_COM_PORT}),
              hello.verbs.end());
    EXPECT_TRUE(hello.commands.empty()) << "commands before the server agreed";

    agree();
    ClientStream s = scan(take_from(peer));
    // No answer to an answer: the server's DO and WILL were what the line asked for.
    EXPECT_TRUE(s.verbs.empty());
    const std::vector<std::vector<uint8_t>> want = {
        {CPC_SET_CONTROL, CTL_FLOW_HARDWARE},
        {CPC_SET_LINESTATE_MASK, 0x1E},
        {CPC_SET_MODEMSTATE_MASK, 0xFF},
        {CPC_SET_BAUDRATE, 0x00, 0x00, 0x25, 0x80},
        {CPC_SET_DATASIZE, 8},
        {CPC_SET_PARITY, 1},
        {CPC_SET_STOPSIZE, 1},
        {CPC_SET_CONTROL, CTL_DTR_ON},
        {CPC_SET_CONTROL, CTL_RTS_ON},
    };
    EXPECT_EQ(s.commands, want);
}

TEST_F(Rfc2217Exchange, SpeedFormatRtsAndBreakGoToTheServer) {
    line->set_format(9600, 8, 'N', 1);
    line->set_control(true, true);
    agree();
    take_from(peer);

    line->set_format(115200, 7, 'E', 2);
    line->set_control(true, false);
    line->set_control(true, true);
    line->set_break(true);
    line->set_break(false);
    // A speed with 0xFF in it travels with the byte doubled.
    line->set_format(65535, 8, 'N', 1);
    std::vector<uint8_t> raw = take_from(peer);
    const std::vector<uint8_t> doubled = {IAC, SB, OPT_COM_PORT, CPC_SET_BAUDRATE, 0, 0, IAC, IAC, IAC, IAC, IAC, SE};
    EXPECT_NE(std::search(raw.begin(), raw.end(), doubled.begin(), doubled.end()), raw.end());
    const std::vector<std::vector<uint8_t>> want = {
        {CPC_SET_BAUDRATE, 0x00, 0x01, 0xC2, 0x00},
        {CPC_SET_DATASIZE, 7},
        {CPC_SET_PARITY, 3},
        {CPC_SET_STOPSIZE, 2},
        {CPC_SET_CONTROL, CTL_RTS_OFF},
        {CPC_SET_CONTROL, CTL_RTS_ON},
        {CPC_SET_CONTROL, CTL_BREAK_ON},
        {CPC_SET_CONTROL, CTL_BREAK_OFF},
        {CPC_SET_BAUDRATE, 0x00, 0x00, 0xFF, 0xFF},
        {CPC_SET_DATASIZE, 8},
        {CPC_SET_PARITY, 1},
        {CPC_SET_STOPSIZE, 1},
    };
    EXPECT_EQ(scan(raw).commands, want);
}

TEST_F(Rfc2217Exchange, TheServersModemLinesAreTheLinesModemLines) {
    line->set_format(9600, 8, 'N', 1);
    line->set_control(true, true);
    agree();
    send_all(peer, notify(CPC_NOTIFY_MODEMSTATE, 0xB0 | 0x01)); // CTS DSR DCD, delta CTS
    read_some();
    EXPECT_EQ(line->modem_lines(), modem::CTS | modem::DSR | modem::DCD);

    // Each change is seen on its own: data before a change comes first, then the
    // change, then the data after it.
    std::vector<uint8_t> burst = {'a'};
    std::vector<uint8_t> drop = notify(CPC_NOTIFY_MODEMSTATE, modem::DSR | modem::DCD | 0x01);
    burst.insert(burst.end(), drop.begin(), drop.end());
    burst.push_back('b');
    std::vector<uint8_t> rise = notify(CPC_NOTIFY_MODEMSTATE, modem::CTS | modem::DSR | modem::DCD | 0x01);
    burst.insert(burst.end(), rise.begin(), rise.end());
    send_all(peer, burst);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    RxChar in[16];
    ASSERT_EQ(line->read(in, 16), 1);
    EXPECT_EQ(in[0].byte, 'a');
    EXPECT_EQ(line->wake_in_ms(), 0); // the interrupt thread comes back for the change at once
    EXPECT_EQ(line->modem_lines(), modem::DSR | modem::DCD);
    EXPECT_EQ(line->wake_in_ms(), -1);
    ASSERT_EQ(line->read(in, 16), 1);
    EXPECT_EQ(in[0].byte, 'b');
    EXPECT_EQ(line->modem_lines(), modem::CTS | modem::DSR | modem::DCD);

    // With RTS off the UART reads no data, and the server's reports still arrive.
    line->set_control(true, false);
    EXPECT_GE(line->wake_in_ms(), 0);
    send_all(peer, notify(CPC_NOTIFY_MODEMSTATE, modem::DSR | 0x01));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(line->modem_lines(), modem::DSR);
}

TEST_F(Rfc2217Exchange, IacInTheDataIsDoubledOnTheWireAndSingleOnTheLine) {
    agree();
    take_from(peer);
    for (uint8_t b : {uint8_t('x'), uint8_t(0xFF), uint8_t('y')}) ASSERT_TRUE(line->write(b));
    line->flush();
    EXPECT_EQ(take_from(peer), (std::vector<uint8_t>{'x', IAC, IAC, 'y'}));

    send_all(peer, {'p', IAC, IAC, 'q', IAC, IAC, IAC, IAC});
    std::vector<RxChar> got = read_line(*line, 5);
    EXPECT_EQ(text_of(got), std::string("p\xFFq\xFF\xFF", 5));
}

TEST_F(Rfc2217Exchange, LineErrorsAndBreaksArriveWithTheCharacters) {
    agree();
    std::vector<uint8_t> in = notify(CPC_NOTIFY_LINESTATE, lsr_err::FRAMING);
    in.push_back('z');
    std::vector<uint8_t> brk = notify(CPC_NOTIFY_LINESTATE, lsr_err::BREAK);
    in.insert(in.end(), brk.begin(), brk.end());
    in.push_back('w');
    send_all(peer, in);
    std::vector<RxChar> got = read_line(*line, 3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].byte, 'z');
    EXPECT_EQ(got[0].errors, lsr_err::FRAMING);
    EXPECT_EQ(got[1].byte, 0x00);
    EXPECT_EQ(got[1].errors, lsr_err::BREAK);
    EXPECT_EQ(got[2].byte, 'w');
    EXPECT_EQ(got[2].errors, 0);
}

// A subnegotiation the server never ends before it begins the next one is dropped
// whole, however long: none of its bytes reach the line as data, and the next one
// counts.
TEST_F(Rfc2217Exchange, AnUnendedSubnegotiationIsDroppedWhole) {
    agree();
    struct Case {
        const char* name;
        std::vector<uint8_t> unended;
    };
    const Case cases[] = {
        {"short", {'B', '2', ':'}},
        {"longer than what is kept of one", std::vector<uint8_t>(300, 'x')},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> in = {'A', '1', ':', IAC, SB, OPT_COM_PORT, CPC_SERVER + CPC_NOTIFY_MODEMSTATE};
        in.insert(in.end(), c.unended.begin(), c.unended.end());
        const std::vector<uint8_t> next = notify(CPC_NOTIFY_LINESTATE, lsr_err::FRAMING);
        in.insert(in.end(), next.begin(), next.end());
        in.insert(in.end(), {'C', '3'});
        send_all(peer, in);
        std::vector<RxChar> got = read_line(*line, 6, 300);
        EXPECT_EQ(text_of(got), "A1:C3");
        ASSERT_EQ(got.size(), 5u);
        EXPECT_EQ(got[3].errors, lsr_err::FRAMING) << "the subnegotiation after it counts";
        EXPECT_EQ(got[4].errors, 0);
    }
}

TEST_F(Rfc2217Exchange, OptionsTheLineDoesNotKnowAreRefused) {
    send_all(peer, {IAC, DO, 24 /* terminal type */, IAC, WILL, 1 /* echo */});
    read_some();
    ClientStream s = scan(take_from(peer));
    EXPECT_NE(std::find(s.verbs.begin(), s.verbs.end(), std::vector<uint8_t>{WONT, 24}), s.verbs.end());
    EXPECT_NE(std::find(s.verbs.begin(), s.verbs.end(), std::vector<uint8_t>{DONT, 1}), s.verbs.end());
}

// The lines a server tells are known once modem_lines() has given them; before its
// first report they are a stand-in. A raw line has no reports to wait for, and a
// server that refuses the option will never send any.
TEST_F(Rfc2217Exchange, TheLinesAreKnownOnceTheServerHasToldThem) {
    agree();
    EXPECT_FALSE(line->modem_lines_known());
    // The first report may say what the stand-in says: it counts all the same.
    send_all(peer, notify(CPC_NOTIFY_MODEMSTATE, modem::CTS | modem::DSR | modem::DCD));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    read_some();
    EXPECT_FALSE(line->modem_lines_known()) << "known before the UART has them";
    EXPECT_EQ(line->modem_lines(), modem::CTS | modem::DSR | modem::DCD);
    EXPECT_TRUE(line->modem_lines_known());

    Listener other;
    std::string reason;
    std::unique_ptr<SerialLine> refused = open_net_line("rfc2217:127.0.0.1:" + std::to_string(other.port), reason);
    ASSERT_TRUE(refused) << reason;
    int far = other.accept_peer();
    ASSERT_GE(far, 0);
    EXPECT_FALSE(refused->modem_lines_known());
    send_all(far, {IAC, DONT, OPT_COM_PORT});
    read_line(*refused, 1, 200);
    EXPECT_TRUE(refused->modem_lines_known());
    ::close(far);

    std::unique_ptr<SerialLine> raw = open_net_line("tcp:127.0.0.1:" + std::to_string(other.port), reason);
    ASSERT_TRUE(raw) << reason;
    EXPECT_TRUE(raw->modem_lines_known());
}

// RTS off holds the data back: the line keeps a bounded part of it and then leaves the
// rest to TCP, so a server that goes on sending is held back, not given up, and once
// RTS is on again every character comes, in order.
TEST_F(Rfc2217Exchange, WithRtsOffTheDataIsHeldBackAndNothingIsLost) {
    agree();
    line->set_control(true, false);
    std::vector<uint8_t> chunk;
    for (int i = 0; i < 4096; ++i) chunk.push_back(static_cast<uint8_t>('A' + i % 26));
    const size_t limit = size_t(64) << 20;
    size_t sent = 0, at = 0;
    int stalled = 0;
    while (!line->lost() && sent < limit && stalled < 500) {
        ssize_t r = ::send(peer, chunk.data() + at, chunk.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            sent += static_cast<size_t>(r);
            at = (at + static_cast<size_t>(r)) % chunk.size();
            stalled = 0;
        } else {
            ++stalled;
            pollfd p{peer, POLLOUT, 0};
            ::poll(&p, 1, 5);
        }
        line->modem_lines();
        line->flush();
    }
    EXPECT_FALSE(line->lost());
    ASSERT_LT(sent, limit) << "the server was never held back";
    line->set_control(true, true);
    std::vector<RxChar> got = read_line(*line, sent, 30000);
    ASSERT_EQ(got.size(), sent);
    size_t wrong = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i].byte != chunk[i % chunk.size()]) ++wrong;
    EXPECT_EQ(wrong, 0u);
}

// Every DO or WILL of an unknown option is answered; a server that sends them without
// end and never reads the answers must not make the line keep them without end.
TEST_F(Rfc2217Exchange, AServerThatNeverReadsItsAnswersIsALostConnection) {
    int small = 4096;
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const std::vector<uint8_t> requests = unknown_option_requests();
    const size_t limit = size_t(64) << 20; // far more than the kernel's buffers hold
    size_t sent = 0, at = 0;
    while (!line->lost() && sent < limit) {
        ssize_t r = ::send(peer, requests.data() + at, requests.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            sent += static_cast<size_t>(r);
            at = (at + static_cast<size_t>(r)) % requests.size();
        }
        RxChar in[16];
        line->read(in, 16);
        line->flush();
        if (r <= 0) {
            pollfd p{line->poll_fd(), POLLIN, 0};
            ::poll(&p, 1, 5);
        }
    }
    EXPECT_TRUE(line->lost()) << sent << " bytes of requests sent, the line still there";
    EXPECT_EQ(line->poll_fd(), -1);
}

// The same bound whatever the program is doing: with RTS off and characters held back
// for the UART (a program that does not take its input yet), the server's requests are
// still read and answered, so one that never reads the answers is lost at the same
// bound; and the connection ends at once, for the server to see, before the program
// gets round to letting go of the line.
TEST_F(Rfc2217Exchange, AServerThatNeverReadsIsLostAndCutOffWhateverRtsIs) {
    struct Case {
        const char* name;
        bool rts;
    };
    const Case cases[] = {{"rts on, the UART reading", true}, {"rts off, characters held back", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Listener other;
        std::string reason;
        std::unique_ptr<SerialLine> l = open_net_line("rfc2217:127.0.0.1:" + std::to_string(other.port), reason);
        ASSERT_TRUE(l) << reason;
        int far = other.accept_peer();
        ASSERT_GE(far, 0);
        int small = 4096;
        setsockopt(far, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        send_all(far, {IAC, DO, OPT_COM_PORT, IAC, DO, OPT_BINARY, IAC, WILL, OPT_BINARY});
        l->set_control(true, c.rts);
        // A few characters the UART does not take while RTS is off.
        send_all(far, {'c', 'm', 'd', ':'});
        const std::vector<uint8_t> requests = unknown_option_requests();
        // The interrupt thread's part: the modem lines and the output every round, the
        // input only while RTS is on. The flood stops when the line is lost, or when the
        // server has been unable to send anything for a good while (the line no longer
        // reads it).
        const size_t limit = size_t(64) << 20;
        size_t sent = 0, at = 0;
        int stalled = 0;
        while (!l->lost() && sent < limit && stalled < 2000) {
            ssize_t r = ::send(far, requests.data() + at, requests.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (r > 0) {
                sent += static_cast<size_t>(r);
                at = (at + static_cast<size_t>(r)) % requests.size();
                stalled = 0;
            }
            l->modem_lines();
            if (c.rts) {
                RxChar in[16];
                l->read(in, 16);
            }
            l->flush();
            if (r <= 0) {
                ++stalled;
                pollfd p{far, POLLOUT, 0};
                ::poll(&p, 1, 5);
            }
        }
        EXPECT_TRUE(l->lost()) << sent << " bytes of requests sent, the line still there";
        // The server sees its connection end (reset) without the line being let go.
        pollfd p{far, POLLIN, 0};
        bool ended = false;
        for (int i = 0; i < 300 && !ended; ++i) {
            ASSERT_GE(::poll(&p, 1, 10), 0);
            ended = (p.revents & (POLLHUP | POLLERR)) != 0;
        }
        EXPECT_TRUE(ended) << "the connection is still open for the server";
        ::close(far);
    }
}

} // namespace
