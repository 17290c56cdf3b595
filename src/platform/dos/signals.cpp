#include "platform/dos/signals.h"

#include <cstdlib>

void signals_install() {}
void signals_set_break_handler(BreakHandler handler) {}
void signals_set_crash_hook(void (*hook)()) {}
void signals_dispatch() {}
bool signals_termination_requested() { return false; }
int signals_fd() { return {}; }
