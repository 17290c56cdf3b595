// Host frames: encoding, decoding and the byte log's hex lines.
#include "harness.h"

using namespace kamsim;

namespace {

std::string all_bytes() {
    std::string s;
    // The counter is an int because an 8-bit one would wrap before 256 and never end the loop.
    for (int i = 0; i < 256; ++i) s += char(i);
    return s;
}

// The name becomes the test's suffix, since raw payload bytes would not be valid there. The
// payload is a std::string so that it can hold a NUL.
struct RoundTrip {
    const char* name;
    std::string payload;
};

class FrameRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(FrameRoundTrip, DecodesToWhatWasEncoded) {
    const std::string& p = GetParam().payload;
    std::string bytes = encode_frame('D', '2', 'Q', p);
    ASSERT_EQ(uint8_t(bytes.front()), FEND);
    ASSERT_EQ(uint8_t(bytes.back()), FEND);
    // The two delimiters are cut off first; a FEND found in the rest would split the frame for a
    // decoder.
    EXPECT_EQ(bytes.substr(1, bytes.size() - 2).find(char(FEND)), std::string::npos)
        << "no bare FEND inside a frame";
    std::vector<HostFrame> frames = decode_all(bytes);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FALSE(frames[0].special);
    EXPECT_EQ(frames[0].kind, 'D');
    EXPECT_EQ(frames[0].port, '2');
    EXPECT_EQ(frames[0].stream, 'Q');
    EXPECT_EQ(frames[0].payload, p);
}

// The payload DB DC already looks like an escaped FEND. It must be encoded as DB DD DC, or it
// would come back as C0.
INSTANTIATE_TEST_SUITE_P(
    Payloads, FrameRoundTrip,
    ::testing::Values(RoundTrip{"empty", ""}, RoundTrip{"text", "hello\r"},
                      RoundTrip{"fend", "\xC0"}, RoundTrip{"fesc", "\xDB"},
                      RoundTrip{"tfend_tfesc_plain", "\xDC\xDD"},
                      RoundTrip{"fesc_then_tfend", "\xDB\xDC"},
                      RoundTrip{"mixed", "a\xC0\xDB\xC0\xC0\xDB\xDBz"},
                      RoundTrip{"every_byte", all_bytes()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Frames, EscapesExactly) {
    // The literal breaks after C0 because "D1A" would otherwise be read as more hex digits of the
    // escape.
    EXPECT_EQ(encode_frame('D', '1', 'A', "\xC0x\xDB"),
              std::string("\xC0"
                          "D1A\xDB\xDCx\xDB\xDD\xC0"));
    EXPECT_EQ(encode_special('X'), std::string("\xC0X\xC0"));
}

TEST(Frames, RepeatedFendsAndBytesBetweenFramesAreSkipped) {
    // "junk" precedes the first FEND and is dropped, and runs of FENDs produce no empty frames.
    std::string bytes = "junk\xC0\xC0\xC0"
                        "D1Bhi\r\xC0\xC0\xC0"
                        "C2" "0MYCALL\xC0\xC0";
    std::vector<HostFrame> frames = decode_all(bytes);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].kind, 'D');
    EXPECT_EQ(frames[0].payload, "hi\r");
    EXPECT_EQ(frames[1].kind, 'C');
    EXPECT_EQ(frames[1].stream, '0');
    EXPECT_EQ(frames[1].payload, "MYCALL");
}

// Feeds the decoder byte by byte to reach its malformed count. One byte between FENDs is a special
// frame; "D1" is too short for kind, port and stream, so it is counted and not delivered.
TEST(Frames, SpecialFramesAndShortFrames) {
    FrameDecoder d;
    HostFrame f;
    std::string bytes = std::string("\xC0Q\xC0") + "\xC0" "D1\xC0" + "\xC0\x18\xC0";
    std::vector<HostFrame> got;
    for (char c : bytes)
        if (decode_byte(d, uint8_t(c), f)) got.push_back(f);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0].special);
    EXPECT_EQ(got[0].code, 'Q');
    EXPECT_TRUE(got[1].special);
    EXPECT_EQ(got[1].code, CAN);
    EXPECT_EQ(d.malformed, 1);
}

TEST(Frames, EscapeOfAnOtherByteStandsForItself) {
    std::vector<HostFrame> frames = decode_all("\xC0" "D1A\xDBQ\xC0");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload, "Q");
}

TEST(Frames, HexdumpLine) {
    const uint8_t b[] = {'h', 'i', 0x0D, 0xC0};
    // Twelve of 16 byte columns are empty, at three characters each, hence 36 spaces. Time 12345
    // prints as 12.345, and 0D and C0 show as dots.
    EXPECT_EQ(hexdump_line(12345, "DTE", b, 4),
              "    12.345 DTE  68 69 0D C0" + std::string(36, ' ') + "  hi..");
}

} // namespace

namespace {

TEST(Frames, AFrameWithoutEndIsCutAndTheNextOneStillReads) {
    std::string bytes = "\xC0" "D1A" + std::string(10000, 'x') + "\xC0" + frame('C', '1', 'A', "MY");
    std::vector<HostFrame> frames = decode_all(bytes);
    ASSERT_EQ(frames.size(), 2u);
    // The limit of 4096 bytes includes kind, port and stream, which leaves 4093 for the payload.
    // The excess is discarded, but the cut frame is still delivered at its closing FEND.
    EXPECT_EQ(frames[0].payload.size(), 4096u - 3);
    EXPECT_EQ(frames[1].payload, "MY");
}

} // namespace
