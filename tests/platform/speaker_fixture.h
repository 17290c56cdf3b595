// A fixture for the speaker's tests: the speaker and the settings at their start, a
// private directory for recordings, and an ALSA configuration of the test's own.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/config.h"
#include "platform/speaker/speaker.h"

namespace fs = std::filesystem;

class SpeakerTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_config();
        speaker_reset();
        dir = fs::temp_directory_path() / ("quorrel-speaker-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        speaker_reset();
        unsetenv("ALSA_CONFIG_PATH");
        unsetenv("QUORREL_SOUND");
        fs::remove_all(dir);
    }
    // Point ALSA at a configuration of the test's own. Each gets a file of its own:
    // ALSA reloads its configuration when the file list, inodes or times change.
    void alsa_config(const std::string& text) {
        fs::path conf = dir / ("alsa" + std::to_string(++configs) + ".conf");
        std::ofstream(conf) << text;
        setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    }
    fs::path dir;
    int configs = 0;
};

