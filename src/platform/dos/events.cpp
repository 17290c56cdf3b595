#include "platform/dos/events.h"

#include <cstdlib>

void event_notify() {}
void event_watch_fd(int fd) {}
void event_unwatch_fd(int fd) {}
void event_wait(int timeout_ms) {}
