#include "platform/dos/clock.h"

#include "platform/dos/events.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

namespace {

// The clock module's state: the fixed clock of tests, and the monotonic origin from
// which the PC's tick counts run.
struct ClockState {
    bool fixed = false;
    DosDateTime fixed_when{};
    std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
    std::atomic<int64_t> skipped_us{0}; // moved forward by tests
};

ClockState& clock_state() {
    static ClockState state;
    return state;
}

} // namespace

DosDateTime clock_now() {
    ClockState& s = clock_state();
    if (s.fixed) return s.fixed_when;
    // The second as the fine clock has it: time() may still give the last second for a
    // few milliseconds after the turn, just when the idle loop wakes to show the new one.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const std::time_t now = ts.tv_sec;
    // The main loop asks on every turn: convert once per second of the clock (per
    // thread, so that no thread reads another's half-written copy).
    thread_local std::time_t cached_at = -1;
    thread_local DosDateTime cached{};
    if (now == cached_at) return cached;
    std::tm tm{};
    localtime_r(&now, &tm);
    DosDateTime d{};
    d.year = tm.tm_year + 1900;
    d.month = tm.tm_mon + 1;
    d.day = tm.tm_mday;
    d.hour = tm.tm_hour;
    d.minute = tm.tm_min;
    d.second = tm.tm_sec;
    d.weekday = tm.tm_wday;
    cached_at = now;
    cached = d;
    return d;
}

DosDateTime clock_now_utc() {
    ClockState& s = clock_state();
    if (s.fixed) {
        // The fixed clock is a moment on the local clock, as clock_now gives it.
        DosDateTime utc{};
        return clock_local_to_utc(s.fixed_when, utc) ? utc : s.fixed_when;
    }
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    return DosDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday};
}

bool clock_local_to_utc(const DosDateTime& local, DosDateTime& utc) {
    std::tm tm{};
    tm.tm_year = local.year - 1900;
    tm.tm_mon = local.month - 1;
    tm.tm_mday = local.day;
    tm.tm_hour = local.hour;
    tm.tm_min = local.minute;
    tm.tm_sec = local.second;
    tm.tm_isdst = -1; // the zone's own rule for that date decides
    errno = 0;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1) && errno != 0) return false;
    std::tm out{};
    if (!gmtime_r(&t, &out)) return false;
    utc = DosDateTime{out.tm_year + 1900, out.tm_mon + 1, out.tm_mday, out.tm_hour, out.tm_min, out.tm_sec, out.tm_wday};
    return true;
}

void clock_set_fixed(const DosDateTime& when) {
    clock_state().fixed = true;
    clock_state().fixed_when = when;
}

void clock_clear_fixed() { clock_state().fixed = false; }

// Microseconds since the monotonic origin, with what tests skipped.
static uint64_t elapsed_us() {
    ClockState& s = clock_state();
    auto d = std::chrono::steady_clock::now() - s.origin;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(d).count() +
                                 s.skipped_us.load(std::memory_order_relaxed));
}

uint64_t monotonic_ms() { return elapsed_us() / 1000; }

void clock_skip_ms(int64_t ms) {
    if (ms > 0) clock_state().skipped_us.fetch_add(ms * 1000, std::memory_order_relaxed);
}

// Ticks at a rate given as a fraction of a second: count = elapsed_us * num / den.
static uint32_t ticks_at(uint64_t num, uint64_t den) {
    auto us = static_cast<unsigned __int128>(elapsed_us());
    return static_cast<uint32_t>((us * num) / den);
}

// The PC's timer runs at 1193182 Hz / 65536 = 18.2065 ticks a second.
uint32_t ticks18() { return ticks_at(1193182, 65536ull * 1000000ull); }

// The kit's timer divides by 13107: 1193182 / 13107 = 91.03 ticks a second.
uint32_t ticks91() { return ticks_at(1193182, 13107ull * 1000000ull); }

int ms_to_next_second() {
    ClockState& s = clock_state();
    if (s.fixed) return 1000;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    int ms = 1000 - static_cast<int>(ts.tv_nsec / 1000000);
    return ms <= 0 ? 1 : ms;
}

void sleep_ms(int ms) {
    if (ms <= 0) return;
    event_about_to_wait(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
