// The key file: loading by the KEY-line rules, saving in its fixed shape with the
// overwrite question, the round trip, and the name prompt.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <string>
#include <vector>

#include "display/windows.h"
#include "fkeys/fkeys.h"
#include "fkeys/line_fixture.h"
#include "platform/kit/kit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace linetest;

namespace {

struct Entry {
    int group, key;
    std::string text;
};

struct LoadCase {
    const char* name;
    std::string file;
    std::vector<Entry> entries; // every other entry is empty
};

std::string text_of_79(char c) { return std::string(79, c); }

const LoadCase LOAD_CASES[] = {
    {"LowerCaseAlt", "key alt f3\r\nhello\r\n", {{FKEY_ALT, 3, "hello\n"}}},
    {"ByteOrderMarkIsSkipped", "\xEF\xBB\xBFKEY F2\r\nhello\r\nKEY F3\r\n\xEF\xBB\xBFx\r\n",
     {{FKEY_PLAIN, 2, "hello\n"}, {FKEY_PLAIN, 3, "\xEF\xBB\xBFx\n"}}},
    {"AlternateIsAlt", "KEY ALTERNATE F3\nhello\n", {{FKEY_ALT, 3, "hello\n"}}},
    {"KeysAndKeyboardQualify", "KEYS CTRL F1\none\nKeyboard SHIFTED F10\ntwo\n",
     {{FKEY_CTRL, 1, "one\n"}, {FKEY_SHIFT, 10, "two\n"}}},
    {"CommentDroppedFromKeyLineOnly", "KEY F2   # my call\nde me\n", {{FKEY_PLAIN, 2, "de me\n"}}},
    {"HashInDefinitionIsText", "KEY F2\n# not a comment\n", {{FKEY_PLAIN, 2, "# not a comment\n"}}},
    {"F11NamesNoKeyAndTakesItsLine", "KEY F11\nx\nKEY F3\ny\n", {{FKEY_PLAIN, 3, "y\n"}}},
    {"F2xAndF10abc", "KEY F2x\na\nKEY F10abc\nb\n", {{FKEY_PLAIN, 2, "a\n"}, {FKEY_PLAIN, 10, "b\n"}}},
    {"PlainF1IsStored", "KEY F1\nhelp\n", {{FKEY_PLAIN, 1, "help\n"}}},
    {"F1xAndG2NameNoKey", "KEY F1X\na\nKEY G2\nb\nKEY F19\nc\n", {}},
    {"ModifierAloneTakesItsLine", "KEY CTRL\nx\nKEY F4\nz\n", {{FKEY_PLAIN, 4, "z\n"}}},
    {"KeyLineAfterKeyLineIsText", "KEY F2\nKEY F3\nhello\n", {{FKEY_PLAIN, 2, "KEY F3\n"}}},
    {"LongLineCutWithoutLineEnd", "KEY F2\n" + std::string(100, 'x') + "\n",
     {{FKEY_PLAIN, 2, std::string(79, 'x')}}},
    {"SeventyEightKeepLineEnd", "KEY F2\n" + std::string(78, 'y') + "\n",
     {{FKEY_PLAIN, 2, std::string(78, 'y') + "\n"}}},
    {"SeventyNineLoseLineEnd", "KEY F2\n" + text_of_79('z') + "\r\n", {{FKEY_PLAIN, 2, text_of_79('z')}}},
    {"EmptyLineIsALoneLineEnd", "KEY F5\n\nKEY F6\nx\n", {{FKEY_PLAIN, 5, "\n"}, {FKEY_PLAIN, 6, "x\n"}}},
    {"LastLineWithoutLineEnd", "KEY F6\nhi", {{FKEY_PLAIN, 6, "hi"}}},
    {"KeyLineAtTheEndDefinesNothing", "KEY F3\nthree\nKEY F4", {{FKEY_PLAIN, 3, "three\n"}}},
    {"LaterDefinitionWins", "KEY SHIFT F2\nold\nKEY shift f2\nnew\n", {{FKEY_SHIFT, 2, "new\n"}}},
    {"BlanksAndOtherLinesIgnored", "\n   \nhello\nKEYX F2\nok\n\tKEY\tF7 extra words here\n  seven  \n",
     {{FKEY_PLAIN, 2, "ok\n"}, {FKEY_PLAIN, 7, "  seven  \n"}}},
    {"AllModifiers", "KEY ALT F10\na\nKEY CTRL F5\nc\nKEY SHIFT F1\ns\n",
     {{FKEY_ALT, 10, "a\n"}, {FKEY_CTRL, 5, "c\n"}, {FKEY_SHIFT, 1, "s\n"}}},
    // A line longer than a piece: its rest is read as a line of its own.
    {"RestOfALongLineIsALine", "KEY F2\n" + std::string(511, 'a') + "KEY F3\nthree\n",
     {{FKEY_PLAIN, 2, std::string(79, 'a')}, {FKEY_PLAIN, 3, "three\n"}}},
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class KeyFileLoad : public LineTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(KeyFileLoad, TableHoldsExactlyTheDefinitions) {
    const LoadCase& c = GetParam();
    // Something left from before is emptied by the load.
    set_fkey_text(FKEY_CTRL, 9, "stale");
    set_fkey_text(FKEY_PLAIN, 4, "stale");
    write_file("case.key", c.file);
    ASSERT_EQ(load_key_file("case.key"), 0);
    EXPECT_EQ(current_key_file(), "case.key");
    for (int g = 0; g < FKEY_GROUPS; ++g) {
        for (int k = 1; k <= FKEYS_PER_GROUP; ++k) {
            std::string want;
            for (const Entry& e : c.entries)
                if (e.group == g && e.key == k) want = e.text;
            EXPECT_EQ(show(fkey_text(g, k)), show(want)) << "group " << g << " key " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, KeyFileLoad, ::testing::ValuesIn(LOAD_CASES),
                         [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

using KeyFile = LineTest;

class KeyFileTold : public LineTest {
protected:
    void SetUp() override {
        LineTest::SetUp();
        g_screens.clear();
        kit_set_idle(note_screen);
    }
};

// A name that cannot be opened leaves the table and the current name as they were, and
// a notice names the file and the reason; the default file missing at start-up is
// passed over in silence.
TEST_F(KeyFileTold, FileThatCannotBeOpenedChangesNothing) {
    write_file("good.key", "KEY F2\nx\n");
    ASSERT_EQ(load_key_file("good.key"), 0);
    std::filesystem::create_directory("folder.key");
    ASSERT_EQ(::mkfifo("pipe.key", 0600), 0);
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {{"Missing.KEY", "No such file or directory"},
                 {"folder.key", "Is a directory"},
                 // Only a regular file is a key file: a device or a FIFO is refused.
                 {"/dev/zero", "not a regular file"},
                 {"/dev/null", "not a regular file"},
                 {"pipe.key", "not a regular file"}};
    for (const auto& c : cases) {
        g_screens.clear();
        EXPECT_EQ(load_key_file(c.name), 1) << c.name;
        EXPECT_EQ(fkey_text(FKEY_PLAIN, 2), "x\n") << c.name;
        EXPECT_EQ(current_key_file(), "good.key") << c.name;
        EXPECT_TRUE(screens_show(" ERROR OPENING FILE:")) << c.name;
        EXPECT_TRUE(screens_show(std::string(" ") + c.name)) << c.name;
        EXPECT_TRUE(screens_show(std::string(" ") + c.reason)) << c.name;
        // Up until a key, which only closes it.
        EXPECT_NE(screen_text().find("ERROR OPENING"), std::string::npos) << c.name;
        kbd_push(' ');
        EXPECT_FALSE(kbd_hit()) << c.name;
    }
    EXPECT_EQ(screen_text().find("ERROR OPENING"), std::string::npos);
    g_screens.clear();
    EXPECT_EQ(load_key_file("quorrel.key", KeyFileMissing::silent), 1);
    EXPECT_FALSE(screens_show("ERROR"));
    EXPECT_EQ(current_key_file(), "good.key");
}

// A file longer than 1 MB is read that far and the user is told, as for the
// configuration file.
TEST_F(KeyFileTold, LongerThanOneMegabyteIsToldAndReadThatFar) {
    write_file("big.key", "KEY F2\nfirst\n" + std::string((1 << 20) - 14, '#') + "\nKEY F3\nlate\n");
    ASSERT_EQ(load_key_file("big.key"), 0);
    EXPECT_EQ(fkey_text(FKEY_PLAIN, 2), "first\n");
    EXPECT_EQ(fkey_text(FKEY_PLAIN, 3), "");
    EXPECT_TRUE(screens_show("WARNING:  file big.key"));
    EXPECT_TRUE(screens_show("is longer than 1 MB; the rest is ignored."));

    g_screens.clear();
    write_file("just.key", "KEY F2\nfirst\n" + std::string((1 << 20) - 14, '#'));
    ASSERT_EQ(load_key_file("just.key"), 0);
    EXPECT_FALSE(screens_show("WARNING"));
}

// The sample quorrel.key installed beside the README loads its definitions.
TEST_F(KeyFile, TheInstalledSampleLoads) {
    const char* src = std::getenv("QUORREL_TEST_SRC");
    if (!src || !*src) src = QUORREL_SOURCE_DIR;
    ASSERT_EQ(load_key_file(std::string(src) + "/examples/quorrel.key"), 0);
    EXPECT_EQ(fkey_text(FKEY_PLAIN, 2).rfind("MYCALL", 0), 0u);
    EXPECT_EQ(fkey_text(FKEY_PLAIN, 4).rfind("MONITOR ON", 0), 0u);
    EXPECT_EQ(fkey_text(FKEY_ALT, 1).rfind("CTEXT Welcome to my station.]", 0), 0u);
    EXPECT_EQ(fkey_text(FKEY_PLAIN, 5), "");
}

TEST_F(KeyFile, EmptyNameChangesNothing) {
    write_file("good.key", "KEY F2\nx\n");
    ASSERT_EQ(load_key_file("good.key"), 0);
    EXPECT_EQ(load_key_file(""), 1);
    EXPECT_EQ(save_key_file(""), 1);
    EXPECT_EQ(fkey_text(FKEY_PLAIN, 2), "x\n");
    EXPECT_EQ(current_key_file(), "good.key");
}

TEST_F(KeyFile, SavedShapeAndRoundTripByteForByte) {
    write_file("in.key", "KEY SHIFT F10\nlast\nKEY F1\nhelp text\nKEY ALT F3\nhello\nKEY F10\nten\n"
                         "KEY CTRL F2\n" + std::string(79, 'c') + "\nKEY F2\n\nKEY ALT F1\n# hash]x\n");
    ASSERT_EQ(load_key_file("in.key"), 0);
    ASSERT_EQ(save_key_file("out.key"), 0);
    EXPECT_EQ(current_key_file(), "out.key");
    // A text that kept its line end is followed by an empty line; plain F1 is not saved.
    const std::string want = "KEY F2\r\n\r\n\r\n"
                             "KEY F10\r\nten\r\n\r\n"
                             "KEY ALT F1\r\n# hash]x\r\n\r\n"
                             "KEY ALT F3\r\nhello\r\n\r\n"
                             "KEY CTRL F2\r\n" + std::string(79, 'c') + "\r\n"
                             "KEY SHIFT F10\r\nlast\r\n\r\n";
    const std::string first = read_file("out.key");
    EXPECT_EQ(show(first), show(want));

    FunctionKeyTable before = g_fkeys.table;
    before.text[FKEY_PLAIN][0].clear();
    ASSERT_EQ(load_key_file("out.key"), 0);
    for (int g = 0; g < FKEY_GROUPS; ++g)
        for (int k = 1; k <= FKEYS_PER_GROUP; ++k)
            EXPECT_EQ(show(fkey_text(g, k)), show(before.text[g][k - 1])) << g << " " << k;
    // Saving the reloaded table gives the same bytes again.
    kbd_push('y');
    ASSERT_EQ(save_key_file("out.key"), 0);
    EXPECT_EQ(show(read_file("out.key")), show(first));
}

TEST_F(KeyFile, TypedTextIsSavedWithOneLineEnd) {
    set_fkey_text(FKEY_CTRL, 4, "typed]");
    ASSERT_EQ(save_key_file("typed.key"), 0);
    EXPECT_EQ(show(read_file("typed.key")), show("KEY CTRL F4\r\ntyped]\r\n"));
    ASSERT_EQ(load_key_file("typed.key"), 0);
    EXPECT_EQ(fkey_text(FKEY_CTRL, 4), "typed]\n");
}

TEST_F(KeyFileTold, FileThatCannotBeMadeChangesNothingAndIsTold) {
    write_file("good.key", "KEY F2\nx\n");
    ASSERT_EQ(load_key_file("good.key"), 0);
    EXPECT_EQ(save_key_file("no-such-dir/out.key"), 1);
    EXPECT_EQ(current_key_file(), "good.key");
    EXPECT_EQ(fkey_text(FKEY_PLAIN, 2), "x\n");
    EXPECT_FALSE(std::filesystem::exists("no-such-dir"));
    EXPECT_TRUE(screens_show(" ERROR WRITING FILE:"));
    EXPECT_TRUE(screens_show(" no-such-dir/out.key"));
    EXPECT_TRUE(screens_show(" No such file or directory"));
}

// The saved file keeps the permissions of the one it replaces, and a name that is a
// symbolic link saves into the file it names, the link staying a link.
TEST_F(KeyFile, SavingKeepsPermissionsAndWritesThroughALink) {
    namespace fs = std::filesystem;
    set_fkey_text(FKEY_PLAIN, 2, "x");
    write_file("real.key", "old");
    fs::permissions("real.key", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_directory("sub");
    fs::create_symlink("../real.key", "sub/link.key");
    kbd_push('y');
    ASSERT_EQ(save_key_file("sub/link.key"), 0);
    EXPECT_TRUE(fs::is_symlink("sub/link.key"));
    EXPECT_EQ(read_file("real.key"), "KEY F2\r\nx\r\n");
    EXPECT_EQ(fs::status("real.key").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_FALSE(fs::exists("real.key.quorrel-new"));
    EXPECT_FALSE(fs::exists("sub/link.key.quorrel-new"));
}

// What a save in a folder the user may not write to gave, in a child process (as the
// user nobody when run as root, who may write anywhere).
struct SaveInChild {
    int result = -1;      // save_key_file's result
    bool told = false;    // the notice with the reason was seen
};
SaveInChild save_in_child(const std::string& name) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(20);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(9);
        g_screens.clear();
        kbd_push('y');
        const int result = save_key_file(name);
        const bool told = screens_show(" ERROR WRITING FILE:") && screens_show(" Permission denied");
        ::_exit(result * 2 + (told ? 1 : 0));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    SaveInChild r;
    if (WIFEXITED(status) && WEXITSTATUS(status) < 4) {
        r.result = WEXITSTATUS(status) / 2;
        r.told = WEXITSTATUS(status) % 2 == 1;
    }
    return r;
}

// A file the user may write in a folder the user may not: no new copy can be made beside
// it, so it is written in place; a file that cannot be written either is told.
TEST_F(KeyFileTold, FolderThatCannotBeWrittenToIsWrittenInPlace) {
    namespace fs = std::filesystem;
    fs::create_directory("locked");
    write_file("locked/mine.key", "old");
    write_file("locked/theirs.key", "old");
    fs::permissions("locked/mine.key", fs::perms::all);
    fs::permissions("locked/theirs.key", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions("locked", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    set_fkey_text(FKEY_PLAIN, 2, "x");

    SaveInChild mine = save_in_child("locked/mine.key");
    EXPECT_EQ(mine.result, 0);
    EXPECT_FALSE(mine.told);
    EXPECT_EQ(read_file("locked/mine.key"), "KEY F2\r\nx\r\n");

    SaveInChild theirs = save_in_child("locked/theirs.key");
    EXPECT_EQ(theirs.result, 1);
    EXPECT_TRUE(theirs.told);
    EXPECT_EQ(read_file("locked/theirs.key"), "old");
    EXPECT_EQ(std::vector<std::string>({"mine.key", "theirs.key"}), [] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator("locked")) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }());
}

TEST_F(KeyFile, WritingNeverFollowsALinkPlacedBesideTheFile) {
    write_file("other.txt", "someone else's");
    std::filesystem::create_symlink("other.txt", "out.key.quorrel-new");
    set_fkey_text(FKEY_PLAIN, 2, "x");
    ASSERT_EQ(save_key_file("out.key"), 0);
    EXPECT_EQ(read_file("other.txt"), "someone else's");
    EXPECT_FALSE(std::filesystem::is_symlink("out.key"));
    EXPECT_EQ(read_file("out.key"), "KEY F2\r\nx\r\n");
}

TEST_F(KeyFile, EmptyTableGivesAnEmptyFile) {
    set_fkey_text(FKEY_PLAIN, 1, "help only");
    ASSERT_EQ(save_key_file("empty.key"), 0);
    EXPECT_TRUE(std::filesystem::exists("empty.key"));
    EXPECT_EQ(read_file("empty.key"), "");
}

// The overwrite question as it is on screen while it waits for its key.
struct Question {
    std::vector<std::string> rows;
    static Question* seen;
    static int answer;
    static int ask() {
        for (int r = 0; r < SCREEN_ROWS; ++r) seen->rows.push_back(screen_row_text(r));
        return answer;
    }
};
Question* Question::seen = nullptr;
int Question::answer = 0;

// The program's key wait replaced by one that answers for the user.
void answer_with(int (*key)()) {
    WindowHooks hooks;
    hooks.wait_key = key;
    set_window_hooks(hooks);
}

TEST_F(KeyFile, ExistingFileIsKeptUnlessTheAnswerIsYes) {
    set_fkey_text(FKEY_PLAIN, 2, "new");
    for (int key : {int('n'), int('N'), 27, 13, int('x')}) {
        write_file("old.key", "untouched");
        Question q;
        Question::seen = &q;
        Question::answer = key;
        answer_with(Question::ask);
        EXPECT_EQ(save_key_file("old.key"), 1) << key;
        EXPECT_EQ(read_file("old.key"), "untouched") << key;
        EXPECT_EQ(current_key_file(), "") << key;
        EXPECT_FALSE(q.rows.empty());
    }
    // An extended key is a no, and its scan code is taken with it.
    install_hooks();
    write_file("old.key", "untouched");
    kbd_push_ext(scan::F1);
    EXPECT_EQ(save_key_file("old.key"), 1);
    EXPECT_EQ(read_file("old.key"), "untouched");
    EXPECT_FALSE(kbd_hit());
    for (int key : {'y', 'Y'}) {
        write_file("old.key", "untouched");
        Question q;
        Question::seen = &q;
        Question::answer = key;
        answer_with(Question::ask);
        EXPECT_EQ(save_key_file("old.key"), 0);
        EXPECT_EQ(read_file("old.key"), "KEY F2\r\nnew\r\n");
        EXPECT_EQ(current_key_file(), "old.key");
    }
}

// A FIFO named for the save, with y to the question: written into, never replaced by a
// regular file; with no program reading it, told and left a FIFO.
TEST_F(KeyFile, FifoIsWrittenIntoNotReplaced) {
    set_fkey_text(FKEY_PLAIN, 2, "new");
    ASSERT_EQ(::mkfifo("keys.fifo", 0600), 0);
    Question q;
    Question::seen = &q;
    Question::answer = 'y';
    answer_with(Question::ask);
    EXPECT_EQ(save_key_file("keys.fifo"), 1);
    EXPECT_EQ(current_key_file(), "");
    const int reader = ::open("keys.fifo", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(save_key_file("keys.fifo"), 0);
    char buf[64];
    const long n = ::read(reader, buf, sizeof buf);
    ::close(reader);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(std::max(0L, n))), "KEY F2\r\nnew\r\n");
    struct stat st {};
    ASSERT_EQ(::stat("keys.fifo", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_FALSE(std::filesystem::exists("keys.fifo.quorrel-new"));
    ::unlink("keys.fifo");
}

struct WarningCase {
    const char* name;
    int col1, col2;
};

TEST_F(KeyFile, OverwriteWarningGeometry) {
    // "File %s exists!" is at least 33 wide; the box runs from 38 - w/2 to 42 + w/2.
    const WarningCase cases[] = {
        {"a.key", 22, 58},                             // 18 characters: w = 33
        {"abcdefghijklmnopqrst.key", 20, 60},          // 37 characters
        {"a-rather-longer-key-file-name.key", 15, 65}, // 46 characters
    };
    set_fkey_text(FKEY_PLAIN, 2, "x");
    for (const WarningCase& c : cases) {
        write_file(c.name, "old");
        Question q;
        Question::seen = &q;
        Question::answer = 'n';
        answer_with(Question::ask);
        save_key_file(c.name);
        ASSERT_EQ(q.rows.size(), 25u);
        const std::string message = std::string("File ") + c.name + " exists!";
        // Double-line corners at the outer corners, rows 7 and 11.
        EXPECT_EQ(static_cast<uint8_t>(q.rows[7][c.col1]), 0xC9) << c.name;
        EXPECT_EQ(static_cast<uint8_t>(q.rows[7][c.col2]), 0xBB) << c.name;
        EXPECT_EQ(static_cast<uint8_t>(q.rows[11][c.col1]), 0xC8) << c.name;
        EXPECT_EQ(static_cast<uint8_t>(q.rows[11][c.col2]), 0xBC) << c.name;
        const int inner = c.col2 - c.col1 - 1;
        auto centred = [&](const std::string& t) {
            int pad = (inner - static_cast<int>(t.size())) / 2;
            return std::string(static_cast<size_t>(pad), ' ') + t;
        };
        auto interior = [&](int row) { return q.rows[static_cast<size_t>(row)].substr(c.col1 + 1, inner); };
        EXPECT_EQ(interior(8).substr(0, centred("WARNING!!!").size()), centred("WARNING!!!")) << c.name;
        EXPECT_EQ(interior(9).substr(0, centred(message).size()), centred(message)) << c.name;
        const std::string ask = "Overwrite existing file? [y/N]";
        EXPECT_EQ(interior(10).substr(0, centred(ask).size()), centred(ask)) << c.name;
    }
    // A name longer than the screen is shortened in its middle: the box spans the screen
    // and every line of it stays whole.
    const std::string long_name = "keys-for-the-contest-weekend-" + std::string(60, 'x') + "-final.key";
    write_file(long_name, "old");
    Question q;
    Question::seen = &q;
    Question::answer = 'n';
    answer_with(Question::ask);
    save_key_file(long_name);
    ASSERT_EQ(q.rows.size(), 25u);
    EXPECT_EQ(static_cast<uint8_t>(q.rows[7][0]), 0xC9);
    EXPECT_EQ(static_cast<uint8_t>(q.rows[11][79]), 0xBC);
    const std::string said = q.rows[9].substr(1, 78);
    EXPECT_NE(said.find("File keys-for-the-contest"), std::string::npos) << said;
    EXPECT_NE(said.find("-final.key exists!"), std::string::npos) << said;
    EXPECT_NE(q.rows[10].find("Overwrite existing file? [y/N]"), std::string::npos) << q.rows[10];
    EXPECT_EQ(read_file(long_name), "old");
    // The box is gone afterwards.
    EXPECT_NE(screen_char(cases[0].col1, 7), 0xC9);
    EXPECT_NE(screen_char(cases[0].col2, 11), 0xBC);
}

// The name prompt as it is on screen while it waits (the headless kit runs the idle
// function when the typed keys are used up).
std::vector<std::string> g_prompt_rows;
uint8_t g_prompt_attr, g_field_attr;
void note_prompt() {
    g_prompt_rows.clear();
    for (int r = 0; r < SCREEN_ROWS; ++r) g_prompt_rows.push_back(screen_row_text(r));
    g_prompt_attr = screen_attr(15, 8);
    g_field_attr = screen_attr(16, 9);
}

TEST_F(KeyFile, NamePromptOffersTheCurrentNameOrTheDefault) {
    kit_set_idle(note_prompt);
    EXPECT_EQ(ask_key_file_name(), ""); // ESC (the headless kit's answer when no key is left)
    ASSERT_EQ(g_prompt_rows.size(), 25u);
    EXPECT_EQ(g_prompt_rows[8].substr(15, 50), "Please enter the f-key filename now (ESC to abort)");
    // One blank, then the 48-position field with the default in it.
    EXPECT_EQ(g_prompt_rows[9].substr(15, 12), " quorrel.key");
    EXPECT_EQ(static_cast<uint8_t>(g_prompt_rows[9][27]), ENTRY_FILL);
    EXPECT_EQ(static_cast<uint8_t>(g_prompt_rows[9][15 + 48]), ENTRY_FILL);
    EXPECT_EQ(g_field_attr, attr_of(g_colors.entryfg, g_colors.entrybg));
    EXPECT_EQ(g_prompt_attr, attr_of(g_colors.entrykey, g_colors.entrybg));

    kbd_push('\r');
    EXPECT_EQ(ask_key_file_name(), "quorrel.key");
    write_file("mine.key", "");
    ASSERT_EQ(load_key_file("mine.key"), 0);
    kbd_push('\r');
    EXPECT_EQ(ask_key_file_name(), "mine.key");
    // Emptied with Ctrl-Y and taken with Enter: nothing.
    kbd_push(25);
    kbd_push('\r');
    EXPECT_EQ(ask_key_file_name(), "");
    // Letters keep their case.
    kbd_push(25);
    kbd_push_text("~/Keys/NEW.Key\r");
    EXPECT_EQ(ask_key_file_name(), "~/Keys/NEW.Key");
    // The prompt is gone afterwards.
    EXPECT_EQ(screen_row_text(8).find("Please enter"), std::string::npos);
}

} // namespace
