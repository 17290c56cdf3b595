// Signals and the command processor.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>

#include "platform/dos/env.h"
#include "platform/dos/events.h"
#include "platform/dos/process.h"
#include "platform/dos/signals.h"

namespace {

int g_breaks = 0;
void count_break() { ++g_breaks; }

class Signals : public ::testing::Test {
protected:
    void SetUp() override {
        signals_install();
        signals_reset_for_tests();
        g_breaks = 0;
    }
    void TearDown() override { signals_reset_for_tests(); }
};

TEST_F(Signals, InterruptRunsTheBreakHandlerOnlyOnDispatch) {
    signals_set_break_handler(count_break);
    std::raise(SIGINT);
    std::raise(SIGINT);
    EXPECT_EQ(g_breaks, 0); // nothing runs in signal context
    signals_dispatch();
    EXPECT_EQ(g_breaks, 2);
    signals_dispatch();
    EXPECT_EQ(g_breaks, 2);
    EXPECT_FALSE(signals_termination_requested());
}

TEST_F(Signals, IgnoredAndHeldInterrupts) {
    std::raise(SIGINT); // no handler: ignored
    signals_set_break_handler(count_break);
    signals_dispatch();
    EXPECT_EQ(g_breaks, 0);
    signals_hold_breaks(true);
    std::raise(SIGINT);
    signals_hold_breaks(false);
    signals_dispatch();
    EXPECT_EQ(g_breaks, 0);
}

TEST_F(Signals, HangupAndTerminateAskForTheEnd) {
    for (int sig : {SIGHUP, SIGTERM}) {
        signals_reset_for_tests();
        EXPECT_FALSE(signals_termination_requested());
        std::raise(sig);
        EXPECT_TRUE(signals_termination_requested()) << sig;
    }
    signals_reset_for_tests();
    signals_request_termination();
    EXPECT_TRUE(signals_termination_requested());
}

TEST_F(Signals, ASignalWakesTheIdleWait) {
    EXPECT_EQ(signals_fd(), event_fd());
    std::raise(SIGINT);
    // The wake-up is already there: the wait ends at once instead of running to its
    // timeout. A wait that runs its course takes 20 s; one that was woken, nothing like
    // half of that on the slowest machine.
    const auto start = std::chrono::steady_clock::now();
    event_wait(20000);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::seconds(10)) << "the signal did not end the idle wait";
}

TEST(SignalsDeath, FatalSignalRunsTheCrashHookThenDies) {
    EXPECT_EXIT(
        {
            signals_install();
            signals_add_crash_hook([] { fputs("crash hook ran\n", stderr); });
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "crash hook ran");
    EXPECT_DEATH(
        {
            signals_install();
            signals_add_crash_hook([] { fputs("hook on terminate\n", stderr); });
            std::terminate();
        },
        "hook on terminate");
}

TEST(SignalsDeath, CrashHooksRunLastAddedFirstAndEachOnce) {
    EXPECT_EXIT(
        {
            signals_install();
            auto first = [] { fputs("first;", stderr); };
            auto second = [] { fputs("second;", stderr); };
            signals_add_crash_hook(first);
            signals_add_crash_hook(second);
            signals_add_crash_hook(first); // already there: still runs once
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "^second;first;$");
}

// Keeps an environment variable as it was.
class SavedEnv {
public:
    explicit SavedEnv(std::string name) : name_(std::move(name)), value_(env_get(name_)) {}
    ~SavedEnv() {
        if (value_) env_set(name_, *value_);
        else env_unset(name_);
    }

private:
    std::string name_;
    std::optional<std::string> value_;
};

TEST(Process, CommandProcessorChoice) {
    SavedEnv comspec("COMSPEC"), shell("SHELL");
    env_set("COMSPEC", "/bin/dash");
    env_set("SHELL", "/bin/bash");
    EXPECT_EQ(command_processor(), "/bin/dash");
    env_unset("COMSPEC");
    EXPECT_EQ(command_processor(), "/bin/bash");
    env_set("COMSPEC", "");
    EXPECT_EQ(command_processor(), "/bin/bash");
    env_unset("COMSPEC");
    env_unset("SHELL");
    EXPECT_EQ(command_processor(), "/bin/sh");
}

TEST(Process, RunsCommandsAndReportsTheirStatus) {
    SavedEnv comspec("COMSPEC");
    env_set("COMSPEC", "/bin/sh");
    EXPECT_EQ(run_command_processor("exit 0"), 0);
    EXPECT_EQ(run_command_processor("exit 3"), 3);
    EXPECT_EQ(run_command_processor("test \"$0\" = /bin/sh"), 0);
    env_set("COMSPEC", "/nonexistent/command.com");
    EXPECT_EQ(run_command_processor("exit 0"), -1);
}

TEST(Process, FreeMemoryIsSomething) {
    long long bytes = free_memory_bytes();
    EXPECT_GT(bytes, 1024LL * 1024LL);
}

} // namespace
