// A test fixture for the host-mode terminal: the headless screen, a recording speaker,
// every module at its start (through its own reset), the hooks installed as the
// program installs them, the byte sink capturing what goes to the KAM and a receive
// queue on Port that the tests fill.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/config.h"
#include "display/output.h"
#include "display/overlay.h"
#include "display/windows.h"
#include "files/logging.h"
#include "host/link.h"
#include "host/receive.h"
#include "host/typing.h"
#include "platform/kit/kit.h"
#include "platform/speaker/speaker.h"
#include "qso/qso.h"
#include "serial/driver.h"
#include "sound/sound.h"

namespace hosttest {

inline std::vector<uint8_t>& captured() {
    static std::vector<uint8_t> bytes;
    return bytes;
}
inline void capture(uint8_t b) { captured().push_back(b); }

inline std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Printable form of a byte string for failure messages.
inline std::string show(const std::vector<uint8_t>& v) {
    std::string out;
    char buf[8];
    for (uint8_t b : v) {
        if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
        } else {
            std::snprintf(buf, sizeof buf, "<%02X>", b);
            out += buf;
        }
    }
    return out;
}

// One line of a screen window, trailing blanks removed.
inline std::string win_row(KitWindow* w, int row) {
    std::string s;
    if (!w) return s;
    for (int c = 0; c < wn_width(w); ++c) s += static_cast<char>(wn_char_at(w, c, row));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}
inline std::string row_of(int n, int row) { return win_row(g_wt.screen[n], row); }

// Port's receive queue in status-byte mode, filled by the tests.
constexpr unsigned TEST_RX_CAPACITY = 1 << 15;
inline void rx_queue_setup() {
    static uint8_t buffer[TEST_RX_CAPACITY];
    SerialQueue& q = Port.rx;
    q.buffer = buffer;
    q.capacity = static_cast<uint16_t>(TEST_RX_CAPACITY);
    q.read_index = q.write_index = 0;
    q.count = 0;
    Port.status_mode = 1;
}
inline void rx_queue_release() {
    SerialQueue& q = Port.rx;
    q.buffer = nullptr;
    q.capacity = 0;
    q.read_index = q.write_index = 0;
    q.count = 0;
    Port.status_mode = 0;
}
// Store received bytes as the interrupt handler would: each with its status byte.
inline void rx_push(const std::string& bytes, uint8_t status = 0x30) {
    SerialQueue& q = Port.rx;
    for (char ch : bytes) {
        q.buffer[q.write_index] = static_cast<uint8_t>(ch);
        q.write_index = static_cast<uint16_t>((q.write_index + 1) % q.capacity);
        q.buffer[q.write_index] = status;
        q.write_index = static_cast<uint16_t>((q.write_index + 1) % q.capacity);
        q.count += 2;
    }
}

class HostTest : public ::testing::Test {
protected:
    std::vector<SpeakerEvent> sounds;

    void SetUp() override {
        ASSERT_TRUE(kit_init(Backend::headless));
        kit_set_fast_waits(true);
        speaker_record(&sounds);
        reset_config();
        reset_app_state();
        reset_sound();
        reset_host();
        reset_qso();
        reset_display();
        reset_logging();
        install_hooks();
        rx_queue_setup();
        captured().clear();
        set_host_sink(capture);
        setupwin();
        captured().clear();
        sounds.clear();
    }

    void TearDown() override {
        reset_logging();
        reset_display();
        set_window_hooks(WindowHooks{});
        set_host_sink(nullptr);
        rx_queue_release();
        speaker_record(nullptr);
        kit_end();
    }

    // Host mode as ALT-H leaves it, with nothing captured or heard yet.
    void enter_host() {
        beginhostmode();
        captured().clear();
        sounds.clear();
    }

    void feed(const std::string& bytes) {
        for (char ch : bytes) host_receive(static_cast<uint8_t>(ch));
    }

    void type(const std::string& keys) {
        for (char ch : keys) type_key(static_cast<uint8_t>(ch));
    }

    int count_tones(int freq) const {
        return static_cast<int>(std::count_if(sounds.begin(), sounds.end(),
                                              [&](const SpeakerEvent& e) { return e.freq_hz == freq; }));
    }
    // The refusal beep is a 500 Hz tone.
    int beeps() const { return count_tones(500); }
};

// A frame as the KAM sends it: FEND, kind, port, stream, payload, FEND.
inline std::string frame(char kind, char port, char stream, const std::string& payload) {
    return std::string("\xC0") + kind + port + stream + payload + "\xC0";
}

} // namespace hosttest
