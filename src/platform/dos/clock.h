// The PC's clocks: date and time of day from the local clock (or a fixed clock
// for tests), the 18.2 Hz BIOS tick and the window kit's 91 Hz tick, both derived
// from the monotonic clock, and sleeping waits.
#pragma once
#include <cstdint>

struct DosDateTime {
    int year;    // four digits
    int month;   // 1-12
    int day;     // 1-31
    int hour;    // 0-23
    int minute;
    int second;
    int weekday; // 0 = Sunday
};

// The date and time of day now: the local clock, or the fixed clock when set.
DosDateTime clock_now();
// The date and time now in UTC, as logs for other programs want it (the fixed clock of
// tests taken as a moment on the local clock).
DosDateTime clock_now_utc();
// The moment a date and time of day on the local clock stand for, in UTC, with the
// offset of the local time zone in force on that date (summer time included); false
// when the system cannot place it.
bool clock_local_to_utc(const DosDateTime& local, DosDateTime& utc);
// Fix the clock at a moment (tests); the fixed clock does not advance by itself.
void clock_set_fixed(const DosDateTime& when);
// Back to the local clock.
void clock_clear_fixed();

// Milliseconds on the monotonic clock.
uint64_t monotonic_ms();
// Move the monotonic clock and the tick counts forward (tests: time passing at once).
void clock_skip_ms(int64_t ms);
// The PC's timer tick count, 18.2 a second.
uint32_t ticks18();
// The kit's fast timer tick count, about 91 a second.
uint32_t ticks91();
// Milliseconds until the time of day reaches its next whole second.
int ms_to_next_second();
// Sleep for a number of milliseconds.
void sleep_ms(int ms);
