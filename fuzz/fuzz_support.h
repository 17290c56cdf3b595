// What the fuzz targets share: the program brought to its start for each input (the
// headless screen, a speaker that only records, every module through its own reset and
// the hooks the program installs), bytes to the KAM thrown away, a receive queue on
// Port that a target fills as the interrupt handler would, and a directory of the
// fuzzer's own for the files a target writes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "app/app.h"
#include "core/config.h"
#include "display/windows.h"
#include "host/link.h"
#include "platform/kit/kit.h"
#include "platform/speaker/speaker.h"
#include "qso/qso.h"
#include "serial/driver.h"

namespace fuzz {

// A finding that is not a crash: the fuzzer stops and keeps the input.
#define FUZZ_CHECK(cond)                                                                   \
    do {                                                                                   \
        if (!(cond)) {                                                                     \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)

inline std::vector<SpeakerEvent>& sounds() {
    static std::vector<SpeakerEvent> events;
    return events;
}

inline void discard(uint8_t) {}

// A directory of this process's own in memory (/dev/shm) for the files a target writes (the
// working directory stays: the fuzzer reads its corpus by relative paths).
inline const std::string& work_dir() {
    // Never destroyed: the removal at exit still needs it.
    static const std::string* dir = [] {
        char name[] = "/dev/shm/quorrel-fuzz.XXXXXX";
        if (!mkdtemp(name)) {
            std::fprintf(stderr, "fuzz: no directory of its own in /dev/shm\n");
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(work_dir(), ignored);
        });
        return new std::string(name);
    }();
    return *dir;
}

// Port's receive queue in status-byte mode, as the port opening leaves it.
constexpr unsigned RX_CAPACITY = 8192;
inline void rx_setup() {
    static uint8_t buffer[RX_CAPACITY];
    SerialQueue& q = Port.rx;
    q.buffer = buffer;
    q.capacity = static_cast<uint16_t>(RX_CAPACITY);
    q.read_index = q.write_index = 0;
    q.count = 0;
    Port.status_mode = 1;
}
inline void rx_release() {
    SerialQueue& q = Port.rx;
    q.buffer = nullptr;
    q.capacity = 0;
    q.read_index = q.write_index = 0;
    q.count = 0;
    Port.status_mode = 0;
}
// Room left in the receive queue, in received bytes (each takes a status byte too).
inline unsigned rx_room() { return (Port.rx.capacity - Port.rx.count.load()) / 2; }
// A received byte as the interrupt handler stores it: the byte, then its status byte.
inline void rx_push(uint8_t byte, uint8_t status = 0x30) {
    SerialQueue& q = Port.rx;
    q.buffer[q.write_index] = byte;
    q.write_index = static_cast<uint16_t>((q.write_index + 1) % q.capacity);
    q.buffer[q.write_index] = status;
    q.write_index = static_cast<uint16_t>((q.write_index + 1) % q.capacity);
    q.count += 2;
}

// The program as start-up leaves it, on the headless screen, in normal mode; with
// defaults false the settings stay as the target made them.
inline void program_start(bool defaults = true) {
    kit_init(Backend::headless);
    kit_set_fast_waits(true);
    sounds().clear();
    speaker_record(&sounds());
    if (defaults) reset_config();
    reset_app_state();
    g_app.idle_sleep = false;
    reset_host();
    reset_qso();
    reset_display();
    install_hooks();
    rx_setup();
    set_host_sink(discard);
    setupwin();
}

// Everything given back, ready for the next input. The kit is ended first, so that the
// display's reset forgets its screen windows instead of closing them one by one (the
// next kit_init frees them all at once).
inline void program_end() {
    kit_end();
    reset_display();
    set_window_hooks(WindowHooks{});
    set_host_sink(nullptr);
    rx_release();
    speaker_record(nullptr);
    reset_app_state();
}

// Reads an input from the front: bytes, with 0 once the input is used up.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool empty() const { return pos >= size; }
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    // The rest of the input as text.
    std::string rest() {
        std::string s(reinterpret_cast<const char*>(data + pos), size - pos);
        pos = size;
        return s;
    }
};

} // namespace fuzz
