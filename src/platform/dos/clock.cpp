#include "platform/dos/clock.h"

#include <cstdlib>

DosDateTime clock_now() { return {}; }
void clock_set_fixed(const DosDateTime& when) {}
void clock_clear_fixed() {}
uint64_t monotonic_ms() { return {}; }
uint32_t ticks18() { return {}; }
uint32_t ticks91() { return {}; }
int ms_to_next_second() { return {}; }
void sleep_ms(int ms) {}
