// The TNC port on a serial server on the network that speaks RFC 2217, through the
// driver and the UART as the program runs them: the port's settings reach the server,
// data goes both ways with 0xFF intact, the server's CTS holds the program's output
// back, a full receive queue drops RTS at the server, and a speed change is sent.
#include "serial_fixture.h"

#include "net_server.h"
#include "platform/pc/net_line.h"

namespace {

using namespace serialtest;
using namespace nettest;

class NetworkPortTest : public SerialTest {
protected:
    void SetUp() override {
        SerialTest::SetUp();
        ASSERT_GT(server.port, 0);
        pc_set_thread_enabled(true);
        g_config.com_device[0] = "rfc2217:127.0.0.1:" + std::to_string(server.port);
        std::string text;
        ASSERT_EQ(open_comm_port(1, 9600, text), 0) << text << " / " << port_open_reason();
        peer = server.accept_peer();
        ASSERT_GE(peer, 0);
        send_all(peer, {IAC, DO, OPT_COM_PORT, IAC, WILL, OPT_BINARY, IAC, DO, OPT_BINARY});
    }
    void TearDown() override {
        SerialTest::TearDown();
        if (peer >= 0) ::close(peer);
    }
    // Bytes of data the client sent, in order.
    std::string data() const {
        std::string s;
        for (uint8_t b : scan(stream).data) s.push_back(static_cast<char>(b));
        return s;
    }

    Listener server;
    int peer = -1;
    std::vector<uint8_t> stream; // all the client sent
};

TEST_F(NetworkPortTest, ThePortsSettingsReachTheServer) {
    for (const std::vector<uint8_t>& c : std::vector<std::vector<uint8_t>>{
             {CPC_SET_BAUDRATE, 0x00, 0x00, 0x25, 0x80},
             {CPC_SET_DATASIZE, 8},
             {CPC_SET_PARITY, 1},
             {CPC_SET_STOPSIZE, 1},
             {CPC_SET_CONTROL, CTL_FLOW_HARDWARE},
             {CPC_SET_CONTROL, CTL_DTR_ON},
             {CPC_SET_CONTROL, CTL_RTS_ON}}) {
        EXPECT_TRUE(take_until(peer, stream, [&](const std::vector<uint8_t>& s) { return has_command(s, c); }))
            << "no command " << int(c[0]) << "/" << int(c[1]);
    }
    std::string text;
    stream.clear();
    ASSERT_EQ(reopen_comm_port(19200, text), 0);
    EXPECT_TRUE(take_until(peer, stream, [](const std::vector<uint8_t>& s) {
        return has_command(s, {CPC_SET_BAUDRATE, 0x00, 0x00, 0x4B, 0x00}) &&
               has_command(s, {CPC_SET_CONTROL, CTL_RTS_ON});
    }));
}

TEST_F(NetworkPortTest, DataBothWaysWith0xFFIntact) {
    send_all(peer, {'c', 'm', 'd', ':', IAC, IAC, 0xC0});
    std::string got;
    ASSERT_TRUE(settle([&] {
        got += drain_data(Port);
        return got.size() >= 6;
    }));
    EXPECT_EQ(got, std::string("cmd:\xFF\xC0", 6));
    for (uint8_t b : {uint8_t('k'), uint8_t(0xFF), uint8_t('\r')}) send_byte(b);
    EXPECT_TRUE(take_until(peer, stream, [&](const std::vector<uint8_t>&) { return data().size() >= 3; }));
    EXPECT_EQ(data(), std::string("k\xFF\r", 3));
}

TEST_F(NetworkPortTest, TheServersCtsHoldsOutputBack) {
    send_all(peer, notify(CPC_NOTIFY_MODEMSTATE, modem::DSR | modem::DCD | 0x01));
    ASSERT_TRUE(settle([] { return (port_read_msr(Port) & modem::CTS) == 0; }));
    for (char c : std::string("held")) send_byte(static_cast<uint8_t>(c));
    take_until(peer, stream, [&](const std::vector<uint8_t>&) { return !data().empty(); }, 300);
    EXPECT_EQ(data(), "") << "sent while CTS was low";
    send_all(peer, notify(CPC_NOTIFY_MODEMSTATE, modem::CTS | modem::DSR | modem::DCD | 0x01));
    EXPECT_TRUE(take_until(peer, stream, [&](const std::vector<uint8_t>&) { return data().size() >= 4; }));
    EXPECT_EQ(data(), "held");
}

TEST_F(NetworkPortTest, AFullReceiveQueueDropsRtsAtTheServer) {
    std::vector<uint8_t> flood(6000, 'a');
    send_all(peer, flood);
    EXPECT_TRUE(take_until(peer, stream, [](const std::vector<uint8_t>& s) {
        return has_command(s, {CPC_SET_CONTROL, CTL_RTS_OFF});
    }));
    // Taking the queue's contents raises RTS again, and nothing was lost.
    size_t got = 0;
    EXPECT_TRUE(settle([&] {
        got += drain_data(Port).size();
        return got == flood.size();
    }));
    EXPECT_EQ(got, flood.size());
    EXPECT_EQ(Port.rx.overflow, 0);
    EXPECT_TRUE(take_until(peer, stream, [](const std::vector<uint8_t>& s) {
        ClientStream c = scan(s);
        std::vector<uint8_t> off = {CPC_SET_CONTROL, CTL_RTS_OFF}, on = {CPC_SET_CONTROL, CTL_RTS_ON};
        auto last_off = std::find(c.commands.rbegin(), c.commands.rend(), off);
        auto last_on = std::find(c.commands.rbegin(), c.commands.rend(), on);
        return last_on < last_off; // the last RTS command is "on"
    }));
}

} // namespace
