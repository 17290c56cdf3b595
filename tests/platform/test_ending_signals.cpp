// Signals: every signal whose default action would end the process asks for the
// orderly end instead (the program then closes its logs and port and restores the
// terminal), and the keyboard's quit signal is held back while a command runs.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <signal.h>

#include "platform/dos/signals.h"

namespace {

// Raise a signal with the program's handling installed; the process ends with 0 when
// the signal asked for the orderly end and 2 when it did not (a signal that ends the
// process by itself leaves no exit code at all).
[[noreturn]] void raise_and_report(int sig) {
    signals_install();
    signals_reset_for_tests();
    raise(sig);
    std::exit(signals_termination_requested() ? 0 : 2);
}

std::vector<int> ending_signals() {
    std::vector<int> sigs = {SIGHUP,  SIGTERM, SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM, SIGXCPU,
                             SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGSYS,  SIGTRAP, SIGPWR};
    for (int sig : {SIGRTMIN, SIGRTMIN + 1, SIGRTMAX}) sigs.push_back(sig);
    return sigs;
}

TEST(EndingSignals, EverySignalThatWouldEndTheProcessAsksForTheOrderlyEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int sig : ending_signals()) {
        EXPECT_EXIT(raise_and_report(sig), ::testing::ExitedWithCode(0), "")
            << "signal " << sig << " (" << strsignal(sig) << ")";
    }
}

// The first signal that asks for the end is the one told (the program's exit status
// carries its number); a terminal found gone counts as SIGHUP.
TEST(EndingSignals, TheSignalThatAskedIsKnownByNumberAndName) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int sig : {SIGHUP, SIGTERM, SIGUSR1, SIGRTMIN}) {
        EXPECT_EXIT(
            {
                signals_install();
                signals_reset_for_tests();
                raise(sig);
                raise(SIGUSR2); // a later one changes nothing
                std::exit(signals_termination_signal());
            },
            ::testing::ExitedWithCode(sig), "")
            << "signal " << sig;
    }
    signals_install();
    signals_reset_for_tests();
    EXPECT_EQ(signals_termination_signal(), 0);
    signals_request_termination();
    EXPECT_EQ(signals_termination_signal(), SIGHUP);
    signals_reset_for_tests();
    EXPECT_EQ(signals_name(SIGTERM), "SIGTERM");
    EXPECT_EQ(signals_name(SIGHUP), "SIGHUP");
}

TEST(EndingSignals, QuitIsHeldWhileACommandRunsAndTermIsNot) {
    signals_install();
    signals_reset_for_tests();
    signals_hold_breaks(true);
    raise(SIGQUIT);
    EXPECT_FALSE(signals_termination_requested());
    raise(SIGTERM);
    EXPECT_TRUE(signals_termination_requested());
    signals_hold_breaks(false);
    signals_reset_for_tests();
    raise(SIGQUIT);
    EXPECT_TRUE(signals_termination_requested());
    signals_reset_for_tests();
}

} // namespace
