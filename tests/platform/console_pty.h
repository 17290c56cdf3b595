// A pseudo-terminal for console tests: its slave side becomes the plain console's input
// and the test types into the master side as a terminal would.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "platform/dos/console.h"
#include "platform/dos/signals.h"

class ConsolePty : public ::testing::Test {
protected:
    // Open the terminal pair; the test installs its key translator, then calls
    // console_use_input(slave_).
    void SetUp() override {
        setenv("TERM", "xterm-256color", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        unsetenv("XTERM_VERSION");
        signals_reset_for_tests();
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0);
    }
    void TearDown() override {
        console_use_input(-1);
        console_set_key_translator(nullptr);
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
        unsetenv("LC_ALL");
    }
    // Type bytes as the terminal sends them.
    void type(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    int master_ = -1, slave_ = -1;
};
