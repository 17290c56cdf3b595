// A fixture for the speaker's tests: the speaker and the settings at their start, a
// private directory for recordings, an ALSA configuration of the test's own; and
// readers of the recorded samples.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/config.h"
#include "platform/speaker/speaker.h"
#include "test_dir.h"

namespace fs = std::filesystem;

namespace speakertest {

inline std::vector<uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
inline uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

inline std::vector<int16_t> samples_of(const std::vector<uint8_t>& b, size_t from) {
    std::vector<int16_t> s;
    for (size_t i = from; i + 1 < b.size(); i += 2) s.push_back(static_cast<int16_t>(le16(b, i)));
    return s;
}

// One stretch of a square wave: where it begins, how long it is, and its frequency
// by the number of sign changes in it.
struct Stretch {
    size_t start;
    size_t length;
    double freq;
};

// Cut a recording into stretches of one frequency: a new stretch begins where the
// distance between sign changes jumps by more than half.
inline std::vector<Stretch> stretches(const std::vector<int16_t>& s, unsigned rate) {
    std::vector<size_t> flips;
    for (size_t i = 1; i < s.size(); ++i)
        if ((s[i] >= 0) != (s[i - 1] >= 0)) flips.push_back(i);
    std::vector<Stretch> out;
    if (flips.size() < 4) return out;
    size_t begin = 0;      // sample where the current stretch begins
    size_t first_flip = 0; // index into flips
    for (size_t k = 2; k <= flips.size(); ++k) {
        bool end = k == flips.size();
        if (!end) {
            double prev = double(flips[k - 1] - flips[k - 2]);
            double cur = double(flips[k] - flips[k - 1]);
            end = cur > prev * 1.5 + 1 || cur * 1.5 + 1 < prev;
        }
        if (end) {
            size_t stop = k == flips.size() ? s.size() : flips[k - 1];
            size_t n_flips = k - 1 - first_flip; // sign changes strictly inside
            double secs = double(stop - begin) / rate;
            out.push_back({begin, stop - begin, n_flips / 2.0 / secs});
            begin = stop;
            first_flip = k - 1;
        }
    }
    return out;
}


} // namespace speakertest

class SpeakerTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_config();
        speaker_reset();
        dir = testdir::make("quorrel-speaker");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        speaker_reset();
        unsetenv("ALSA_CONFIG_PATH");
        unsetenv("QUORREL_SOUND");
        testdir::remove(dir);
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

