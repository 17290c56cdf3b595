#include "platform/dos/signals.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include <signal.h>
#include <unistd.h>

#include "platform/dos/events.h"

namespace {

constexpr int CRASH_HOOK_ROOM = 8;

// The signal state: what the handlers record, and what runs for them.
struct SignalState {
    std::atomic<int> breaks{0};          // interrupt signals not yet dispatched
    std::atomic<bool> terminate{false};  // a signal that ends the program arrived
    std::atomic<int> ending_signal{0};   // the first such signal's number
    std::atomic<bool> holding{false};    // interrupt and quit signals dropped (a command runs)
    std::atomic<bool> crashed{false};    // the crash path ran once
    std::atomic<BreakHandler> break_handler{nullptr}; // read by the signal handler
    // Run on a crash, the last added first; fixed room, as the crash path cannot
    // allocate.
    void (*crash_hooks[CRASH_HOOK_ROOM])() = {};
    int crash_hook_count = 0;
    bool installed = false;
};

SignalState g_signals;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "signal handlers need lock-free atomics");

// The signals that end the process with a crash.
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The other signals whose default action ends the process: each asks for the orderly
// end instead (SIGQUIT and the real-time signals as well, see signals_install). SIGINT
// is Ctrl-Break, SIGPIPE is ignored, SIGKILL cannot be caught.
constexpr int ENDING_SIGNALS[] = {
    SIGHUP, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
    SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGSYS, SIGTRAP,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

void on_interrupt(int) {
    // While no handler is set the signal is ignored.
    if (!g_signals.holding.load() && g_signals.break_handler.load()) g_signals.breaks.fetch_add(1);
    event_notify();
}

void on_termination(int sig) {
    int none = 0;
    g_signals.ending_signal.compare_exchange_strong(none, sig);
    g_signals.terminate.store(true);
    event_notify();
}

// The quit key (Ctrl-\) belongs, as Ctrl-C does, to a command the user runs meanwhile.
void on_quit(int sig) {
    if (!g_signals.holding.load()) on_termination(sig);
}

// Restore the terminal once, whichever way the process is dying.
void run_crash_path() {
    if (g_signals.crashed.exchange(true)) return;
    for (int i = g_signals.crash_hook_count - 1; i >= 0; --i) g_signals.crash_hooks[i]();
}

void on_fatal(int sig) {
    run_crash_path();
    // SA_RESETHAND put the default action back; it runs when the handler returns.
    signal(sig, SIG_DFL);
    raise(sig);
}

void on_terminate() {
    run_crash_path();
    std::abort();
}

void set_handler(int sig, void (*fn)(int), int flags) {
    struct sigaction sa {};
    sa.sa_handler = fn;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    sigaction(sig, &sa, nullptr);
}

// A stack for the crash handler, so a stack overflow still restores the terminal.
alignas(16) char g_alt_stack[64 * 1024];

} // namespace

void signals_install() {
    if (g_signals.installed) return;
    g_signals.installed = true;
    event_fd(); // created now: the handlers only write to it
    stack_t ss{};
    ss.ss_sp = g_alt_stack;
    ss.ss_size = sizeof g_alt_stack;
    sigaltstack(&ss, nullptr);
    set_handler(SIGINT, on_interrupt, SA_RESTART);
    set_handler(SIGQUIT, on_quit, SA_RESTART);
    for (int sig : ENDING_SIGNALS) set_handler(sig, on_termination, SA_RESTART);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) set_handler(sig, on_termination, SA_RESTART);
    // A write to a closed pipe is a failed write, not the end of the program.
    set_handler(SIGPIPE, SIG_IGN, 0);
    for (int sig : FATAL_SIGNALS) set_handler(sig, on_fatal, SA_RESETHAND | SA_ONSTACK);
    std::set_terminate(on_terminate);
}

void signals_set_break_handler(BreakHandler handler) {
    g_signals.break_handler.store(handler);
    if (!handler) g_signals.breaks.store(0);
}

bool signals_add_crash_hook(void (*hook)()) {
    if (!hook) return false;
    for (int i = 0; i < g_signals.crash_hook_count; ++i)
        if (g_signals.crash_hooks[i] == hook) return true;
    if (g_signals.crash_hook_count == CRASH_HOOK_ROOM) return false;
    g_signals.crash_hooks[g_signals.crash_hook_count++] = hook;
    return true;
}

void signals_dispatch() {
    int n = g_signals.breaks.exchange(0);
    for (int i = 0; i < n; ++i) {
        BreakHandler handler = g_signals.break_handler.load();
        if (handler) handler();
    }
}

bool signals_termination_requested() { return g_signals.terminate.load(); }

int signals_termination_signal() { return g_signals.ending_signal.load(); }

std::string signals_name(int sig) {
    const char* abbrev = sigabbrev_np(sig);
    if (abbrev) return std::string("SIG") + abbrev;
    return "signal " + std::to_string(sig);
}

bool signals_break_pending() { return g_signals.breaks.load() > 0; }

void signals_request_termination() { on_termination(SIGHUP); }

void signals_hold_breaks(bool on) {
    g_signals.holding.store(on);
    if (!on) return;
    g_signals.breaks.store(0);
}

void signals_reset_for_tests() {
    g_signals.breaks.store(0);
    g_signals.terminate.store(false);
    g_signals.ending_signal.store(0);
    g_signals.holding.store(false);
    g_signals.break_handler.store(nullptr);
}

int signals_fd() { return event_fd(); }
