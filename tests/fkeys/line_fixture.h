// A fixture for what the function keys, file transmission and the shell send: the TNC
// port open on a scripted line in COM1 (behind the UART model and the driver), the
// headless kit, the speaker recorded, every module record at its start, and a private
// working directory for the files a test writes.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/config.h"
#include "display/overlay.h"
#include "display/windows.h"
#include "fkeys/fkeys.h"
#include "host/link.h"
#include "host/receive.h"
#include "host/typing.h"
#include "platform/kit/kit.h"
#include "platform/pc/io.h"
#include "scripted_line.h"
#include "platform/speaker/speaker.h"
#include "qso/qso.h"
#include "serial/driver.h"
#include "serial/serial_fixture.h"
#include "serial/tnc.h"
#include "shell/shell.h"

namespace linetest {

// Printable form of bytes for failure messages: <XX> for the unprintable ones.
inline std::string show(const std::string& bytes) {
    std::string out;
    char buf[8];
    for (char ch : bytes) {
        auto b = static_cast<uint8_t>(ch);
        if (b >= 0x20 && b < 0x7F) {
            out += ch;
        } else {
            std::snprintf(buf, sizeof buf, "<%02X>", b);
            out += buf;
        }
    }
    return out;
}

// A host-mode frame as the program sends it (the payload unescaped, as in the tests).
inline std::string frame(char kind, char port, char stream, const std::string& payload) {
    return std::string("\xC0") + kind + port + stream + payload + "\xC0";
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One row of a window's interior as text, trailing blanks removed.
inline std::string window_row(KitWindow* w, int row) {
    std::string s;
    if (!w) return s;
    for (int c = 0; c < wn_width(w); ++c) s += static_cast<char>(wn_char_at(w, c, row));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// Every screen the idle function saw, for a test that makes note_screen the idle
// function (the headless kit runs it in timed waits and when the typed keys run out).
inline std::vector<std::string> g_screens;
inline void note_screen() { g_screens.push_back(screen_text()); }
inline bool screens_show(const std::string& text) {
    for (const std::string& s : g_screens)
        if (s.find(text) != std::string::npos) return true;
    return false;
}

class LineTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        dir_ = std::filesystem::temp_directory_path() /
               ("quorrel-linetest-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(dir_ / "locks");
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        setenv("QUORREL_LOCK_DIR", (dir_ / "locks").c_str(), 1);
        pc_reset();
        pc_set_thread_enabled(false);
        reset_tnc();
        reset_app_state();
        reset_config();
        reset_display();
        reset_host();
        reset_qso();
        reset_fkeys();
        reset_shell();
        install_hooks();
        g_app.idle_sleep = false;
        ASSERT_TRUE(kit_init(Backend::headless));
        kit_set_fast_waits(true);
        speaker_record(&sounds_);
        auto line = std::make_unique<ScriptedLine>();
        line_ = line.get();
        pc_attach(0, std::move(line));
        std::string text;
        ASSERT_EQ(open_comm_port(1, 9600, text), 0) << text;
        setupwin();
        settle_sent();
        taken_ = line_->sent_count();
        sounds_.clear();
    }

    void TearDown() override {
        speaker_record(nullptr);
        fkeys_set_hooks({});
        kit_set_idle(nullptr);
        while (kbd_hit()) kbd_get();
        reset_display();
        kit_end();
        close_comm_port();
        pc_reset();
        reset_tnc();
        reset_host();
        reset_qso();
        set_window_hooks(WindowHooks{});
        reset_app_state();
        reset_config();
        reset_fkeys();
        std::filesystem::current_path(old_cwd_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Let everything queued reach the line.
    void settle_sent() {
        serialtest::settle([] { return Port.tx.count.load() == 0; });
        size_t before = line_->sent_count();
        for (int i = 0; i < 20; ++i) {
            pc_service();
            size_t now = line_->sent_count();
            if (now == before && Port.tx.count.load() == 0 && i > 3) break;
            before = now;
        }
    }

    // What went to the line since the last call (or since the test began).
    std::string sent() {
        settle_sent();
        std::string all = line_->sent_text();
        std::string fresh = all.substr(std::min(taken_, all.size()));
        taken_ = all.size();
        return fresh;
    }

    // Host mode as ALT-H leaves it, nothing sent or heard counted yet.
    void enter_host() {
        beginhostmode();
        sent();
        sounds_.clear();
    }

    // A data window on VHF stream B, made current.
    int data_window() {
        int n = open_stream_window('1', 'B');
        select_window(n);
        sent();
        return n;
    }

    int tones_of(int freq) const {
        return static_cast<int>(std::count_if(sounds_.begin(), sounds_.end(),
                                              [&](const SpeakerEvent& e) { return e.freq_hz == freq; }));
    }
    // The refusal beep is a 500 Hz tone; Morse sounds on MORSETONE (600 Hz by default).
    int beeps() const { return tones_of(500); }
    int morse_elements() const { return tones_of(g_config.morsetone); }

    std::filesystem::path dir_, old_cwd_;
    ScriptedLine* line_ = nullptr;
    size_t taken_ = 0;
    std::vector<SpeakerEvent> sounds_;
};

} // namespace linetest
