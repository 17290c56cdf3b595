// QSO log entries in ADIF: a table of entries and the records they give (dates, times,
// modes, bands, empty fields, '<' and '>' in a text, a 60-character comment, CP437
// letters), a QSO log converted whole and read back by an independent ADI reader, the
// conversion's exit statuses and messages, and the ADIF log each saved entry is
// appended to.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "adif/adif.h"
#include "adif_reader.h"
#include "app/app.h"
#include "core/config.h"
#include "platform/dos/textfile.h"

namespace {

namespace fs = std::filesystem;

// Indexes into QsoRecord::field. The order has to agree with QSO_LOG_LABELS, because write_log
// pairs label and field by the same number, 0 to 12.
enum { CALL, FREQ, DATE, ON, OFF, MODE, POWER, RCVD, SENT, QTH, NAME, QSL, COMMENTS };

// A fixed creation time, so that the header's timestamp can be compared as text: 20261220 190509.
const DosDateTime CREATED{2026, 12, 20, 19, 5, 9, 0};

// Builds a record from just the fields a case is about; those it doesn't name stay as QsoRecord's
// constructor leaves them. A field given twice keeps the later text.
QsoRecord entry(const std::vector<std::pair<int, std::string>>& fields) {
    QsoRecord r;
    for (const auto& [f, t] : fields) r.field[f] = t;
    return r;
}

// Gives each test an empty working directory of its own and a fresh configuration. Tests can then
// use bare file names, and adif_command finds only the quorrel.cfg that the test itself wrote.
class AdifTest : public ::testing::Test {
protected:
    fs::path dir, old_dir;
    void SetUp() override {
        reset_config();
        old_dir = fs::current_path();
        // The process id keeps test programs running at the same time out of each other's
        // directory.
        dir = fs::path(::testing::TempDir()) / ("quorrel_adif_" + std::to_string(::getpid()));
        // An earlier run that was killed before TearDown may have left a directory with the same
        // process id.
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    void TearDown() override {
        // The write hook is global, so it is cleared here too, in case a test returned before
        // clearing its own.
        tf_set_write_function(nullptr);
        // The current directory belongs to the whole process, so it goes back before the directory
        // under it is deleted.
        fs::current_path(old_dir);
        fs::remove_all(dir);
        reset_config();
    }
    // Reads in binary so that CR LF can be checked byte by byte. A missing file reads as an empty
    // string, so a test that cares about the difference has to ask fs::exists.
    static std::string file(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Writes the bytes as given, for logs the QSO logger would not write. The temporary stream
    // closes at the end of the statement, so the file is complete when this returns.
    static void write_file(const std::string& name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    // A QSO log file as the QSO logger writes it: the header line, then each entry's
    // field lines and two empty lines, CR LF.
    static void write_log(const std::string& name, const std::vector<QsoRecord>& entries) {
        std::string text = std::string(QSO_LOG_HEADER) + "\n";
        for (const QsoRecord& r : entries) {
            // An empty field gets no line at all, so the converter sees a label only where there
            // is text.
            for (int f = 0; f < 13; ++f)
                if (!r.field[f].empty()) text += std::string(QSO_LOG_LABELS[f]) + ": " + r.field[f] + "\n";
            text += "\n\n";
        }
        // ASSERT needs a function returning void, and on failure it leaves only this helper: the
        // test that called it goes on, though it is marked as failed.
        ASSERT_EQ(tf_write_record(name, text, RecordMode::create), 0);
    }
    // quorrel --adif with its arguments.
    static int run(std::vector<std::string> args) {
        // The converter gets a whole command line, program name and option first, so run({"a",
        // "b"}) passes four arguments.
        args.insert(args.begin(), {"quorrel", "--adif"});
        std::vector<char*> argv;
        // The pointers are taken after the insert, which may move the strings. args is a copy
        // owned by this call, so the pointers stay good until adif_command returns.
        for (std::string& a : args) argv.push_back(a.data());
        // Ends argv with a null as for main(); it is not counted in the argument count, which
        // comes from args.
        argv.push_back(nullptr);
        return adif_command(static_cast<int>(args.size()), argv.data());
    }
};

// ---- one entry, one record ----

struct RecordCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // or underscores.
    const char* name;
    std::vector<std::pair<int, std::string>> fields;
    std::string record; // without the <EOR> and line end that end every record
    // How many problems the converter reports, which is not the number of bytes or fields changed:
    // two fields with CP437 letters in one entry count as 1, two unreadable times as 2.
    int problems;
};
// GoogleTest finds this by the argument's type and prints the case's name on a failure instead of
// the bytes of the struct.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class Records : public AdifTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(Records, AsAdifHasThem) {
    const RecordCase& c = GetParam();
    // The empty station call keeps STATION_CALLSIGN out of the record, so a case lists only what
    // its own fields give.
    const AdifRecord r = adif_record(entry(c.fields), "");
    // Each data specifier is followed by one blank, so the expected texts end in a blank before
    // <EOR>. The order of the fields is checked here as well.
    EXPECT_EQ(r.text, c.record + "<EOR>\n");
    EXPECT_EQ(static_cast<int>(r.problems.size()), c.problems) << ::testing::PrintToString(r.problems);
}

// Exactly 60 characters, as the <COMMENT:60> below expects. It stands above FIVE because objects
// in one source file are initialised in the order they are defined, and FIVE copies it.
const std::string COMMENT60 = "Nice QSO on the new antenna, 73 and hope to hear you again!!";

// Lengths count the bytes after conversion: "Date: 05/06/2026" is 6 + 10 = 16, and the one byte E1
// becomes "ss", so the town field has 19. 05/06/2026 goes to COMMENT because both readings are
// real dates, while 20/12/2026 has only one and 05/05/2026 means the same day either way. BAND is
// derived from FREQ and comes before it; 999 lies in no band and gives FREQ alone. The literal
// with E1 is split so that the following letter e is not read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, Records,
    ::testing::Values(
        RecordCase{"WholeEntry",
                   {{CALL, "k1abc"}, {FREQ, "14.070"}, {DATE, "20 Dec 2026"}, {ON, "12:30:05"}, {OFF, "12:45"},
                    {MODE, "packet"}, {POWER, "100"}, {RCVD, "599"}, {SENT, "579"}, {QTH, "Boston"},
                    {NAME, "Al"}, {QSL, "via W1AW"}, {COMMENTS, "first"}},
                   "<CALL:5>K1ABC <QSO_DATE:8>20261220 <TIME_ON:6>123005 <TIME_OFF:4>1245 <BAND:3>20m "
                   "<FREQ:6>14.070 <MODE:3>PKT <TX_PWR:3>100 <RST_RCVD:3>599 <RST_SENT:3>579 <QTH:6>Boston "
                   "<NAME:2>Al <QSL_VIA:4>W1AW <COMMENT:5>first ",
                   0},
        RecordCase{"OnlyTheCallsign", {{CALL, "W1AW"}}, "<CALL:4>W1AW ", 0},
        RecordCase{"BlanksAreNoText", {{CALL, "W1AW"}, {NAME, "   "}, {QTH, " Troy "}}, "<CALL:4>W1AW <QTH:4>Troy ", 0},
        // Dates in the forms people type.
        RecordCase{"DateIso", {{DATE, "2026-12-20"}}, "<QSO_DATE:8>20261220 ", 0},
        RecordCase{"DateWithPoints", {{DATE, "20.12.2026"}}, "<QSO_DATE:8>20261220 ", 0},
        RecordCase{"DateMonthFirst", {{DATE, "12/20/2026"}}, "<QSO_DATE:8>20261220 ", 0},
        RecordCase{"DateDayFirst", {{DATE, "20/12/2026"}}, "<QSO_DATE:8>20261220 ", 0},
        RecordCase{"DateSameEitherWay", {{DATE, "05/05/2026"}}, "<QSO_DATE:8>20260505 ", 0},
        RecordCase{"DateMonthNamed", {{DATE, "December 2, 2026"}}, "<QSO_DATE:8>20261202 ", 0},
        RecordCase{"DateOneDigitDay", {{DATE, "1 feb 2024"}}, "<QSO_DATE:8>20240201 ", 0},
        RecordCase{"DateLeapDay", {{DATE, "29.02.2024"}}, "<QSO_DATE:8>20240229 ", 0},
        RecordCase{"DateAsAdifHasIt", {{DATE, "20261220"}}, "<QSO_DATE:8>20261220 ", 0},
        // A date it cannot read stays in COMMENT.
        RecordCase{"DateAmbiguous", {{DATE, "05/06/2026"}}, "<COMMENT:16>Date: 05/06/2026 ", 1},
        RecordCase{"DateNoSuchDay", {{DATE, "29.02.2026"}}, "<COMMENT:16>Date: 29.02.2026 ", 1},
        RecordCase{"DateBefore1930", {{DATE, "1 Jan 1929"}}, "<COMMENT:16>Date: 1 Jan 1929 ", 1},
        RecordCase{"DateTwoDigitYear", {{DATE, "20.12.26"}}, "<COMMENT:14>Date: 20.12.26 ", 1},
        RecordCase{"DateAndComment", {{DATE, "yesterday"}, {COMMENTS, "nice"}}, "<COMMENT:21>nice; Date: yesterday ", 1},
        // Times.
        RecordCase{"TimeAltT", {{ON, "09:05:59"}}, "<TIME_ON:6>090559 ", 0},
        RecordCase{"TimeFourDigits", {{ON, "2359"}, {OFF, "930"}}, "<TIME_ON:4>2359 <TIME_OFF:4>0930 ", 0},
        RecordCase{"TimeMarkedUtc", {{ON, "1230z"}, {OFF, "12.45 UTC"}}, "<TIME_ON:4>1230 <TIME_OFF:4>1245 ", 0},
        RecordCase{"TimeOutOfRange", {{ON, "24:00"}, {OFF, "1260"}},
                   "<COMMENT:30>Time_on: 24:00; Time_off: 1260 ", 2},
        // Modes by ADIF's names, with submodes.
        RecordCase{"ModeAmtor", {{MODE, "AMTOR"}}, "<MODE:3>TOR ", 0},
        RecordCase{"ModeAmtorFec", {{MODE, "amtor fec"}}, "<MODE:3>TOR <SUBMODE:8>AMTORFEC ", 0},
        RecordCase{"ModeCw", {{MODE, "cw"}}, "<MODE:2>CW ", 0},
        RecordCase{"ModeRtty", {{MODE, "RTTY"}}, "<MODE:4>RTTY ", 0},
        RecordCase{"ModeAscii", {{MODE, "ASCII"}}, "<MODE:4>RTTY <SUBMODE:4>ASCI ", 0},
        RecordCase{"ModeUsb", {{MODE, "USB"}}, "<MODE:3>SSB <SUBMODE:3>USB ", 0},
        RecordCase{"ModePactor2", {{MODE, "Pactor-II"}}, "<MODE:3>PAC <SUBMODE:4>PAC2 ", 0},
        RecordCase{"ModeGtor", {{MODE, "G-TOR"}}, "<MODE:3>TOR <SUBMODE:4>GTOR ", 0},
        RecordCase{"ModePsk31", {{MODE, "psk31"}}, "<MODE:3>PSK <SUBMODE:5>PSK31 ", 0},
        RecordCase{"ModeUnknown", {{MODE, "SCAMP"}}, "<COMMENT:11>Mode: SCAMP ", 1},
        // Frequencies and their bands.
        RecordCase{"Band2m", {{FREQ, "145.010"}}, "<BAND:2>2m <FREQ:7>145.010 ", 0},
        RecordCase{"BandDecimalComma", {{FREQ, "7,040"}}, "<BAND:3>40m <FREQ:5>7.040 ", 0},
        RecordCase{"BandWithUnit", {{FREQ, "3.580 MHz"}}, "<BAND:3>80m <FREQ:5>3.580 ", 0},
        RecordCase{"BandFromKilohertz", {{FREQ, "14070 kHz"}}, "<BAND:3>20m <FREQ:5>14.07 ", 0},
        RecordCase{"Band630m", {{FREQ, "0.475"}}, "<BAND:4>630m <FREQ:5>0.475 ", 0},
        RecordCase{"BandUpperEdge", {{FREQ, "29.7"}}, "<BAND:3>10m <FREQ:4>29.7 ", 0},
        RecordCase{"Band70cm", {{FREQ, "432.1"}}, "<BAND:4>70cm <FREQ:5>432.1 ", 0},
        RecordCase{"InNoBand", {{FREQ, "999"}}, "<FREQ:3>999 ", 0},
        RecordCase{"FrequencyNoNumber", {{FREQ, "20m"}}, "<COMMENT:14>Frequency: 20m ", 1},
        // Power in watts.
        RecordCase{"PowerWatts", {{POWER, "100 W"}}, "<TX_PWR:3>100 ", 0},
        RecordCase{"PowerKilowatts", {{POWER, "1.5kW"}}, "<TX_PWR:4>1500 ", 0},
        RecordCase{"PowerNoNumber", {{POWER, "QRP"}}, "<COMMENT:10>Power: QRP ", 1},
        // QSL information: a route or a message.
        RecordCase{"QslMessage", {{QSL, "pse QSL direct"}}, "<QSLMSG:14>pse QSL direct ", 0},
        RecordCase{"QslVia", {{QSL, "QSL via DL1ABC"}}, "<QSL_VIA:6>DL1ABC ", 0},
        // Texts: lengths in bytes, '<' and '>' inside data, 60 characters.
        RecordCase{"AngleBrackets", {{COMMENTS, "<eor> a <b:2> c>"}}, "<COMMENT:16><eor> a <b:2> c> ", 0},
        RecordCase{"SixtyCharacters", {{COMMENTS, COMMENT60}}, "<COMMENT:60>" + COMMENT60 + " ", 0},
        // CP437 letters become plain ASCII letters, anything else '?'.
        RecordCase{"Cp437Letters", {{NAME, "J\x81rgen"}, {QTH, "M\x81nchen Stra\xE1" "e \x82t\x82"}},
                   "<QTH:19>Munchen Strasse ete <NAME:6>Jurgen ", 1},
        RecordCase{"OtherBytes", {{COMMENTS, "\x9B 5 \x01"}}, "<COMMENT:5>? 5 ? ", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdifTest, StationCallsignFromMycall) {
    // The station call is written in capitals and comes after the entry's own fields, just before
    // <EOR>.
    EXPECT_EQ(adif_record(entry({{CALL, "W1AW"}}), "n0call").text, "<CALL:4>W1AW <STATION_CALLSIGN:6>N0CALL <EOR>\n");
    // Only when the configuration set it.
    EXPECT_EQ(adif_station_call(), "");
    g_config.mycall = "DL1ABC";
    // The test sets the flag with the call, as adif_station_call is to give a call only when the
    // configuration supplied one.
    g_config.mycall_set = true;
    EXPECT_EQ(adif_station_call(), "DL1ABC");
}

TEST_F(AdifTest, Header) {
    // The free text of an ADI header ends at the first '<', so a '<' in the log's name has to be
    // replaced or a reader would take it for a tag. The timestamp's length is 8 digits, a blank
    // and 6 digits: 15.
    EXPECT_EQ(adif_header("QSO log a<b.log", CREATED),
              "QSO log a?b.log\n<ADIF_VER:5>3.1.4\n<PROGRAMID:7>Quorrel\n<PROGRAMVERSION:4>1.00\n"
              "<CREATED_TIMESTAMP:15>20261220 190509\n<EOH>\n\n");
}

// ---- a whole QSO log ----

const std::vector<QsoRecord> FIVE = {
    entry({{CALL, "K1ABC"}, {FREQ, "145.010"}, {DATE, "20 Dec 2026"}, {ON, "12:30:05"}, {MODE, "packet"}}),
    entry({{CALL, "W9XYZ"}, {FREQ, "14.075"}, {DATE, "2026-12-21"}, {ON, "0915"}, {OFF, "0940"}, {MODE, "AMTOR"},
           {RCVD, "599"}, {SENT, "599"}}),
    entry({{CALL, "G3ABC"}, {DATE, "22.12.2026"}, {MODE, "CW"}, {COMMENTS, "<b>bold</b> & <EOR> not an end"}}),
    entry({{CALL, "VK2XY"}, {FREQ, "7.040"}, {QTH, "Sydney"}, {NAME, "Bruce"}, {COMMENTS, COMMENT60}}),
    entry({{CALL, "JA1ZZ"}, {DATE, "12/23/2026"}, {MODE, "RTTY"}, {POWER, "50 W"}, {QSL, "via bureau"}}),
};

// Checks the converter against code that shares nothing with it: a wrong length puts the reader
// out of step, even where an expected text written by hand might repeat the mistake.
TEST_F(AdifTest, RoundTripThroughAnIndependentReader) {
    write_log("qso.log", FIVE);
    const AdifConversion c = adif_convert_log("qso.log", "N0CALL", CREATED);
    EXPECT_EQ(c.status, ADIF_WHOLE) << ::testing::PrintToString(c.messages);
    EXPECT_TRUE(c.messages.empty());
    EXPECT_EQ(c.entries, 5);
    const adifread::File f = adifread::read(c.text);
    // Stops here on failure, with the whole text shown, since the at() calls below would throw on
    // a header that was not read.
    ASSERT_TRUE(f.ok) << f.error << "\n" << c.text;
    ASSERT_TRUE(f.has_header);
    EXPECT_EQ(f.header.at("ADIF_VER"), "3.1.4");
    EXPECT_EQ(f.header.at("PROGRAMID"), "Quorrel");
    EXPECT_EQ(f.header.at("PROGRAMVERSION"), "1.00");
    EXPECT_EQ(f.header.at("CREATED_TIMESTAMP"), "20261220 190509");
    // The loop at the end indexes f.records by the size of want, so the count has to be right
    // first.
    ASSERT_EQ(f.records.size(), 5u);
    // Fields is a map, so the order of the fields does not matter here. The third entry's comment
    // holds <EOR> as data, which a reader gets past only by going by the length.
    const std::vector<adifread::Fields> want = {
        {{"CALL", "K1ABC"}, {"FREQ", "145.010"}, {"BAND", "2m"}, {"QSO_DATE", "20261220"}, {"TIME_ON", "123005"},
         {"MODE", "PKT"}, {"STATION_CALLSIGN", "N0CALL"}},
        {{"CALL", "W9XYZ"}, {"FREQ", "14.075"}, {"BAND", "20m"}, {"QSO_DATE", "20261221"}, {"TIME_ON", "0915"},
         {"TIME_OFF", "0940"}, {"MODE", "TOR"}, {"RST_RCVD", "599"}, {"RST_SENT", "599"},
         {"STATION_CALLSIGN", "N0CALL"}},
        {{"CALL", "G3ABC"}, {"QSO_DATE", "20261222"}, {"MODE", "CW"}, {"COMMENT", "<b>bold</b> & <EOR> not an end"},
         {"STATION_CALLSIGN", "N0CALL"}},
        {{"CALL", "VK2XY"}, {"FREQ", "7.040"}, {"BAND", "40m"}, {"QTH", "Sydney"}, {"NAME", "Bruce"},
         {"COMMENT", COMMENT60}, {"STATION_CALLSIGN", "N0CALL"}},
        {{"CALL", "JA1ZZ"}, {"QSO_DATE", "20261223"}, {"MODE", "RTTY"}, {"TX_PWR", "50"}, {"QSL_VIA", "bureau"},
         {"STATION_CALLSIGN", "N0CALL"}},
    };
    // Compares whole maps, so an extra field fails as well as a missing or different one.
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(f.records[i], want[i]) << "record " << i + 1;
}

// The reader itself refuses what a logbook program would not read.
TEST_F(AdifTest, TheReaderRefusesBrokenFiles) {
    // In the first text the length 5 takes K1AB and the '<', which leaves the E outside any field.
    // In the second, 9 bytes reach up to the R of <EOR> and leave '>' over. The others have a
    // length that is no number, no <EOR>, a header without <EOH>, and a field given twice.
    for (const char* bad : {"<CALL:5>K1AB<EOR>", "<CALL:9>K1ABC<EOR>", "<CALL:x>K<EOR>", "<CALL:4>W1AW",
                            "header <CALL:4>W1AW<EOR>", "<CALL:4>W1AW <CALL:4>W1AW <EOR>"})
        EXPECT_FALSE(adifread::read(bad).ok) << bad;
    // Small letters, a data type after the length, and line ends between the fields are all good
    // ADI.
    EXPECT_TRUE(adifread::read("<call:4:s>W1AW\n<eor>\n").ok);
}

// What cannot go into its field, and what is no line of the QSO logger's, is told with
// the entry's position and kept in COMMENT; nothing is dropped.
TEST_F(AdifTest, EntriesNotWholeAreToldAndKept) {
    write_file("qso.log",
               "*** Quorrel QSO LOG ***\r\nCallsign: K1ABC\r\nDate: 20 Dec 2026\r\n\r\n\r\n"
               "Callsign: W9XYZ\r\nDate: 05/06/2026\r\nMode: SCAMP\r\n\r\n\r\n"
               "Callsign: G3ABC\r\nworked on the club's rig\r\n"
               // No empty lines before the next entry: its callsign begins it.
               "Callsign: VK2XY\r\n\r\n\r\n");
    const AdifConversion c = adif_convert_log("qso.log", "", CREATED);
    // This status still comes with a full text: all four entries are converted, and the status
    // only says that some text went to COMMENT instead of its own field.
    EXPECT_EQ(c.status, ADIF_NOT_WHOLE);
    EXPECT_EQ(c.entries, 4);
    // Messages go by entry, not by problem: entry 2 has two problems and they share one message,
    // joined by a semicolon.
    ASSERT_EQ(c.messages.size(), 2u);
    EXPECT_EQ(c.messages[0],
              "entry 2 (line 6, W9XYZ): date \"05/06/2026\" could be day/month or month/day (kept in COMMENT); "
              "mode \"SCAMP\" is none of ADIF's (kept in COMMENT)");
    EXPECT_EQ(c.messages[1], "entry 3 (line 11, G3ABC): line 12 is no field (kept in COMMENT)");
    const adifread::File f = adifread::read(c.text);
    ASSERT_TRUE(f.ok) << f.error;
    ASSERT_EQ(f.records.size(), 4u);
    // Texts moved to COMMENT carry their field's label so that they can be told apart; the stray
    // line of the next entry had no label and is kept as it was.
    EXPECT_EQ(f.records[1].at("COMMENT"), "Date: 05/06/2026; Mode: SCAMP");
    EXPECT_EQ(f.records[2].at("COMMENT"), "worked on the club's rig");
    EXPECT_EQ(f.records[3].at("CALL"), "VK2XY");
}

TEST_F(AdifTest, NoQsoLog) {
    // The same header in small letters is not accepted: the comparison minds the case.
    write_file("lower.log", "*** quorrel qso log ***\r\nCallsign: K1ABC\r\n");
    write_file("empty.log", "");
    // A folder is a name that exists but holds no log, so it has to end like the missing file.
    fs::create_directory("folder");
    for (const char* name : {"lower.log", "empty.log", "missing.log", "folder"}) {
        const AdifConversion c = adif_convert_log(name, "", CREATED);
        EXPECT_EQ(c.status, ADIF_NOT_A_LOG) << name;
        EXPECT_EQ(c.text, "") << name;
        // One message for the file as a whole, with no text beside it, so a caller has nothing it
        // could write out by mistake.
        EXPECT_EQ(c.messages.size(), 1u) << name;
    }
    // The header line may go on after its 23 characters.
    write_file("more.log", "*** Quorrel QSO LOG *** from 1994\r\nCallsign: K1ABC\r\n");
    // The entry here ends with the file, without the two empty lines, and still counts as whole.
    EXPECT_EQ(adif_convert_log("more.log", "", CREATED).status, ADIF_WHOLE);
}

// ---- quorrel --adif ----

TEST_F(AdifTest, ExitStatuses) {
    // Status 0 is a whole conversion, and 1 means that a file was written but some text went to
    // COMMENT. Status 2 covers an input that is no log or is missing, an output that cannot be
    // written, and a wrong number of names.
    write_log("whole.log", FIVE);
    write_log("odd.log", {entry({{CALL, "K1ABC"}, {DATE, "someday"}})});
    write_file("other.txt", "hello\r\n");
    EXPECT_EQ(run({"whole.log", "whole.adi"}), 0);
    EXPECT_EQ(run({"odd.log", "odd.adi"}), 1);
    EXPECT_EQ(run({"other.txt", "other.adi"}), 2);
    EXPECT_EQ(run({"missing.log", "missing.adi"}), 2);
    EXPECT_EQ(run({"whole.log", "no/such/folder/x.adi"}), 2);
    EXPECT_EQ(run({}), 2);
    EXPECT_EQ(run({"whole.log", "a.adi", "b.adi"}), 2);
    // A conversion that fails must not leave an empty or partial output behind.
    EXPECT_FALSE(fs::exists("other.adi"));
    EXPECT_FALSE(fs::exists("missing.adi"));
    // The file written is the conversion, CR LF ended, read whole by the reader; the odd
    // entry is there too.
    const std::string whole = file("whole.adi");
    // The first line feed must be the one in the first CR LF. Without a CR LF, find gives npos and
    // npos + 1 wraps to 0, which does not match either.
    EXPECT_EQ(whole.find("\n"), whole.find("\r\n") + 1);
    const adifread::File f = adifread::read(whole);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.records.size(), 5u);
    const adifread::File odd = adifread::read(file("odd.adi"));
    ASSERT_TRUE(odd.ok) << odd.error;
    ASSERT_EQ(odd.records.size(), 1u);
    EXPECT_EQ(odd.records[0].at("COMMENT"), "Date: someday");
}

TEST_F(AdifTest, StationCallsignFromTheConfigurationHere) {
    write_log("qso.log", {entry({{CALL, "K1ABC"}})});
    // adif_command reads quorrel.cfg from the current directory, so the test's own directory
    // decides the station call. The call is in small letters here and comes out in capitals.
    write_file("quorrel.cfg", "MYCALL dl1abc\r\n");
    EXPECT_EQ(run({"qso.log", "out.adi"}), 0);
    const adifread::File f = adifread::read(file("out.adi"));
    ASSERT_TRUE(f.ok) << f.error;
    ASSERT_EQ(f.records.size(), 1u);
    EXPECT_EQ(f.records[0].at("STATION_CALLSIGN"), "DL1ABC");
    // Without MYCALL in it, no station callsign.
    write_file("quorrel.cfg", "COMMPORT 1\r\n");
    // The first run left MYCALL in g_config; without this reset the second run could still find it
    // there.
    reset_config();
    EXPECT_EQ(run({"qso.log", "out.adi"}), 0);
    // at(0) throws if the record itself is missing, so a count of 0 really means a record without
    // the field.
    EXPECT_EQ(adifread::read(file("out.adi")).records.at(0).count("STATION_CALLSIGN"), 0u);
}

// An OUT that is there is replaced whole; a failed write leaves it as it was.
TEST_F(AdifTest, OutputReplacedWholeOrNotAtAll) {
    write_log("qso.log", FIVE);
    write_file("out.adi", "old\r\n");
    // Fails as a full disk does, with -1 and errno set, before a single byte is taken.
    tf_set_write_function([](int, const void*, unsigned long) -> long {
        errno = ENOSPC;
        return -1;
    });
    EXPECT_EQ(run({"qso.log", "out.adi"}), 2);
    tf_set_write_function(nullptr);
    EXPECT_EQ(file("out.adi"), "old\r\n");
    // The new text is built under this second name, so a failed run has to remove it as well as
    // leave the old file alone.
    EXPECT_FALSE(fs::exists("out.adi.quorrel-new"));
    // The same command again, now with real writes, shows that the failed run left nothing in its
    // way.
    EXPECT_EQ(run({"qso.log", "out.adi"}), 0);
    EXPECT_EQ(adifread::read(file("out.adi")).records.size(), 5u);
}

// ---- ADIFLOG ----

TEST_F(AdifTest, AppendedEntriesHeaderFirst) {
    // The first call creates the file with its header; the second finds text in it and adds only a
    // record.
    ASSERT_EQ(adif_append_entry("log.adi", FIVE[0], "", CREATED), 0);
    ASSERT_EQ(adif_append_entry("log.adi", FIVE[1], "", CREATED), 0);
    const std::string text = file("log.adi");
    // The first and the last <EOH> are at the same place, so there are not two; the header fields
    // read below show that there is one.
    EXPECT_EQ(text.find("<EOH>"), text.rfind("<EOH>")); // one header
    adifread::File f = adifread::read(text);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.header.at("ADIF_VER"), "3.1.4");
    ASSERT_EQ(f.records.size(), 2u);
    EXPECT_EQ(f.records[1].at("CALL"), "W9XYZ");
    // A file that is there but empty gets the header too.
    write_file("empty.adi", "");
    ASSERT_EQ(adif_append_entry("empty.adi", FIVE[2], "", CREATED), 0);
    f = adifread::read(file("empty.adi"));
    ASSERT_TRUE(f.ok && f.has_header) << f.error;
    EXPECT_EQ(f.records.size(), 1u);
}

TEST_F(AdifTest, AppendWholeOrNotAtAll) {
    ASSERT_EQ(adif_append_entry("log.adi", FIVE[0], "", CREATED), 0);
    const std::string before = file("log.adi");
    // The disk takes only part of the record.
    tf_set_write_function([](int fd, const void* data, unsigned long size) -> long {
        // Takes half of what it is offered and says so. If the writer goes on with the rest, the
        // offers shrink to 1 byte, and 1 / 2 = 0 means nothing more is taken.
        return ::write(fd, data, size / 2);
    });
    EXPECT_EQ(adif_append_entry("log.adi", FIVE[1], "", CREATED), ENOSPC);
    tf_set_write_function(nullptr);
    // The half record that did reach the file has to be taken off again; left there, it would put
    // a reader out of step for the entries appended later.
    EXPECT_EQ(file("log.adi"), before);
    // Only non-zero is asked for, as the error for a missing folder comes from the system.
    EXPECT_NE(adif_append_entry("no/such/folder/log.adi", FIVE[1], "", CREATED), 0);
}

} // namespace
