// The QSO log file byte for byte, its header test, the file-name prompt, the warnings and
// the external logger.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "qso/qso_fixture.h"
#include "platform/dos/textfile.h"

using namespace qsotest;
using prompt::seen;
using prompt::seen_attr;
using prompt::seen_row;

namespace {

const std::string FIRST_ENTRY = "Callsign: W1AW\r\nFrequency: 14.070\r\n\r\n\r\n";

// Fill callsign and frequency, leave with ESC, and answer the file prompt (and the
// warning that may follow).
void log_w1aw(QsoTest& t, const std::vector<Key>& at_prompt, const std::vector<Key>& at_warning = {}) {
    (void)t;
    if (at_warning.empty()) prompt::play({text("W1AW\r14.070\x1b"), at_prompt});
    else prompt::play({text("W1AW\r14.070\x1b"), at_prompt, at_warning});
    qso_logger();
    kit_set_idle(nullptr);
}

TEST_F(QsoTest, NewFileThenAppendedEntry) {
    log_w1aw(*this, text("first.log\r"));
    EXPECT_EQ(file("first.log"), HEADER + FIRST_ENTRY);
    EXPECT_FALSE(open(CMDWIN));
    // A second entry follows the two empty lines, without a second header.
    log_qso({text("\x19G3XYZ\r\x19" + std::string(8, '\r') + "London\r\rvia bureau\x1b"), text("first.log\r")});
    EXPECT_EQ(file("first.log"), HEADER + FIRST_ENTRY +
                                     "Callsign: G3XYZ\r\nQTH: London\r\nQSL Info: via bureau\r\n\r\n\r\n");
}

TEST_F(QsoTest, EveryFieldHasItsLine) {
    for (int f = 0; f < qso::FIELDS; ++f) g_qso.form.field[f] = "v" + std::to_string(f);
    log_qso({text("\x1b"), text("all.log\r")});
    EXPECT_EQ(file("all.log"), HEADER +
                                   "Callsign: v0\r\nFrequency: v1\r\nDate: v2\r\nTime_on: v3\r\nTime_off: v4\r\n"
                                   "Mode: v5\r\nPower: v6\r\nRPT RCVD: v7\r\nRPT SENT: v8\r\nQTH: v9\r\n"
                                   "Name: v10\r\nQSL Info: v11\r\nComments: v12\r\n\r\n\r\n");
}

TEST_F(QsoTest, FieldTextIsWrittenUnchanged) {
    g_qso.form.field[qso::COMMENTS] = "100% fine %s %n";
    log_qso({text("\x1b"), text("pct.log\r")});
    EXPECT_EQ(file("pct.log"), HEADER + "Comments: 100% fine %s %n\r\n\r\n\r\n");
}

TEST_F(QsoTest, FileNamePrompt) {
    g_config.logfile = "Default.LOG";
    log_w1aw(*this, {});
    // The second step is the prompt: seen, then abandoned by the starved read (ESC).
    ASSERT_EQ(prompt::steps_seen(), 2u);
    const uint8_t key_attr = attr_of(g_colors.entrykey, g_colors.entrybg);
    EXPECT_EQ(static_cast<uint8_t>(seen(1, 14, 7, 1)[0]), 0xC9);
    EXPECT_EQ(static_cast<uint8_t>(seen(1, 67, 12, 1)[0]), 0xBC);
    EXPECT_EQ(seen(1, 15, 8, 52), "   Please enter the filename now, or if you're      ");
    EXPECT_EQ(seen(1, 15, 9, 52), "   not through with this entry, just press ESC      ");
    EXPECT_EQ(seen(1, 15, 10, 50), " Default.LOG" + std::string(37, '\xB1') + " ");
    EXPECT_EQ(seen_attr(1, 15, 8), key_attr);
    EXPECT_EQ(seen_attr(1, 16, 10), attr_of(g_colors.entryfg, g_colors.entrybg));
    EXPECT_EQ(seen_attr(1, 63, 10), attr_of(g_colors.entryfg, g_colors.entrybg));
    EXPECT_TRUE(open(CMDWIN));
    EXPECT_TRUE(fs::is_empty(dir));
}

struct PromptCase {
    const char* name;
    std::string logfile;
    std::vector<Key> keys;
    const char* written; // the file that gets the entry, or nullptr
};
void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

// As long as a LOGFILE setting can be: 79 characters.
constexpr const char* LONG_NAME = "qso-log-of-this-station-for-the-whole-year-2026-and-the-years-after-it-.....log";
static_assert(std::char_traits<char>::length(LONG_NAME) == 79);

class FilePrompt : public QsoTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(FilePrompt, EndsDecideTheName) {
    const PromptCase& c = GetParam();
    g_config.logfile = c.logfile;
    log_w1aw(*this, c.keys);
    if (c.written) {
        EXPECT_EQ(file(c.written), HEADER + FIRST_ENTRY);
        EXPECT_FALSE(open(CMDWIN));
    } else {
        EXPECT_TRUE(fs::is_empty(dir));
        EXPECT_TRUE(open(CMDWIN)); // kept for a later ALT-G
        EXPECT_EQ(win(CMDWIN).qso.field[qso::CALLSIGN], "W1AW");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Qso, FilePrompt,
    ::testing::Values(PromptCase{"EnterTakesTheDefault", "qso.log", text("\r"), "qso.log"},
                      PromptCase{"TypedNamesKeepTheirCase", "", text("My.LOG\r"), "My.LOG"},
                      // A default longer than the field's 48 positions is taken whole.
                      PromptCase{"LongDefaultIsKeptWhole", LONG_NAME, text("\r"), LONG_NAME},
                      PromptCase{"EscAbandons", "qso.log", text("\x1b"), nullptr},
                      PromptCase{"EmptyNameAbandons", "qso.log", text("\x19\r"), nullptr},
                      PromptCase{"TabAbandons", "qso.log", text("\t"), nullptr},
                      PromptCase{"UpAbandons", "qso.log", {ext(scan::UP)}, nullptr},
                      PromptCase{"PgDnAbandons", "qso.log", {ext(scan::PGDN)}, nullptr}),
    [](const ::testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

// Typing that runs on past the end of the last field is not taken for the end of the
// form, and does not reach the file-name prompt: the field still edits (here a
// Backspace) until ESC.
TEST_F(QsoTest, TypingPastTheLastFieldStaysInTheForm) {
    g_config.logfile = "qso.log";
    const std::string sixty(60, 'c');
    log_qso({UP + sixty + "in soon\b" + Key{ESC, 0}, text("\r")});
    EXPECT_EQ(file("qso.log"), HEADER + "Comments: " + sixty.substr(1) + "\r\n\r\n\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// The file-name prompt takes only what is typed once it is there.
TEST_F(QsoTest, FileNamePromptDropsKeysTypedBeforeIt) {
    g_config.logfile = "qso.log";
    log_qso({text("W1AW\x1bjunk\r"), text("\r")});
    EXPECT_EQ(prompt::steps_seen(), 2u);
    EXPECT_EQ(file("qso.log"), HEADER + "Callsign: W1AW\r\n\r\n\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(QsoTest, AbandonedEntryIsOfferedAgainAndThenWritten) {
    log_w1aw(*this, text("\x1b"));
    ASSERT_TRUE(open(CMDWIN));
    // ALT-G again, leaving at once: nothing differs, but the entry is still open.
    log_qso({text("\x1b"), text("later.log\r")});
    EXPECT_EQ(file("later.log"), HEADER + FIRST_ENTRY);
    EXPECT_FALSE(open(CMDWIN));
}

// Normal mode keeps the form after writing; left unchanged, the entry is the one written
// and is not written again (a notice says so, and nothing asks for a file); changed, it
// is a new entry.
TEST_F(QsoTest, UnchangedEntryIsNotWrittenTwice) {
    log_w1aw(*this, text("qso.log\r"));
    ASSERT_EQ(file("qso.log"), HEADER + FIRST_ENTRY);
    log_qso({text("\x1b"), {}});
    ASSERT_EQ(prompt::steps_seen(), 2u);
    const std::string notice = " This QSO is in the log already: not written again ";
    EXPECT_NE(seen_row(1, 8).find(notice), std::string::npos) << seen_row(1, 8);
    EXPECT_EQ(seen_row(1, 9).find("Please enter the filename"), std::string::npos);
    EXPECT_EQ(file("qso.log"), HEADER + FIRST_ENTRY);
    EXPECT_FALSE(open(CMDWIN));
    // Once more, then a changed entry (the frequency edited) is written.
    log_qso({text("\x1b")});
    EXPECT_EQ(file("qso.log"), HEADER + FIRST_ENTRY);
    log_qso({text("\r") + END + "5\x1b", text("qso.log\r")});
    EXPECT_EQ(file("qso.log"), HEADER + FIRST_ENTRY + "Callsign: W1AW\r\nFrequency: 14.0705\r\n\r\n\r\n");
    // A change of mode empties the form and forgets what was written: the same QSO
    // typed afresh is written.
    const std::string second = "Callsign: W1AW\r\nFrequency: 14.0705\r\n\r\n\r\n";
    qso_mode_changed();
    log_qso({text("W1AW\r14.0705\x1b"), text("qso.log\r")});
    EXPECT_EQ(file("qso.log"), HEADER + FIRST_ENTRY + second + second);
}

// ---- the header test ----

struct HeaderCase {
    const char* name;
    std::string existing;
    bool passes;
};
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class HeaderTest : public QsoTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderTest, DecidesWhetherToWarn) {
    const HeaderCase& c = GetParam();
    write_file("log.txt", c.existing);
    EXPECT_EQ(is_qso_log_header(c.existing.substr(0, c.existing.find('\r'))), c.passes);
    // Declined if asked: the file is left alone and the entry kept for another file.
    log_w1aw(*this, text("log.txt\r") + "n");
    EXPECT_EQ(open(CMDWIN), !c.passes);
    EXPECT_EQ(win(CMDWIN).qso.field[qso::CALLSIGN], c.passes ? "" : "W1AW");
    if (c.passes) {
        EXPECT_EQ(prompt::steps_seen(), 2u); // no warning waited for a key
        EXPECT_EQ(file("log.txt"), c.existing + FIRST_ENTRY);
    } else {
        EXPECT_EQ(file("log.txt"), c.existing);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Qso, HeaderTest,
    ::testing::Values(HeaderCase{"Header", HEADER, true},
                      HeaderCase{"HeaderWithTrailingText", "*** Quorrel QSO LOG *** of G3XYZ\r\n", true},
                      HeaderCase{"HeaderWithoutLineEnd", "*** Quorrel QSO LOG ***", true},
                      HeaderCase{"LowerCase", "*** quorrel qso log ***\r\n", false},
                      HeaderCase{"Shortened", "*** Quorrel QSO LOG **\r\n", false},
                      HeaderCase{"LeadingBlank", " *** Quorrel QSO LOG ***\r\n", false},
                      HeaderCase{"HeaderOnSecondLine", "notes\r\n*** Quorrel QSO LOG ***\r\n", false},
                      HeaderCase{"EmptyFile", "", false}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST_F(QsoTest, NotALogWarningAndUseAnyway) {
    write_file("notes.txt", "shopping list\r\n");
    log_w1aw(*this, text("notes.txt\r"), text("\x1b"));
    // The third wait is the warning box: the message is 33 wide or more.
    ASSERT_EQ(prompt::steps_seen(), 3u);
    const std::string msg = "File notes.txt is NOT a Quorrel log!";
    const int n = static_cast<int>(msg.size()); // 36
    const int col1 = 38 - n / 2, col2 = 42 + n / 2;
    EXPECT_EQ(static_cast<uint8_t>(seen(2, col1, 7, 1)[0]), 0xC9);
    EXPECT_EQ(static_cast<uint8_t>(seen(2, col2, 11, 1)[0]), 0xBC);
    const int inner = col2 - col1 - 1;
    auto centre = [&](const std::string& s) {
        int pad = (inner - static_cast<int>(s.size())) / 2;
        return std::string(static_cast<size_t>(pad), ' ') + s +
               std::string(static_cast<size_t>(inner - pad) - s.size(), ' ');
    };
    EXPECT_EQ(seen(2, col1 + 1, 8, inner), centre("WARNING!!!"));
    EXPECT_EQ(seen(2, col1 + 1, 9, inner), centre(msg));
    EXPECT_EQ(seen(2, col1 + 1, 10, inner), centre("Use anyways? [y/N]"));
    EXPECT_EQ(seen_attr(2, col1, 7), attr_of(g_colors.popupfg, g_colors.popupbg));
    // ESC declines; the entry stays open.
    EXPECT_EQ(file("notes.txt"), "shopping list\r\n");
    EXPECT_TRUE(open(CMDWIN));

    // Y writes into it, without a header.
    log_qso({text("W1AW\r14.070\x1b"), text("notes.txt\r"), text("Y")});
    EXPECT_EQ(file("notes.txt"), "shopping list\r\n" + FIRST_ENTRY);
    EXPECT_FALSE(open(CMDWIN));
}

// In host mode a declined entry is not lost either: the window keeps it, the form shows
// it again and it goes into another file.
TEST_F(QsoTest, DeclinedEntryStaysInItsWindowForAnotherFile) {
    enter_host();
    const int n = stream_window('1', 'B');
    write_file("notes.txt", "shopping list\r\n");
    log_qso({text("W1AW\x1b"), text("notes.txt\r"), text("n")});
    EXPECT_EQ(file("notes.txt"), "shopping list\r\n");
    EXPECT_TRUE(open(n));
    EXPECT_EQ(win(n).qso.field[qso::CALLSIGN], "W1AW");
    log_qso({text("\x1b"), text("qso.log\r")});
    EXPECT_EQ(file("qso.log"), HEADER + "Callsign: W1AW\r\n\r\n\r\n");
    EXPECT_FALSE(open(n));
}

TEST_F(QsoTest, ShortNameGivesTheNarrowestWarning) {
    write_file("a", "x\r\n");
    log_w1aw(*this, text("a\r"), text("n"));
    ASSERT_EQ(prompt::steps_seen(), 3u);
    // "File a is NOT a Quorrel log!" is 28 long: the box is built for 33.
    EXPECT_EQ(static_cast<uint8_t>(seen(2, 38 - 16, 7, 1)[0]), 0xC9);
    EXPECT_EQ(static_cast<uint8_t>(seen(2, 42 + 16, 11, 1)[0]), 0xBC);
}

// A name as long as the field takes: the warning box stays on the screen, its message
// the name's beginning and end with "..." between them.
TEST_F(QsoTest, LongNameWarningStaysOnTheScreen) {
    const std::string name = std::string(30, 'a') + "-middle-" + std::string(41, 'z');
    ASSERT_EQ(name.size(), 79u);
    write_file(name, "x\r\n");
    log_w1aw(*this, text(name + "\r"), text("n"));
    ASSERT_EQ(prompt::steps_seen(), 3u);
    const std::string row = prompt::seen_row(2, 9);
    const size_t at = row.find("File ");
    ASSERT_NE(at, std::string::npos) << row;
    const size_t end = row.find(" is NOT a Quorrel log!");
    ASSERT_NE(end, std::string::npos) << row;
    const std::string shown = row.substr(at + 5, end - at - 5);
    EXPECT_NE(shown.find("..."), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(0, 5), "aaaaa") << shown;
    EXPECT_EQ(shown.substr(shown.size() - 5), "zzzzz") << shown;
    EXPECT_EQ(shown.find("middle"), std::string::npos) << shown;
    // Both side borders on the screen, on every row of the box, the texts between them.
    for (int r = 8; r <= 10; ++r) {
        const std::string line = prompt::seen_row(2, r);
        EXPECT_EQ(std::count(line.begin(), line.end(), '\xBA'), 2) << r << ": " << line;
        EXPECT_LT(line.find('\xBA'), line.find_first_not_of(" \xBA")) << r;
        EXPECT_GT(line.rfind('\xBA'), line.find_last_not_of(" \xBA")) << r;
    }
    EXPECT_NE(prompt::seen_row(2, 10).find("Use anyways? [y/N]"), std::string::npos);
}

TEST_F(QsoTest, FileThatCannotBeWrittenKeepsTheEntry) {
    EXPECT_EQ(qso::CANNOT_WRITE, 1);
    log_w1aw(*this, text("no/such/dir/qso.log\r"));
    EXPECT_TRUE(open(CMDWIN));
    EXPECT_EQ(win(CMDWIN).qso.field[qso::CALLSIGN], "W1AW");
    EXPECT_TRUE(fs::is_empty(dir));
}

// A QSO log that cannot be written (here the disk is full) is told with its name and the
// system's reason; the file keeps what it held and the entry stays open for another try.
TEST_F(QsoTest, WriteFailureIsToldAndTheFileKeepsItsEntries) {
    log_w1aw(*this, text("full.log\r"));
    const std::string before = file("full.log");
    ASSERT_EQ(before, HEADER + FIRST_ENTRY);
    tf_set_write_function([](int, const void*, unsigned long) -> long {
        errno = ENOSPC;
        return -1;
    });
    // The third step notes the screen while the notice waits.
    log_qso({text("\x19G3XYZ\x1b"), text("full.log\r"), {}});
    tf_set_write_function(nullptr);
    ASSERT_EQ(prompt::steps_seen(), 3u);
    EXPECT_EQ(seen(2, 11, 8, 23), " ERROR WRITING QSO LOG:");
    EXPECT_EQ(seen(2, 11, 9, 9), " full.log");
    EXPECT_EQ(seen(2, 11, 10, 24), " No space left on device");
    EXPECT_EQ(file("full.log"), before);
    EXPECT_TRUE(open(CMDWIN));
    EXPECT_EQ(win(CMDWIN).qso.field[qso::CALLSIGN], "G3XYZ");
    // The next try, with room again, writes it.
    log_qso({text("\x1b"), text("full.log\r")});
    EXPECT_EQ(file("full.log"), before + "Callsign: G3XYZ\r\nFrequency: 14.070\r\n\r\n\r\n");
    EXPECT_FALSE(open(CMDWIN));
}

TEST_F(QsoTest, SaveResults) {
    give_entry(CMDWIN, {{qso::CALLSIGN, "W1AW"}}, false);
    const std::pair<std::vector<Key>, int> cases[] = {
        {text("\x1b"), qso::NO_NAME},
        {text("missing/x.log\r"), qso::CANNOT_WRITE},
        {text("ok.log\r"), qso::SAVED},
    };
    for (const auto& [keys, want] : cases) {
        prompt::play({keys});
        EXPECT_EQ(save_qso_entry(CMDWIN), want);
        // An error stays up while the program goes on, until a key.
        EXPECT_EQ(kit_notice_up(), want == qso::CANNOT_WRITE);
        kbd_push(' ');
        EXPECT_EQ(kbd_hit(), want != qso::CANNOT_WRITE);
        kbd_flush();
    }
    write_file("other.txt", "x\r\n");
    prompt::play({text("other.txt\r"), text("n")});
    EXPECT_EQ(save_qso_entry(CMDWIN), qso::NOT_A_LOG);
    EXPECT_EQ(file("ok.log"), HEADER + "Callsign: W1AW\r\n\r\n\r\n");
}

TEST_F(QsoTest, NameOfAFifoIsNoFileToWriteAndNoWait) {
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    give_entry(CMDWIN, {{qso::CALLSIGN, "W1AW"}}, false);
    // Should the test of the first line wait for a writer, this one comes along.
    std::atomic<bool> done{false};
    std::thread writer([&done] {
        while (!done) {
            int fd = ::open("pipe", O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    prompt::play({text("pipe\r")});
    EXPECT_EQ(save_qso_entry(CMDWIN), qso::CANNOT_WRITE);
    EXPECT_EQ(prompt::steps_seen(), 1u); // no not-a-log warning
    done = true;
    writer.join();
}

// ---- the warnings and the external logger ----

TEST_F(QsoTest, OpenLogsWarning) {
    const std::pair<std::vector<Key>, int> answers[] = {
        {text("y"), 1}, {text("Y"), 1}, {text("n"), 0}, {text("\r"), 0}, {{ext(scan::F1)}, 0},
    };
    for (const auto& [keys, want] : answers) {
        sounds.clear();
        prompt::play({keys});
        EXPECT_EQ(confirm_open_qso_logs(), want);
        EXPECT_FALSE(kbd_hit()); // an extended key is read whole
        EXPECT_EQ(beeps(), 3);
    }
    ASSERT_EQ(prompt::steps_seen(), 1u);
    EXPECT_EQ(static_cast<uint8_t>(seen(0, 20, 7, 1)[0]), 0xC9);
    EXPECT_EQ(static_cast<uint8_t>(seen(0, 60, 11, 1)[0]), 0xBC);
    EXPECT_EQ(seen(0, 21, 8, 39), " WARNING:  YOU HAVE QSO LOGS OPEN!!!   ");
    EXPECT_EQ(seen(0, 21, 9, 39), " You might want to save them first.... ");
    EXPECT_EQ(seen(0, 21, 10, 39), " Do you REALLY want to do this? [y/N]  ");
    EXPECT_EQ(seen_attr(0, 21, 8), attr_of(g_colors.popupfg, g_colors.popupbg));
    EXPECT_EQ(screen_text().find("QSO LOGS OPEN"), std::string::npos);
}

TEST_F(QsoTest, OpenEntryGuardsDeletingItsWindow) {
    enter_host();
    int n = stream_window('1', 'B');
    give_entry(n, {{qso::CALLSIGN, "W1AW"}});
    prompt::play({text("n")});
    EXPECT_EQ(delete_window(), 0);
    EXPECT_TRUE(win(n).has(wflag::IN_USE));
    EXPECT_EQ(beeps(), 3);
    prompt::play({text("y")});
    EXPECT_EQ(delete_window(), 0);
    EXPECT_FALSE(win(n).has(wflag::IN_USE));
    EXPECT_FALSE(open(n));
    EXPECT_EQ(win(n).qso.field[qso::CALLSIGN], "");
}

TEST_F(QsoTest, OpenEntryGuardsTheModeChange) {
    g_qso.form.field[qso::CALLSIGN] = "W1AW";
    log_qso({text("\x1b"), text("\x1b")});
    ASSERT_TRUE(open(CMDWIN));
    prompt::play({text("n")});
    beginhostmode();
    EXPECT_FALSE(g_link.host_mode);
    EXPECT_TRUE(open(CMDWIN));
    prompt::play({text("y")});
    beginhostmode();
    EXPECT_TRUE(g_link.host_mode);
    EXPECT_FALSE(open(CMDWIN));
    EXPECT_TRUE(g_qso.mode_changed);
}

TEST_F(QsoTest, ExternalLoggerQuestion) {
    g_config.logger = "logprog --new";
    g_config.asklogger = true;
    prompt::play({text("x")});
    EXPECT_EQ(ask_use_external_logger(), qso::USE_LOGGER);
    ASSERT_EQ(prompt::steps_seen(), 1u);
    EXPECT_EQ(seen(0, 21, 8, 39), " Do you want to use the external log   ");
    EXPECT_EQ(seen(0, 21, 9, 39), " program you have identified?  [Y/n]   ");
    EXPECT_EQ(static_cast<uint8_t>(seen(0, 20, 7, 1)[0]), 0xC9);
    EXPECT_EQ(static_cast<uint8_t>(seen(0, 60, 11, 1)[0]), 0xBC);
    for (const char* no : {"n", "N"}) {
        prompt::play({text(no)});
        EXPECT_EQ(ask_use_external_logger(), qso::USE_FORM);
    }
    prompt::play({text("\x1b")});
    EXPECT_EQ(ask_use_external_logger(), qso::LOGGER_ABANDONED);
}

struct LoggerCase {
    const char* name;
    bool asklogger;
    std::string answer; // typed at the question, if asked
    bool form;          // the form is shown
    bool runs;          // the external program runs
};
void PrintTo(const LoggerCase& c, std::ostream* os) { *os << c.name; }

class ExternalLogger : public QsoTest, public ::testing::WithParamInterface<LoggerCase> {};

TEST_P(ExternalLogger, FormOrProgram) {
    const LoggerCase& c = GetParam();
    g_config.logger = "touch logger-ran";
    g_config.asklogger = c.asklogger;
    std::deque<std::vector<Key>> steps;
    if (c.asklogger) steps.push_back(text(c.answer));
    steps.push_back(text("\x1b"));
    log_qso(steps);
    EXPECT_EQ(fs::exists(dir / "logger-ran"), c.runs);
    bool form_seen = false;
    for (size_t i = 0; i < prompt::steps_seen(); ++i)
        if (seen_row(i, 0).find("< Quorrel QSO Logger >") != std::string::npos) form_seen = true;
    EXPECT_EQ(form_seen, c.form);
    if (c.asklogger) {
        ASSERT_GE(prompt::steps_seen(), 1u);
        EXPECT_NE(seen_row(0, 8).find("Do you want to use the external log"), std::string::npos);
    }
    EXPECT_EQ(prompt::steps_seen(), c.form ? 2u : (c.asklogger ? 1u : 0u));
}

INSTANTIATE_TEST_SUITE_P(Qso, ExternalLogger,
                         ::testing::Values(LoggerCase{"WithoutQuestion", false, "", false, true},
                                           LoggerCase{"AnsweredN", true, "n", true, false},
                                           LoggerCase{"AnsweredUpperN", true, "N", true, false},
                                           LoggerCase{"AnsweredY", true, "y", false, true},
                                           LoggerCase{"AnsweredEnter", true, "\r", false, true},
                                           // ESC abandons ALT-G: neither the form nor the program.
                                           LoggerCase{"AnsweredEsc", true, "\x1b", false, false}),
                         [](const ::testing::TestParamInfo<LoggerCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(QsoTest, EntryTextAndClear) {
    QsoRecord r;
    EXPECT_EQ(qso_entry_text(r), "\n\n");
    r.field[qso::NAME] = "Hiram";
    r.field[qso::MODE] = "CW";
    EXPECT_EQ(qso_entry_text(r), "Mode: CW\nName: Hiram\n\n\n");
    set_qso_entry(5, r);
    set_qso_open(5, true);
    set_connected(5, true);
    clear_qso_entry(5);
    for (const std::string& f : win(5).qso.field) EXPECT_EQ(f, "");
    EXPECT_FALSE(open(5));
    EXPECT_TRUE(win(5).has(wflag::CONNECTED));
}

} // namespace
