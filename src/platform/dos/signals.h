// Signals: Ctrl-Break is the interrupt signal (Ctrl-C), delivered to the program's
// break handler outside signal context; SIGHUP, SIGTERM and every other signal whose
// default action would end the process (SIGQUIT, SIGUSR1, SIGALRM, SIGXFSZ, the
// real-time signals, ...) ask for an orderly end; a crash restores the terminal before
// the process dies.
#pragma once
#include <string>

using BreakHandler = void (*)();

// Install the signal handling (once, at start-up).
void signals_install();
// Set the function run for each interrupt signal, or nullptr to ignore it.
void signals_set_break_handler(BreakHandler handler);
// Add a function to run on a fatal signal or std::terminate, before the default
// action; the last added runs first, a function added twice runs once. False when
// there is no room left (eight hooks).
bool signals_add_crash_hook(void (*hook)());
// Run the break handler for interrupt signals that arrived since the last call.
void signals_dispatch();
// True once a signal that ends the program (SIGHUP, SIGTERM, ...) arrived.
bool signals_termination_requested();
// The number of the first signal that asked for the end (SIGHUP for a terminal found
// gone), 0 while none has.
int signals_termination_signal();
// A signal's name ("SIGTERM").
std::string signals_name(int sig);
// True while an interrupt signal that arrived waits for signals_dispatch (a wait that
// the user may cut short with Ctrl-C looks without running the break handler).
bool signals_break_pending();
// The file descriptor that becomes readable when a signal arrives (for event_wait). It is
// the idle wait's wake-up descriptor, which other wake-ups share and event_wait drains.
int signals_fd();
// Ask for the orderly end as SIGHUP does (the terminal hung up); it counts as SIGHUP.
void signals_request_termination();
// While on, the keyboard's interrupt and quit signals are dropped (they belong to a
// command the user runs).
void signals_hold_breaks(bool on);
// Tests: forget pending signals, the termination request and the break handler.
void signals_reset_for_tests();
