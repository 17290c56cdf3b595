// Typing: the input line, its end, stream selection with '|' and '~', the AMTOR
// commands and the margin bell.
#include "host/host_fixture.h"
#include "param_names.h"

using namespace hosttest;

namespace {

// One FEND as a string, so an expected frame can be spelled out as F, kind, port, stream, payload,
// F.
const std::string F = "\xC0";

class TypingTest : public HostTest {
protected:
    std::string input_row(int row) { return win_row(g_wt.input, row); }
    // Reuses the window already bound to the stream and opens one only when the lookup gives 0.
    // Clearing the capture last keeps bytes from opening or selecting out of the test's
    // expectations.
    int window_for(uint8_t port, uint8_t stream) {
        int n = find_stream_window(port, stream);
        if (n == 0) n = open_stream_window(port, stream);
        select_window(n);
        captured().clear();
        return n;
    }
};

TEST_F(TypingTest, InputLineShowsTextAndCursorMark) {
    type("ab");
    EXPECT_EQ(input_row(0), "ab_");
    EXPECT_EQ(g_typing.line, "ab");
    type("\b");
    EXPECT_EQ(input_row(0), "a_");
    type("c");
    EXPECT_EQ(input_row(0), "ac_");
    // The line holds two characters, so the third BS meets an empty line and must change nothing.
    type("\b\b\b");
    EXPECT_EQ(input_row(0), "_");
    EXPECT_EQ(g_typing.line, "");
    // Enter leaves the finished text in its row without the cursor mark and starts a new line in
    // the row below.
    type("xy\r");
    EXPECT_EQ(input_row(0), "xy");
    EXPECT_EQ(input_row(1), "_");
    EXPECT_TRUE(captured().size() > 0);
}

// No enter_host() here: outside host mode '|' and '@' lines get no special treatment, and even an
// empty line sends its CR.
TEST_F(TypingTest, NormalModeLinesGoRawWithCr) {
    type("|b\r");
    EXPECT_EQ(show(captured()), "|b<0D>");
    captured().clear();
    type("\r");
    EXPECT_EQ(show(captured()), "<0D>");
    captured().clear();
    type("@FEC x\r");
    EXPECT_EQ(show(captured()), "@FEC x<0D>");
}

TEST_F(TypingTest, ControlCharactersAreKept) {
    // The literal is split because a hex escape takes every hex digit that follows: "\x03b" would
    // be the single byte 3B.
    type("a\x03" "b\r");
    EXPECT_EQ(show(captured()), "a<03>b<0D>");
}

// Keys typed and the binding they must give. '|' picks port 1 and '~' port 2; a letter is raised
// to upper case, while '0' and '?' stay as typed.
struct SelectCase {
    std::string keys;
    uint8_t port, stream;
};

class TypedSelection : public TypingTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(TypedSelection, BindsCommandWindow) {
    const SelectCase& c = GetParam();
    enter_host();
    type(c.keys + "\r");
    // With the fixture's own kamversion the selection is purely local; compare the version 5 test
    // below.
    EXPECT_TRUE(captured().empty()) << show(captured());
    EXPECT_EQ(g_wt.w[CMDWIN].port, c.port);
    EXPECT_EQ(g_wt.w[CMDWIN].stream, c.stream);
    EXPECT_EQ(g_link.port, c.port);
    EXPECT_EQ(g_link.stream, c.stream);
    EXPECT_EQ(row_of(CMDWIN, 1), "hcmd:"); // the echoed line, then the prompt
    EXPECT_EQ(row_of(CMDWIN, 0), c.keys);
    // A command line now goes to the chosen stream.
    type("x\r");
    // The casts are needed because a std::string cannot be joined with a uint8_t. For "|b" this
    // gives C0 "C1Bx" C0: a command frame carries no CR.
    std::string want = F + "C" + static_cast<char>(c.port) + static_cast<char>(c.stream) + "x" + F;
    EXPECT_EQ(show(captured()), show(bytes_of(want)));
}

INSTANTIATE_TEST_SUITE_P(Lines, TypedSelection,
                         ::testing::Values(SelectCase{"|b", '1', 'B'}, SelectCase{"~0", '2', '0'},
                                           SelectCase{"|a", '1', 'A'}, SelectCase{"~z", '2', 'Z'},
                                           SelectCase{"|?", '1', '?'}),
                         testnames::by([](const SelectCase& c) {
                             return (c.keys[0] == '|' ? "bar_" : "tilde_") + testnames::word(c.keys.substr(1));
                         }));

TEST_F(TypingTest, TypedSelectionSendsStreamSelectFromVersion5) {
    enter_host();
    g_config.kamversion = 5;
    type("|b\r");
    // The frame has an empty payload, and its header already names the newly chosen stream.
    EXPECT_EQ(show(captured()), show(bytes_of(F + "C1B" + F)));
}

TEST_F(TypingTest, SelectionFormsSentAsOrdinaryLines) {
    enter_host();
    // A second character after '|' makes this an ordinary command, sent to the stream that was
    // bound before.
    type("|bc\r");
    EXPECT_EQ(show(captured()), show(bytes_of(F + "C1A|bc" + F)));
    EXPECT_EQ(g_wt.w[CMDWIN].stream, 'A');
    // Selection works only from the command window. In a stream window the same "|b" is data, sent
    // with its CR, and the command window keeps its binding.
    window_for('1', 'C');
    type("|b\r");
    EXPECT_EQ(show(captured()), show(bytes_of(F + "D1C|b\r" + F)));
    EXPECT_EQ(g_wt.w[CMDWIN].stream, 'A');
}

// A framing byte after '|' or '~' would put a bare FEND or FESC into every later frame
// header; such a line is an ordinary line, its bytes escaped like any payload.
TEST_F(TypingTest, FramingByteIsNoStreamCharacter) {
    enter_host();
    // From version 5 an accepted selection sends a frame with the stream in its header, so a
    // wrongly accepted byte would show in the output.
    g_config.kamversion = 5;
    const struct {
        std::string keys, sent;
    } cases[] = {
        {"|\xC0", F + "C1A|\xDB\xDC" + F},
        {"|\xDB", F + "C1A|\xDB\xDD" + F},
        {"~\xC0", F + "C1A~\xDB\xDC" + F},
        {"~\xDB", F + "C1A~\xDB\xDD" + F},
    };
    for (const auto& c : cases) {
        captured().clear();
        type(c.keys + "\r");
        EXPECT_EQ(show(captured()), show(bytes_of(c.sent))) << show(bytes_of(c.keys));
        EXPECT_EQ(g_wt.w[CMDWIN].port, '1');
        EXPECT_EQ(g_wt.w[CMDWIN].stream, 'A');
        EXPECT_EQ(g_link.stream, 'A');
    }
    // The next line still goes out in a well-formed frame.
    captured().clear();
    type("x\r");
    EXPECT_EQ(show(captured()), show(bytes_of(F + "C1Ax" + F)));
}

// An empty command yields only a blank echoed row and a fresh prompt, whereas in a stream window
// the CR is itself data.
TEST_F(TypingTest, EmptyLineInCommandWindowSendsNothing) {
    enter_host();
    type("\r");
    EXPECT_TRUE(captured().empty()) << show(captured());
    EXPECT_EQ(row_of(CMDWIN, 0), "");
    EXPECT_EQ(row_of(CMDWIN, 1), "hcmd:");
}

TEST_F(TypingTest, EmptyLineInStreamWindowSendsCr) {
    enter_host();
    window_for('2', 'D');
    type("\r");
    EXPECT_EQ(show(captured()), show(bytes_of(F + "D2D\r" + F)));
}

TEST_F(TypingTest, LineIsEchoedInCurrentWindow) {
    enter_host();
    int n = window_for('1', 'B');
    type("hello\r");
    EXPECT_EQ(row_of(n, 0), "hello");
    EXPECT_EQ(row_of(CMDWIN, 0), "");
}

// A line holds 78 characters. The next key, whichever it is, acts as Enter and is dropped: "Z"
// appears neither in the sent bytes nor in the new line.
TEST_F(TypingTest, SeventyNinthKeyEndsFullLineAndIsLost) {
    std::string line(78, 'k');
    type(line);
    EXPECT_TRUE(captured().empty());
    type("Z");
    EXPECT_EQ(captured(), bytes_of(line + "\r"));
    EXPECT_EQ(g_typing.line, "");
    captured().clear();
    // Even BS only ends a full line.
    type(line + "\b");
    EXPECT_EQ(captured(), bytes_of(line + "\r"));
}

TEST_F(TypingTest, MonitorWindowRefusesLines) {
    enter_host();
    select_window(MONWIN);
    // Enter in the monitor window beeps and keeps the text, so the line can still be sent from
    // another window.
    type("abc\r");
    EXPECT_TRUE(captured().empty());
    EXPECT_EQ(beeps(), 1);
    EXPECT_EQ(g_typing.line, "abc");
    // A full line beeps and stays; BS still shortens it.
    type(std::string(75, 'm'));
    ASSERT_EQ(g_typing.line.size(), 78u);
    type("q");
    EXPECT_EQ(beeps(), 2);
    EXPECT_EQ(g_typing.line.size(), 78u);
    EXPECT_TRUE(captured().empty());
    type("\b");
    EXPECT_EQ(g_typing.line.size(), 77u);
    // The line goes with whichever window is current when it ends.
    select_window(CMDWIN);
    type("\r");
    // Four bytes for FEND, kind, port and stream, 77 characters of text, and one closing FEND.
    // None of the characters needs an escape.
    EXPECT_EQ(captured().size(), 4u + 77u + 1u);
}

class MarginBell : public TypingTest, public ::testing::WithParamInterface<char> {};

// The bell depends on the length before the key is handled. With a margin of 70, "y" is the 70th
// character and stays silent; the following key finds 70 characters and sounds the bell, even if
// it is BS or Enter and adds nothing.
TEST_P(MarginBell, SoundsOnKeyAtTheMargin) {
    g_config.marginbell = 70;
    type(std::string(69, 'x'));
    type("y");
    EXPECT_EQ(count_tones(450), 0);
    type(std::string(1, GetParam()));
    EXPECT_EQ(count_tones(450), 1);
    EXPECT_EQ(sounds.front(), (SpeakerEvent{450, 200}));
}

INSTANTIATE_TEST_SUITE_P(Keys, MarginBell, ::testing::Values('z', '\b', '\r'),
                         testnames::by([](char key) -> std::string {
                             if (key == '\b') return "Backspace";
                             if (key == '\r') return "Enter";
                             return testnames::word(std::string(1, key));
                         }));

TEST_F(TypingTest, MarginBellOff) {
    type(std::string(78, 'x') + "\r");
    EXPECT_EQ(count_tones(450), 0);
}

// The typed line and the payload expected for it. The command word matches in either case and is
// sent in lower case; one argument is kept as typed, further words are dropped, and LAMTOR loses
// its argument too.
struct AmtorCase {
    std::string line;
    std::string command;
};

class AmtorCommands : public TypingTest, public ::testing::WithParamInterface<AmtorCase> {};

TEST_P(AmtorCommands, SentAsCommandFrameAfterPacketCode) {
    const AmtorCase& c = GetParam();
    enter_host();
    window_for('2', '0');
    type(c.line + "\r");
    // Two complete frames: the special frame X, then the command addressed to port 2, stream 0,
    // although a data window is current.
    EXPECT_EQ(show(captured()), show(bytes_of(F + "X" + F + F + "C20" + c.command + F)));
    EXPECT_FALSE(g_link.command); // the data window's flag is back
}

INSTANTIATE_TEST_SUITE_P(Lines, AmtorCommands,
                         ::testing::Values(AmtorCase{"@AMTOR W1AW", "amtor W1AW"},
                                           AmtorCase{"@amtor", "amtor"},
                                           AmtorCase{"@FEC", "fec"},
                                           AmtorCase{"@Fec  K1ABC extra", "fec K1ABC"},
                                           AmtorCase{"@LAMTOR W1AW", "lamtor"},
                                           AmtorCase{"@lamtor", "lamtor"}),
                         testnames::by([](const AmtorCase& c) { return testnames::word(c.line.substr(1)); }));

// Port and stream must both match: the first line has the right stream on the wrong port, the
// second the right port with the wrong stream. Both go out as data with case and CR kept.
TEST_F(TypingTest, AmtorCommandsElsewhereAreOrdinaryLines) {
    enter_host();
    window_for('1', '0');
    type("@FEC\r");
    EXPECT_EQ(show(captured()), show(bytes_of(F + "D10@FEC\r" + F)));
    window_for('2', 'A');
    type("@AMTOR X\r");
    EXPECT_EQ(show(captured()), show(bytes_of(F + "D2A@AMTOR X\r" + F)));
}

TEST_F(TypingTest, SendAmtorCommandKeepsCommandFlag) {
    enter_host();
    // Starting from true shows that the earlier value is restored; the parameterized test above
    // covers false, so a fixed value would fail one of them.
    g_link.command = true;
    g_link.port = '2';
    g_link.stream = '0';
    send_amtor_command("@FEC");
    EXPECT_TRUE(g_link.command);
    EXPECT_EQ(show(captured()), show(bytes_of(F + "X" + F + F + "C20fec" + F)));
}

} // namespace
