// The idle wait of the main loop: sleep until a key, a received byte, a signal or
// a timeout, so that an idle program costs no CPU.
#pragma once

// Wake a thread sleeping in event_wait (safe from any thread).
void event_notify();
// Also wake on this file descriptor becoming readable (the keyboard).
void event_watch_fd(int fd);
void event_unwatch_fd(int fd);
// Sleep at most timeout_ms; returns early on event_notify or a watched fd.
void event_wait(int timeout_ms);
// The descriptor that event_notify makes readable (signals share it).
int event_fd();
// Sleep as event_wait does, and report what poll saw on one of the watched descriptors
// (POLLIN, POLLHUP, ... bits; 0 when it did not wake the wait).
int event_wait_revents(int timeout_ms, int fd);
// The main loop's own idle wait, as event_wait_revents (the wait hook hears that it is).
int event_main_wait_revents(int timeout_ms, int fd);
// Told before each wait of the main thread (event waits and sleep_ms) whether it is the
// main loop's idle wait; nullptr for none.
using WaitHook = void (*)(bool main_loop_wait);
void event_set_wait_hook(WaitHook hook);
// The main thread is about to wait (sleep_ms says so for its plain sleeps).
void event_about_to_wait(bool main_loop_wait);
// Whether a wait since the last call saw this watched descriptor ready (readable, or
// hung up); the note is taken.
bool event_take_ready(int fd);
// How many waits have ended so far (a wait that did not report a descriptor ready
// says it had nothing then).
unsigned long event_wait_count();
