// External commands: RTS held low while a command runs, the PROMPT reminder, commands
// of any length the system takes, the ALT-R prompt, and the start of the interactive
// command processor with EXIT and the reminder in its prompt.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "core/ascii.h"
#include "core/config.h"
#include "fkeys/line_fixture.h"
#include "platform/dos/env.h"
#include "platform/dos/process.h"
#include "platform/dos/signals.h"
#include "platform/kit/kit.h"
#include "platform/pc/io.h"
#include "serial/driver.h"
#include "shell/shell.h"

using namespace linetest;

namespace {


// An environment variable put back as it was at the end of a test.
class SavedEnv {
public:
    explicit SavedEnv(std::string name) : name_(std::move(name)), value_(env_get(name_)) {}
    ~SavedEnv() {
        if (value_)
            env_set(name_, *value_);
        else
            env_unset(name_);
    }

private:
    std::string name_;
    std::optional<std::string> value_;
};

class Shell : public LineTest {
protected:
    void SetUp() override {
        LineTest::SetUp();
        env_set("COMSPEC", "/bin/sh");
    }
    SavedEnv comspec_{"COMSPEC"}, prompt_{"PROMPT"}, shell_{"SHELL"};
};

TEST_F(Shell, RtsIsLowWhileTheCommandRunsAndHighAfter) {
    ASSERT_TRUE(line_->rts());
    std::atomic<bool> running{true}, saw_low{false}, saw_high{false};
    std::thread watch([&] {
        while (running) {
            if (std::filesystem::exists(dir_ / "started")) (line_->rts() ? saw_high : saw_low) = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    run_command("touch started; sleep 0.3; rm started");
    running = false;
    watch.join();
    EXPECT_TRUE(saw_low);
    EXPECT_FALSE(saw_high);
    EXPECT_TRUE(line_->rts());
}

// A receive queue the driver holds back with RTS before the command stays held after
// it; RTS comes up again once the queue is read down, as the driver's flow control says.
TEST_F(Shell, RtsStaysLowAfterTheCommandWhileTheReceiveQueueIsFull) {
    line_->feed(std::string(4500, 'x'));
    for (int i = 0; i < 200 && line_->input_waiting() > 0; ++i) pc_service();
    ASSERT_FALSE(line_->rts()) << "the driver did not hold the KAM back";
    run_command("true");
    EXPECT_FALSE(line_->rts());
    while (port_get(Port) != -1) {
    }
    EXPECT_TRUE(line_->rts());
}

TEST_F(Shell, PromptCarriesTheReminderWhileTheCommandRuns) {
    env_set("PROMPT", "$p$g");
    run_command("printf '%s' \"$PROMPT\" > prompt.out");
    EXPECT_EQ(read_file("prompt.out"), "Type EXIT to return to Quorrel....$_$p$g");
    EXPECT_EQ(env_get("PROMPT"), "$p$g");
    env_unset("PROMPT");
    run_command("printf '%s' \"${PROMPT-unset}\" > prompt.out");
    EXPECT_EQ(read_file("prompt.out"), "Type EXIT to return to Quorrel....$_");
    EXPECT_EQ(env_get("PROMPT"), std::nullopt);
}

TEST_F(Shell, LongCommandsRunAndARefusedOneDoesNot) {
    // 500 characters: more than the DOS command line took, nothing to this system.
    std::string command = "echo ran > long.out; : " + std::string(500, 'x');
    run_command(command);
    EXPECT_EQ(read_file("long.out"), "ran\n");
    // The system refuses an argument of this size: nothing runs, RTS comes back.
    std::string huge = "echo ran > huge.out; : " + std::string(200 * 1024, 'y');
    run_command(huge);
    EXPECT_FALSE(std::filesystem::exists("huge.out"));
    EXPECT_TRUE(line_->rts());
    // No command processor there: the same.
    env_set("COMSPEC", "/nonexistent/command.com");
    run_command("echo ran > none.out");
    EXPECT_FALSE(std::filesystem::exists("none.out"));
    EXPECT_TRUE(line_->rts());
}

TEST_F(Shell, TerminationRequestEndsALongCommand) {
    signals_request_termination();
    auto start = std::chrono::steady_clock::now();
    run_command("sleep 30; echo late > late.out");
    auto took = std::chrono::steady_clock::now() - start;
    signals_reset_for_tests();
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_FALSE(std::filesystem::exists("late.out"));
    EXPECT_TRUE(line_->rts());
}

// The command processor gets the text before a line end kept from the key file, and
// nothing of the line end (a recorder in its place writes down what it was given).
TEST_F(Shell, TextBeforeTheLineEndOfTheKeyFileIsTheCommand) {
    write_file("recorder", "#!/bin/sh\nprintf '%s' \"$2\" > given.out\n");
    std::filesystem::permissions("recorder", std::filesystem::perms::owner_all);
    env_set("COMSPEC", (dir_ / "recorder").string());
    for (const char* text : {"echo ok\n", "echo ok\r\n", "echo ok"}) {
        std::filesystem::remove("given.out");
        run_command(text);
        EXPECT_EQ(read_file("given.out"), "echo ok") << show(text);
    }
}

// The prompt as it was when the typed keys ran out.
std::vector<std::string> g_rows;
void note_rows() {
    g_rows.clear();
    for (int r = 0; r < SCREEN_ROWS; ++r) g_rows.push_back(screen_row_text(r));
}

TEST_F(Shell, PromptKeepsLettersAsTypedAndScrolls) {
    kit_set_idle(note_rows);
    // 60 characters typed: the 46-position field shows the end of the text.
    std::string text = "echo ABC > case.out; : " + std::string(37, 'Z');
    kbd_push_text(text);
    prompt_dos_command(); // the keys run out: ESC, nothing runs
    ASSERT_EQ(g_rows.size(), 25u);
    EXPECT_EQ(static_cast<uint8_t>(g_rows[7][10]), 0xC9);
    EXPECT_EQ(static_cast<uint8_t>(g_rows[11][61]), 0xBC);
    EXPECT_EQ(g_rows[8].substr(11, 44), " Please enter the command now (ESC to abort)");
    EXPECT_EQ(g_rows[9].substr(11, 2), "  ");
    EXPECT_EQ(g_rows[9].substr(13, 45), text.substr(text.size() - 45));
    EXPECT_FALSE(std::filesystem::exists("case.out"));
    EXPECT_EQ(screen_row_text(8).find("Please enter"), std::string::npos);

    kbd_push_text(text + "\r");
    prompt_dos_command();
    EXPECT_EQ(read_file("case.out"), "ABC\n");
}

// A letter beyond ASCII reaches the command (and the file names in it) as UTF-8.
TEST_F(Shell, LettersReachTheCommandAsUtf8) {
    kbd_push_text("printf x > Br");
    kbd_push(0x84);                 // ä, as the keyboard gives it
    kbd_push(KEY_UNICODE | 0x0142); // ł, which the PC character set lacks
    kbd_push_text(".out\r");
    prompt_dos_command();
    EXPECT_EQ(read_file("Br\xC3\xA4\xC5\x82.out"), "x");
}

TEST_F(Shell, PromptTakesUpTo252Characters) {
    std::string text = "printf '%s' \"$0\" > len.out; : ";
    text += std::string(252 - text.size(), 'q');
    kbd_push_text(text + "tail\r");
    prompt_dos_command();
    EXPECT_EQ(read_file("len.out"), "/bin/sh");
}

TEST_F(Shell, EscapeRunsNothingAndLeavesRtsAlone) {
    int changes = line_->control_changes();
    kbd_push_text("touch esc.out");
    kbd_push(ESC);
    prompt_dos_command();
    EXPECT_FALSE(std::filesystem::exists("esc.out"));
    EXPECT_EQ(line_->control_changes(), changes);
}

// Up and Down at the ALT-R prompt call back the commands run before, as a shell's line
// does; they never run the half-typed command, and Down past the newest gives it back.
TEST_F(Shell, UpAndDownCallBackEarlierCommands) {
    for (const char* c : {"echo one > a.out", "echo two > b.out"}) {
        kbd_push_text(std::string(c) + "\r");
        prompt_dos_command();
    }
    kbd_push_text("echo half > half.out");
    kbd_push_ext(scan::UP);
    kbd_push_ext(scan::UP);
    kbd_push_ext(scan::UP); // the oldest: stays
    kbd_push_text("; echo again >> a.out\r");
    prompt_dos_command();
    EXPECT_FALSE(std::filesystem::exists("half.out"));
    EXPECT_EQ(read_file("a.out"), "one\nagain\n");

    // Up, Down, Down: back to what was being typed.
    kbd_push_text("echo three > c.out");
    kbd_push_ext(scan::UP);
    kbd_push_ext(scan::DOWN);
    kbd_push_ext(scan::DOWN);
    kbd_push_text("\r");
    prompt_dos_command();
    EXPECT_EQ(read_file("c.out"), "three\n");
    EXPECT_EQ(read_file("b.out"), "two\n");
    ASSERT_EQ(g_shell.history.size(), 4u);
    EXPECT_EQ(g_shell.history.back(), "echo three > c.out");

    // ESC runs nothing and adds nothing; the same command twice is kept once.
    kbd_push_text("echo no > no.out\x1b");
    prompt_dos_command();
    kbd_push_ext(scan::UP);
    kbd_push_text("\r");
    prompt_dos_command();
    EXPECT_FALSE(std::filesystem::exists("no.out"));
    EXPECT_EQ(g_shell.history.size(), 4u);
}

TEST_F(Shell, HistoryKeepsTheLatestCommands) {
    for (size_t i = 0; i < COMMAND_HISTORY + 5; ++i) {
        kbd_push_text(": " + std::to_string(i) + "\r");
        prompt_dos_command();
    }
    ASSERT_EQ(g_shell.history.size(), COMMAND_HISTORY);
    EXPECT_EQ(g_shell.history.front(), ": 5");
    EXPECT_EQ(g_shell.history.back(), ": " + std::to_string(COMMAND_HISTORY + 4));
}

TEST_F(Shell, ScreenIsRedrawnAfterwards) {
    KitWindow* w = g_wt.screen[CMDWIN];
    wn_puts(w, "still here");
    std::string before = screen_text();
    run_command("true");
    EXPECT_EQ(screen_text(), before);
}

TEST_F(Shell, InteractiveStartByShell) {
    ShellStart bash = interactive_start("/usr/bin/bash");
    EXPECT_EQ(bash.args, (std::vector<std::string>{"/usr/bin/bash", "-i"}));
    EXPECT_FALSE(bash.startup_in_env);
    EXPECT_FALSE(bash.startup_text.empty());
    for (const char* sh : {"/bin/sh", "/bin/dash", "ksh"}) {
        ShellStart s = interactive_start(sh);
        EXPECT_EQ(s.args, (std::vector<std::string>{sh, "-i"})) << sh;
        EXPECT_TRUE(s.startup_in_env) << sh;
    }
    env_set("PS1", "%% ");
    ShellStart other = interactive_start("/usr/bin/fish");
    EXPECT_EQ(other.args, (std::vector<std::string>{"/usr/bin/fish"}));
    EXPECT_TRUE(other.startup_text.empty());
    ASSERT_EQ(other.env.size(), 1u);
    EXPECT_EQ(other.env[0].first, "PS1");
    EXPECT_EQ(other.env[0].second, "Type EXIT to return to Quorrel....\n%% ");
    env_unset("PS1");
}

// The start-up file, read by the shell it is for: the user's own file first, then EXIT
// (which leaves with exit's status) and the reminder above the user's prompt.
TEST_F(Shell, StartupFileDefinesExitAndTheReminder) {
    SavedEnv home("HOME"), user_env("ENV");
    env_set("HOME", dir_.string());
    write_file(".bashrc", "PS1='bash-user$ '\n");
    write_file("user.env", "PS1='sh-user$ '\n");
    env_set("ENV", (dir_ / "user.env").string());
    struct ShellCase {
        const char* path;
        const char* user_prompt;
    };
    for (const ShellCase& c : {ShellCase{"/bin/bash", "bash-user$ "}, ShellCase{"/bin/sh", "sh-user$ "}}) {
        if (!std::filesystem::exists(c.path)) continue;
        ShellStart s = interactive_start(c.path);
        std::string rc = make_private_file("quorrel-test-", s.startup_text);
        ASSERT_FALSE(rc.empty());
        EXPECT_EQ(std::filesystem::status(rc).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        std::string script = "";
        for (const auto& [name, value] : s.env) script += name + "='" + value + "' ";
        if (s.startup_in_env) script += "ENV='" + rc + "' ";
        script += std::string(c.path) + " -c '. " + rc + "; printf \"%s\" \"$PS1\" > ps1.out; " +
                  "printf \"%s\" \"${ENV-unset}\" > env.out; EXIT 7; echo after > after.out'";
        EXPECT_EQ(run_program({"/bin/sh", "-c", script}), 7) << c.path;
        EXPECT_EQ(read_file("ps1.out"), std::string("Type EXIT to return to Quorrel....\n") + c.user_prompt) << c.path;
        // What the shell starts later gets the user's own ENV, never the path of our
        // file, which is gone once the shell ends and could then be made by anyone.
        EXPECT_EQ(read_file("env.out"), (dir_ / "user.env").string()) << c.path;
        EXPECT_FALSE(std::filesystem::exists("after.out")) << c.path;
        remove_private_file(rc);
        EXPECT_FALSE(std::filesystem::exists(rc));
    }
}

} // namespace
