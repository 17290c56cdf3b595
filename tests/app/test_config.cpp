// The configuration reader: keys, values, messages, the checks after the file and the
// sample file; set_color.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "app/config.h"
#include "core/config.h"
#include "platform/dos/env.h"
#include "test_dir.h"

namespace fs = std::filesystem;

namespace {

// Each test runs in a directory of its own, with the settings at their defaults.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_config();
        dir_ = testdir::make("quorrel-config");
        ASSERT_FALSE(dir_.empty());
        old_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(old_);
        testdir::remove(dir_);
        reset_config();
    }
    static void write_file(const std::string& name, const std::string& bytes) {
        std::ofstream f(name, std::ios::binary);
        f << bytes;
    }
    static std::string read_file(const std::string& name) {
        std::ifstream f(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    fs::path dir_, old_;
};

struct ReaderCase {
    const char* name;
    std::string file;                          // the bytes of quorrel.cfg
    std::function<void()> before;              // settings changed before reading
    std::function<void(Config&, ColorScheme&)> expect; // the defaults changed as expected
    std::string out;                           // console text
    int errors;
};

const std::string WARN_COMMPORT =
    "WARNING:  This program only works with COM1 through COM4.\n"
    "          Using default, COM1\n";
const std::string WARN_SPEED =
    "WARNING:  The KAM only allows port speeds up to 9600 bps.\n"
    "          Using default, 9600.\n"
    "NOTE:  Quorrel will allow up to 115.2k, but this will not\n"
    "       work with the KAM at this time.\n";
const std::string WARN_TARGET =
    "Error:  line 1:  You have asked me to set\n"
    "        a color to a system parameter that I don't\n"
    "        know anything about....input ignored.\n";

auto nothing = [] {};
auto unchanged = [](Config&, ColorScheme&) {};

const ReaderCase READER_CASES[] = {
    {"SampleLineWithColon", "PORTSPEED: 19200\n", nothing,
     [](Config& c, ColorScheme&) { c.portspeed = 19200; }, "", 0},
    {"LowerCaseKeyword", "portspeed 4800\n", nothing,
     [](Config& c, ColorScheme&) { c.portspeed = 4800; }, "", 0},
    {"KeywordMayCarryMore", "MorseSpeedXYZ 30\n", nothing,
     [](Config& c, ColorScheme&) { c.morsespeed = 30; }, "", 0},
    {"BeginningOfKeyNameIsUnknown", "PORT 9600\n", nothing, unchanged,
     "Error reading line number: 1\n", 1},
    {"LineNumberCountsEveryLine", "# comment\n\nMORSETONE 800\nBOGUS 1\n", nothing,
     [](Config& c, ColorScheme&) { c.morsetone = 800; }, "Error reading line number: 4\n", 1},
    {"CommentAfterValue", "MORSETONE 700 # a comment\n", nothing,
     [](Config& c, ColorScheme&) { c.morsetone = 700; }, "", 0},
    {"CommentGluedToValue", "MORSETONE 700#comment\n", nothing,
     [](Config& c, ColorScheme&) { c.morsetone = 700; }, "", 0},
    {"BlanksAndCommentSkipped", "     # only blanks and a comment\n   \n", nothing, unchanged, "", 0},
    {"LoneTabIsContent", "\t\n", nothing, unchanged, "Error reading line number: 1\n", 1},
    {"CrLfLineEnds", "COMMPORT 2\r\nPORTSPEED 2400\r\n", nothing,
     [](Config& c, ColorScheme&) { c.commport = 2; c.portspeed = 2400; }, "", 0},
    {"HostEchoAloneTurnsOff", "HOSTECHO\n", nothing,
     [](Config& c, ColorScheme&) { c.hostecho = 0; }, "", 0},
    {"HostEchoLowEightBits", "HOSTECHO 257\n", [] { g_config.hostecho = 0; },
     [](Config& c, ColorScheme&) { c.hostecho = 1; }, "", 0},
    {"NormalEchoAloneUnchanged", "NORMALECHO\n", [] { g_config.normalecho = 1; },
     [](Config& c, ColorScheme&) { c.normalecho = 1; }, "", 0},
    {"NormalEchoSet", "NORMALECHO 1\n", nothing,
     [](Config& c, ColorScheme&) { c.normalecho = 1; }, "", 0},
    {"EndHostNoStillOn", "ENDHOST NO\n", nothing,
     [](Config& c, ColorScheme&) { c.endhost = true; }, "", 0},
    {"StartHost", "STARTHOST\n", nothing,
     [](Config& c, ColorScheme&) { c.starthost = true; }, "", 0},
    {"CommPortFiveRefused", "COMMPORT 5\n", nothing, unchanged, WARN_COMMPORT, 1},
    {"CommPortNegativeTaken", "COMMPORT -2\n", nothing,
     [](Config& c, ColorScheme&) { c.commport = -2; }, "", 0},
    {"CommPortZeroKeepsDefault", "COMMPORT 3\nCOMMPORT 0\n", nothing, unchanged, "", 0},
    {"CommPortFour", "COMMPORT 4\n", nothing,
     [](Config& c, ColorScheme&) { c.commport = 4; }, "", 0},
    {"SpeedAboveNineSixAccepted", "PORTSPEED 9601\n", nothing,
     [](Config& c, ColorScheme&) { c.portspeed = 9601; }, "", 0},
    {"Speed115200Accepted", "PORTSPEED 115200\n", nothing,
     [](Config& c, ColorScheme&) { c.portspeed = 115200; }, "", 0},
    {"Speed115201Refused", "PORTSPEED 115201\n", nothing, unchanged, WARN_SPEED, 1},
    {"SpeedHugeRefused", "PORTSPEED 99999999999999\n", nothing, unchanged, WARN_SPEED, 1},
    {"SpeedNegativeRefused", "PORTSPEED -9600\n", nothing, unchanged, WARN_SPEED, 1},
    {"SpeedZeroKeepsDefault", "PORTSPEED 0\n", nothing, unchanged, "", 0},
    {"SpeedNotANumber", "PORTSPEED fast\n", nothing, unchanged, "", 0},
    {"BothChecksInOrder", "PORTSPEED 200000\nCOMMPORT 9\n", nothing, unchanged,
     WARN_COMMPORT + WARN_SPEED, 2},
    {"ColorStatfgWhite", "COLOR statfg white\n", nothing,
     [](Config&, ColorScheme& s) { s.statfg = 15; }, "", 0},
    {"ColorLastTarget", "COLOR ENTRYMSG LightMagenta\n", nothing,
     [](Config&, ColorScheme& s) { s.entrymsg = 13; }, "", 0},
    {"ColorBadName", "COLOR statfg purple\n", nothing, unchanged, "Bad color name in line 1....\n", 1},
    {"ColorBadTarget", "COLOR statfgx white\n", nothing, unchanged, WARN_TARGET, 1},
    {"ColorNameCheckedFirst", "COLOR nothing purple\n", nothing, unchanged,
     "Bad color name in line 1....\n", 1},
    {"LastLineWithoutLineEnd", "MORSESPEED 15\nCOMMPORT 2", nothing,
     [](Config& c, ColorScheme&) { c.morsespeed = 15; c.commport = 2; }, "", 0},
    {"ByteOrderMarkSkipped", "\xEF\xBB\xBFPORTSPEED 4800\r\n", nothing,
     [](Config& c, ColorScheme&) { c.portspeed = 4800; }, "", 0},
    {"KamVersionOnly", "KAMVERSION 5\n", nothing,
     [](Config& c, ColorScheme&) { c.kamversion = 5; }, "", 0},
    {"PaclenLowEightBits", "HFPACLEN 300\nVHFPACLEN 40\n", nothing,
     [](Config& c, ColorScheme&) { c.hfpaclen = 44; c.vhfpaclen = 40; }, "", 0},
    {"NumberMissingLeavesSetting", "MORSESPEED\nCAPBUFF x\n", nothing, unchanged, "", 0},
    // CAPBUFF at its ends: 0 (no scrollback) to 65535; beyond, the nearest end.
    {"CapbuffZero", "CAPBUFF 0\n", nothing, [](Config& c, ColorScheme&) { c.capbuff = 0; }, "", 0},
    {"CapbuffLargest", "CAPBUFF 65535\n", nothing, [](Config& c, ColorScheme&) { c.capbuff = 65535; }, "", 0},
    {"CapbuffOverTakesLargest", "CAPBUFF 65536\n", nothing,
     [](Config& c, ColorScheme&) { c.capbuff = 65535; }, "", 0},
    {"CapbuffFarOverTakesLargest", "CAPBUFF 99999999999999\n", nothing,
     [](Config& c, ColorScheme&) { c.capbuff = 65535; }, "", 0},
    {"CapbuffNegativeTakesZero", "CAPBUFF -5\n", nothing, [](Config& c, ColorScheme&) { c.capbuff = 0; }, "", 0},
    {"LoggerWithArguments", "LOGGER   mylog -x  -y file.log\n", nothing,
     [](Config& c, ColorScheme&) { c.logger = "mylog -x  -y file.log"; }, "", 0},
    {"LoggerAloneEmpty", "LOGGER\n", [] { g_config.logger = "old"; },
     [](Config& c, ColorScheme&) { c.logger = ""; }, "", 0},
    {"AskLoggerYes", "ASKLOGGER yes please\n", nothing,
     [](Config& c, ColorScheme&) { c.asklogger = true; }, "", 0},
    {"AskLoggerNo", "ASKLOGGER no\n", [] { g_config.asklogger = true; },
     [](Config& c, ColorScheme&) { c.asklogger = false; }, "", 0},
    {"MycallAloneEmpty", "MYCALL\n", nothing,
     [](Config& c, ColorScheme&) { c.mycall = ""; c.mycall_set = true; }, "", 0},
    {"MycallOneWord", "MYCALL W1AW extra\n", nothing,
     [](Config& c, ColorScheme&) { c.mycall = "W1AW"; c.mycall_set = true; }, "", 0},
    {"MycallCutToNine", "MYCALL ABCDEFGHIJKL\n", nothing,
     [](Config& c, ColorScheme&) { c.mycall = "ABCDEFGHI"; c.mycall_set = true; }, "", 0},
    {"AdifLog", "ADIFLOG: qsos.adi\n", nothing, [](Config& c, ColorScheme&) { c.adiflog = "qsos.adi"; }, "", 0},
    {"AdifLogCutTo79", "adiflog " + std::string(90, 'a') + "\n", nothing,
     [](Config& c, ColorScheme&) { c.adiflog = std::string(79, 'a'); }, "", 0},
    {"FileNameCutTo79", "INITFILE " + std::string(100, 'f') + "\n", nothing,
     [](Config& c, ColorScheme&) { c.initfile = std::string(79, 'f'); }, "", 0},
    {"TextKeys", "EXITFILE bye.txt\nAUTOLOGFILE conn.log\nLOGFILE qso.log\n", nothing,
     [](Config& c, ColorScheme&) {
         c.exitfile = "bye.txt";
         c.autologfile = "conn.log";
         c.logfile = "qso.log";
     },
     "", 0},
    {"Com1Sim", "COM1 sim\n", nothing, [](Config& c, ColorScheme&) { c.com_device[0] = "sim"; }, "", 0},
    {"Com4Device", "com4 /dev/ttyUSB0\n", nothing,
     [](Config& c, ColorScheme&) { c.com_device[3] = "/dev/ttyUSB0"; }, "", 0},
    {"ComWithoutDevice", "COM2\n", nothing, unchanged, "Error reading line number: 1\n", 1},
    {"SoundWavFile", "SOUND wav out.wav\n", nothing,
     [](Config& c, ColorScheme&) { c.sound = "wav"; c.sound_file = "out.wav"; }, "", 0},
    {"SoundOff", "SOUND OFF\n", nothing, [](Config& c, ColorScheme&) { c.sound = "off"; }, "", 0},
    {"SoundWavWithoutFile", "SOUND wav\n", nothing, unchanged, "Error reading line number: 1\n", 1},
    {"SoundUnknown", "SOUND loud\n", nothing, unchanged, "Error reading line number: 1\n", 1},
    {"CharsetUtf8", "CHARSET UTF-8\n", nothing, [](Config& c, ColorScheme&) { c.charset = LineCharset::utf8; }, "", 0},
    {"CharsetLatin1", "charset latin1\n", nothing, [](Config& c, ColorScheme&) { c.charset = LineCharset::latin1; }, "", 0},
    {"CharsetIso", "CHARSET ISO-8859-1\n", nothing, [](Config& c, ColorScheme&) { c.charset = LineCharset::latin1; }, "", 0},
    {"CharsetCp437", "CHARSET utf8\nCHARSET cp437\n", nothing, unchanged, "", 0},
    {"CharsetUnknown", "CHARSET koi8r\n", nothing, unchanged, "Error reading line number: 1\n", 1},
    {"ScreenFixed", "SCREEN 80x25\n", nothing,
     [](Config& c, ColorScheme&) {
         c.screen_cols = 80;
         c.screen_rows = 25;
     },
     "", 0},
    {"ScreenLargerFixed", "screen 132X43\n", nothing,
     [](Config& c, ColorScheme&) {
         c.screen_cols = 132;
         c.screen_rows = 43;
     },
     "", 0},
    {"ScreenFull", "SCREEN 80x25\nSCREEN full\n", nothing, unchanged, "", 0},
    {"ScreenTooSmall", "SCREEN 80x23\n", nothing, unchanged, "Error reading line number: 1\n", 1},
    {"ScreenNoSize", "SCREEN big\n", nothing, unchanged, "Error reading line number: 1\n", 1},
    {"LongLineReadInPieces", std::string(520, 'A') + "\n", nothing, unchanged,
     "Error reading line number: 1\nError reading line number: 2\n", 2},
};

class ReaderTest : public ConfigTest, public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(ReaderTest, AppliesTheFile) {
    const ReaderCase& c = GetParam();
    c.before();
    Config expected = g_config;
    ColorScheme expected_colors = g_colors;
    c.expect(expected, expected_colors);
    write_file("quorrel.cfg", c.file);
    std::string out;
    EXPECT_EQ(read_config_text("quorrel.cfg", out), c.errors);
    EXPECT_EQ(out, c.out);
    EXPECT_TRUE(g_config == expected);
    EXPECT_TRUE(g_colors == expected_colors);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderTest, ::testing::ValuesIn(READER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigTest, MissingFileWritesTheSampleByteForByte) {
    std::string out;
    EXPECT_TRUE(apply_config_file("quorrel.cfg", out));
    EXPECT_EQ(out,
              "WARNING:  file quorrel.cfg not found!\n"
              "Using default values:  COM1, 9600 bps\n"
              "Creating config file for you as an example......\n\n"
              "press any key to continue......");
    EXPECT_EQ(read_file("quorrel.cfg"),
              "# Sample config file for Quorrel --- note that\r\n"
              "# only a few of the config options are shown\r\n"
              "# here....there are MANY more things you can\r\n"
              "# do from within this file!\r\n#\r\n"
              "# Please see the documentation for more info\r\n"
              "# about the format of this file.\r\n\r\n"
              "PORTSPEED: 9600\r\n"
              "COMMPORT: 1\r\n");
    EXPECT_TRUE(g_config == Config{});
    // The sample reads back without a message.
    std::string again;
    EXPECT_FALSE(apply_config_file("quorrel.cfg", again));
    EXPECT_EQ(again, "");
}

// The sample quorrel.cfg installed beside the README.
TEST_F(ConfigTest, TheInstalledSampleReadsWithoutAWord) {
    const char* src = std::getenv("QUORREL_TEST_SRC");
    if (!src || !*src) src = QUORREL_SOURCE_DIR;
    std::string out;
    EXPECT_FALSE(apply_config_file(std::string(src) + "/examples/quorrel.cfg", out));
    EXPECT_EQ(out, "");
    EXPECT_EQ(g_config.commport, 1);
    EXPECT_EQ(g_config.portspeed, 9600);
    EXPECT_EQ(g_config.com_device[0], "/dev/ttyUSB0");
}

TEST_F(ConfigTest, SampleThatCannotBeCreated) {
    std::string out;
    EXPECT_TRUE(apply_config_file("no-such-dir/quorrel.cfg", out));
    EXPECT_EQ(out,
              "WARNING:  file no-such-dir/quorrel.cfg not found!\n"
              "Using default values:  COM1, 9600 bps\n"
              "Creating config file for you as an example......\n\n"
              "WARNING:  could not create config file!\n\n"
              "press any key to continue......");
}

TEST_F(ConfigTest, ErrorsEndWithTheKeyPrompt) {
    write_file("quorrel.cfg", "FOO\n");
    std::string out;
    EXPECT_TRUE(apply_config_file("quorrel.cfg", out));
    EXPECT_EQ(out, "Error reading line number: 1\npress any key to continue......");
    write_file("quorrel.cfg", "PORTSPEED 9600\n");
    std::string clean;
    EXPECT_FALSE(apply_config_file("quorrel.cfg", clean));
    EXPECT_EQ(clean, "");
}

struct ColorCase {
    const char* target;
    const char* color;
    int result;
};

TEST_F(ConfigTest, SetColorResults) {
    const ColorCase cases[] = {
        {"statfg", "white", 0}, {"MENUSELBG", "DarkGray", 0}, {"statfg", "whit", 1},
        {"statf", "white", 2},  {"bogus", "bogus", 1},        {"", "", 1},
    };
    for (const ColorCase& c : cases)
        EXPECT_EQ(set_color(c.target, c.color), c.result) << c.target << " " << c.color;
    EXPECT_EQ(g_colors.statfg, 15);
    EXPECT_EQ(g_colors.menuselbg, 8);
}

} // namespace

TEST_F(ConfigTest, EnvironmentBindingsOverrideTheFile) {
    g_config.com_device[0] = "/dev/ttyUSB0";
    g_config.com_device[2] = "/dev/ttyS2";
    env_set("QUORREL_COM1", "sim");
    env_set("QUORREL_COM3", "");
    apply_environment_bindings();
    env_unset("QUORREL_COM1");
    env_unset("QUORREL_COM3");
    EXPECT_EQ(g_config.com_device[0], "sim");
    EXPECT_EQ(g_config.com_device[2], "/dev/ttyS2"); // an empty value changes nothing
}
