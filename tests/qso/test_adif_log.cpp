// ADIFLOG: every QSO entry written to the QSO log is appended to the ADIF file too, as
// one record that an ADI reader takes; an entry not written is not appended, and an
// ADIF file that cannot be written is told while the QSO log keeps the entry.
#include <cerrno>

#include "adif_reader.h"
#include "platform/dos/textfile.h"
#include "qso/qso_fixture.h"
#include "time_zone.h"

using namespace qsotest;
using prompt::seen;

namespace {

class AdifLogTest : public QsoTest {
protected:
    void TearDown() override {
        tf_set_write_function(nullptr);
        QsoTest::TearDown();
    }
    // The form filled with a callsign, a frequency and a mode, left with ESC, the QSO log
    // named at the prompt.
    void log_entry(const std::string& call, const std::string& log, std::vector<Key> more = {}) {
        std::deque<std::vector<Key>> steps{text(call + "\r14.070\r\r\r\rpacket\x1b"), text(log + "\r")};
        if (!more.empty()) steps.push_back(more);
        log_qso(steps);
    }
};

TEST_F(AdifLogTest, EachSavedEntryIsARecord) {
    g_config.adiflog = "qsos.adi";
    g_config.mycall = "N0CALL";
    g_config.mycall_set = true;
    log_entry("W1AW", "qso.log");
    log_entry("K1ABC", "qso.log");
    const adifread::File f = adifread::read(file("qsos.adi"));
    ASSERT_TRUE(f.ok) << f.error << file("qsos.adi");
    ASSERT_TRUE(f.has_header);
    EXPECT_EQ(f.header.at("PROGRAMID"), "Quorrel");
    ASSERT_EQ(f.records.size(), 2u);
    const adifread::Fields want = {{"CALL", "W1AW"}, {"FREQ", "14.070"}, {"BAND", "20m"}, {"MODE", "PKT"},
                                   {"STATION_CALLSIGN", "N0CALL"}};
    EXPECT_EQ(f.records[0], want);
    EXPECT_EQ(f.records[1].at("CALL"), "K1ABC");
    EXPECT_EQ(file("qso.log"), HEADER + "Callsign: W1AW\r\nFrequency: 14.070\r\nMode: packet\r\n\r\n\r\n" +
                                   "Callsign: K1ABC\r\nFrequency: 14.070\r\nMode: packet\r\n\r\n\r\n");
}

// The form's date and times are the local clock's: the record has them in UTC, with the
// offset in force on that date (New York in summer: four hours), over UTC midnight
// with QSO_DATE_OFF. With LOGUTC they are UTC already.
TEST_F(AdifLogTest, LocalTimesGoInUtc) {
    const TimeZone zone("America/New_York");
    g_config.adiflog = "qsos.adi";
    const std::string times = "\r\r04 Jul 2026\r19:50\r20:10\x1b";
    log_qso({text("W1AW" + times), text("qso.log\r")});
    g_config.logutc = true;
    log_qso({text("K1ABC" + times), text("qso.log\r")});
    const adifread::File f = adifread::read(file("qsos.adi"));
    ASSERT_TRUE(f.ok) << f.error;
    ASSERT_EQ(f.records.size(), 2u);
    EXPECT_EQ(f.records[0].at("QSO_DATE"), "20260704");
    EXPECT_EQ(f.records[0].at("TIME_ON"), "2350");
    EXPECT_EQ(f.records[0].at("QSO_DATE_OFF"), "20260705");
    EXPECT_EQ(f.records[0].at("TIME_OFF"), "0010");
    EXPECT_EQ(f.records[1].at("TIME_ON"), "1950");
    EXPECT_EQ(f.records[1].count("QSO_DATE_OFF"), 0u);
    // The QSO log itself keeps what was typed.
    EXPECT_NE(file("qso.log").find("Time_on: 19:50\r\n"), std::string::npos);
}

// A leading ~/ in ADIFLOG is the home folder, as in the prompts.
TEST_F(AdifLogTest, TildeIsTheHomeFolder) {
    const char* old = std::getenv("HOME");
    const std::string saved = old ? old : "";
    ::setenv("HOME", dir.c_str(), 1);
    g_config.adiflog = "~/home.adi";
    log_entry("W1AW", "qso.log");
    if (old) ::setenv("HOME", saved.c_str(), 1);
    else ::unsetenv("HOME");
    EXPECT_EQ(adifread::read(file("home.adi")).records.size(), 1u);
    EXPECT_FALSE(fs::exists("~"));
}

TEST_F(AdifLogTest, NothingWithoutTheSetting) {
    log_entry("W1AW", "qso.log");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1); // qso.log only
}

// An entry that is not written to the QSO log (the prompt abandoned, the file not
// writable) is not in the ADIF file either.
TEST_F(AdifLogTest, OnlyEntriesWritten) {
    g_config.adiflog = "qsos.adi";
    log_entry("W1AW", "no/such/folder/qso.log");
    EXPECT_TRUE(open(CMDWIN));
    EXPECT_FALSE(fs::exists("qsos.adi"));
    log_qso({text("\x1b"), text("\x1b")});
    EXPECT_FALSE(fs::exists("qsos.adi"));
    // Written at last: once.
    log_qso({text("\x1b"), text("qso.log\r")});
    EXPECT_EQ(adifread::read(file("qsos.adi")).records.size(), 1u);
}

TEST_F(AdifLogTest, FailureIsTold) {
    g_config.adiflog = "no/such/folder/qsos.adi";
    // The third step notes the screen while the notice waits.
    log_qso({text("W1AW\x1b"), text("qso.log\r"), {}});
    ASSERT_EQ(prompt::steps_seen(), 3u);
    EXPECT_EQ(seen(2, 11, 8, 24), " ERROR WRITING ADIF LOG:");
    EXPECT_EQ(seen(2, 11, 9, 24), " no/such/folder/qsos.adi");
    EXPECT_EQ(seen(2, 11, 10, 26), " No such file or directory");
    // The QSO log has the entry all the same, and it does not stay open.
    EXPECT_EQ(file("qso.log").find("Callsign: W1AW"), HEADER.size());
    EXPECT_FALSE(open(CMDWIN));
}

} // namespace
