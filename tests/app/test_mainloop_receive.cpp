// The main loop taking host frames from the receive queue: an escaped byte whose second
// half has not come yet never holds the loop, and a frame shows the same whether it
// arrives in one read or in two, split anywhere.
#include <atomic>
#include <chrono>
#include <thread>

#include "app/app.h"
#include "host/host_fixture.h"

using namespace hosttest;

namespace {

const std::string F = "\xC0";
const std::string FESC_ = "\xDB";

// One frame sequence and what it must show: the first row of the window of (port,
// stream) (none when port is 0), the first row of the command window and the frame text.
struct EscapeCase {
    const char* name;
    std::string bytes;
    uint8_t port, stream;
    std::string stream_row;
    std::string cmd_row;
    std::string text;
};

const EscapeCase ESCAPE_CASES[] = {
    {"EscapedFend", F + "D1Ba\xDB\xDC" "b" + F, '1', 'B', "a\xC0" "b", "", "a\xC0" "b"},
    {"EscapedFesc", F + "D1Ba\xDB\xDD" "b" + F, '1', 'B', "a\xDB" "b", "", "a\xDB" "b"},
    {"OtherByteAfterFesc", F + "D1Ba\xDBq" "b" + F, '1', 'B', "aqb", "", "aqb"},
    {"FendAfterFescEndsTheFrame", F + "D1Ba\xDB" + F + F + "D1Bb" + F, '1', 'B', "ab", "", "b"},
    {"FescAfterFescIsPayload", F + "D1Ba\xDB\xDB" "b" + F, '1', 'B', "a\xDB" "b", "",
     "a\xDB" "b"},
    {"EscapedCrEndsTheLine", F + "D1Ba\xDB\r" "b" + F, '1', 'B', "a", "", "ab"},
    {"EscapeAtPayloadEnd", F + "D1Bab\xDB\xDC" + F, '1', 'B', "ab\xC0", "", "ab\xC0"},
    {"StatusFrameBothWindows", F + "S1Ax\xDB\xDCy" + F, '1', 'A', "x\xC0y", "x\xC0y",
     "x\xC0y"},
    {"FescBetweenFramesShown", "\xDB" + F + "D1Bok" + F, '1', 'B', "ok", "\xDB", "ok"},
    {"FescAsStreamByte", F + "D1\xDBhi" + F, 0, 0, "", "D1\xDBhihcmd:", "hi"},
    {"TwoFramesEachEscaped", F + "D1Bp\xDB\xDC" + F + F + "D1Bq\xDB\xDD" + F, '1', 'B',
     "p\xC0q\xDB", "", "q\xDB"},
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class LoopReceive : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        reset_app_state();
        g_app.idle_sleep = false;
        enter_host();
    }
    void TearDown() override {
        while (kbd_hit()) kbd_get();
        reset_app_state();
        HostTest::TearDown();
    }

    // A main-loop turn while entries wait: in host mode it takes all of these few. A
    // turn that does not come back within seconds has hung waiting for a byte: the
    // test fails and a stand-in byte is queued so that the turn can end.
    void turns_until_empty() {
        if (Port.rx.count.load() == 0) return;
        one_turn();
        if (HasFatalFailure()) return;
        ASSERT_EQ(Port.rx.count.load(), 0) << "a turn takes what waits";
    }
    void one_turn() {
        std::atomic<bool> done{false}, rescued{false};
        std::thread guard([&] {
            for (int i = 0; i < 10000 && !done.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!done.load()) {
                rescued = true;
                rx_push("?");
            }
        });
        iowatch_turn();
        done = true;
        guard.join();
        ASSERT_FALSE(rescued.load()) << "the main loop hung waiting for a received byte";
    }
};

class EscapeSplit : public LoopReceive, public ::testing::WithParamInterface<EscapeCase> {};

// Every split of the sequence into two reads shows what the whole sequence shows.
TEST_P(EscapeSplit, SameScreenWhereverTheReadsSplit) {
    const EscapeCase& c = GetParam();
    for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
        SCOPED_TRACE("split after byte " + std::to_string(cut));
        TearDown();
        SetUp();
        rx_push(c.bytes.substr(0, cut));
        turns_until_empty();
        kbd_push('k'); // a key between the reads is read, whatever the parser waits for
        one_turn();
        EXPECT_FALSE(kbd_hit());
        EXPECT_EQ(g_typing.line, "k");
        rx_push(c.bytes.substr(cut));
        turns_until_empty();
        if (c.port != 0) {
            const int n = find_stream_window(c.port, c.stream);
            ASSERT_NE(n, 0);
            EXPECT_EQ(row_of(n, 0), c.stream_row);
        } else {
            EXPECT_EQ(g_wt.highest, MONWIN) << "no stream window should open";
        }
        EXPECT_EQ(row_of(CMDWIN, 0), c.cmd_row);
        EXPECT_EQ(std::string(g_rx.text), c.text);
        EXPECT_EQ(g_rx.state, rxstate::IDLE);
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, EscapeSplit, ::testing::ValuesIn(ESCAPE_CASES),
                         [](const ::testing::TestParamInfo<EscapeCase>& info) {
                             return std::string(info.param.name);
                         });

// While a FESC waits for its second byte the loop runs on: keys are typed and sent, and
// the byte is taken when it comes.
TEST_F(LoopReceive, KeysWorkWhileAnEscapeWaits) {
    rx_push(F + "D1Bhi" + FESC_);
    turns_until_empty();
    const int n = find_stream_window('1', 'B');
    ASSERT_NE(n, 0);
    EXPECT_EQ(row_of(n, 0), "hi");
    kbd_push_text("go\r");
    for (int i = 0; i < 3; ++i) one_turn();
    EXPECT_EQ(show(captured()), show(bytes_of(F + "C1Ago" + F)));
    rx_push("\xDC!" + F);
    turns_until_empty();
    EXPECT_EQ(row_of(n, 0), "hi\xC0!");
    EXPECT_EQ(g_rx.state, rxstate::IDLE);
}

} // namespace
