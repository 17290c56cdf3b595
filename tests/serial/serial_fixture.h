// A fixture for the serial tests: the virtual PC and the driver at power-on, no
// interrupt thread unless a test starts one (the tests move bytes with pc_service),
// scripted lines wired into COM slots, and helpers to reach the UART registers.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include <unistd.h>

#include "core/config.h"
#include "kamsim/kamsim.h"
#include "platform/pc/io.h"
#include "scripted_line.h"
#include "serial/driver.h"
#include "serial/tnc.h"

namespace serialtest {

constexpr uint16_t COM_BASE[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

// A chip model by name, for the names of test cases.
inline const char* chip_name(UartChip chip) {
    switch (chip) {
    case UartChip::none: return "none";
    case UartChip::u8250: return "u8250";
    case UartChip::u16450: return "u16450";
    case UartChip::u16550a: return "u16550a";
    }
    return "unknown";
}

inline uint8_t reg(int slot, int offset) { return inportb(static_cast<uint16_t>(COM_BASE[slot] + offset)); }
inline void set_reg(int slot, int offset, uint8_t v) {
    outportb(static_cast<uint16_t>(COM_BASE[slot] + offset), v);
}

// Wait (moving bytes when no thread runs) until a condition holds, at most ~5 s.
template <class Pred>
bool settle(Pred pred) {
    for (int i = 0; i < 5000; ++i) {
        if (!pc_running()) pc_service();
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

// Everything waiting in Port's receive queue, data bytes only.
inline std::string drain_data(PortRecord& p) {
    std::string s;
    for (int e; (e = port_get(p)) != -1;) s.push_back(static_cast<char>(e & 0xFF));
    return s;
}

// A private directory for device lock files, made once per test program, so that
// tests never touch the system's lock directory.
struct LockDir {
    std::string path;
    int owner = ::getpid();
    LockDir() {
        std::random_device rd;
        auto p = std::filesystem::temp_directory_path() /
                 ("quorrel-serial-locks-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(p);
        path = p.string();
    }
    ~LockDir() {
        if (::getpid() != owner) return; // a forked child leaves it to its parent
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};
inline const std::string& lock_dir() {
    static LockDir dir;
    return dir.path;
}

class SerialTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QUORREL_LOCK_DIR", lock_dir().c_str(), 1);
        pc_reset();
        pc_set_thread_enabled(false);
        pc_set_sim_factory(make_sim_line);
        reset_tnc();
        reset_config();
        pc_set_char_timeout_us(0);
    }

    void TearDown() override {
        close_comm_port();
        pc_reset();
        reset_tnc();
    }

    // Wire a scripted line into a slot; the slot owns it.
    ScriptedLine* attach(int slot, UartChip chip = UartChip::u16550a) {
        auto line = std::make_unique<ScriptedLine>();
        ScriptedLine* raw = line.get();
        pc_attach(slot, std::move(line), chip);
        return raw;
    }
};

} // namespace serialtest
