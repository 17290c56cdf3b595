#include "platform/dos/events.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// The wake-up state: one eventfd that event_notify writes (from any thread or a
// signal handler) and the descriptors the main loop also waits on.
struct EventState {
    int wake_fd = -1;
    // A notification is written to the descriptor only while someone sleeps in
    // event_wait; otherwise it is left as pending, and the next wait returns at once.
    // This spares a write and a wake-up per received batch while the loop is busy.
    std::atomic<bool> sleeping{false};
    std::atomic<bool> pending{false};
    std::mutex lock;
    std::vector<int> watched;
    std::vector<int> ready; // watched descriptors a wait saw ready, not yet taken
    std::atomic<unsigned long> waits{0};
    std::atomic<WaitHook> hook{nullptr};
};

EventState& event_state() {
    static EventState state;
    return state;
}

std::once_flag wake_once;

int wake_fd() {
    std::call_once(wake_once, [] {
        event_state().wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    });
    return event_state().wake_fd;
}

// One read takes an eventfd's whole count.
void drain_wake(int fd) {
    uint64_t value;
    ssize_t r = read(fd, &value, sizeof value);
    (void)r;
}

} // namespace

// The descriptor event_notify makes readable; created on first use.
int event_fd() { return wake_fd(); }

void event_notify() {
    // Only async-signal-safe calls once the descriptor exists.
    int fd = event_state().wake_fd;
    if (fd < 0) fd = wake_fd();
    if (fd < 0) return;
    EventState& s = event_state();
    s.pending.store(true);
    if (!s.sleeping.load()) return;
    uint64_t one = 1;
    ssize_t r = write(fd, &one, sizeof one);
    (void)r;
}

void event_watch_fd(int fd) {
    if (fd < 0) return;
    EventState& s = event_state();
    std::lock_guard<std::mutex> g(s.lock);
    for (int w : s.watched)
        if (w == fd) return;
    s.watched.push_back(fd);
}

void event_unwatch_fd(int fd) {
    EventState& s = event_state();
    std::lock_guard<std::mutex> g(s.lock);
    for (size_t i = 0; i < s.watched.size(); ++i)
        if (s.watched[i] == fd) {
            s.watched.erase(s.watched.begin() + static_cast<long>(i));
            return;
        }
}

void event_set_wait_hook(WaitHook hook) { event_state().hook.store(hook); }

void event_about_to_wait(bool main_loop_wait) {
    if (WaitHook hook = event_state().hook.load()) hook(main_loop_wait);
}

namespace {

int wait_revents(int timeout_ms, int fd, bool main_loop_wait) {
    event_about_to_wait(main_loop_wait);
    int wfd = wake_fd();
    thread_local std::vector<pollfd> fds; // kept between waits: no allocation per wait
    fds.clear();
    {
        EventState& s = event_state();
        std::lock_guard<std::mutex> g(s.lock);
        fds.reserve(s.watched.size() + 1);
        if (wfd >= 0) fds.push_back({wfd, POLLIN, 0});
        for (int w : s.watched) fds.push_back({w, POLLIN, 0});
    }
    if (timeout_ms < 0) timeout_ms = 0;
    EventState& st = event_state();
    st.sleeping.store(true);
    // A notification that came while nobody slept ends the wait before it begins.
    if (st.pending.exchange(false)) timeout_ms = 0;
    int r = poll(fds.data(), fds.size(), timeout_ms);
    st.sleeping.store(false);
    st.pending.store(false);
    st.waits.fetch_add(1);
    if (r <= 0) return 0;
    if (wfd >= 0 && (fds[0].revents & POLLIN)) drain_wake(wfd);
    int found = 0;
    {
        std::lock_guard<std::mutex> g(st.lock);
        for (const pollfd& p : fds) {
            if (p.fd == wfd || !p.revents) continue;
            if (std::find(st.ready.begin(), st.ready.end(), p.fd) == st.ready.end()) st.ready.push_back(p.fd);
            if (p.fd == fd) found = p.revents;
        }
    }
    return found;
}

} // namespace

int event_wait_revents(int timeout_ms, int fd) { return wait_revents(timeout_ms, fd, false); }

int event_main_wait_revents(int timeout_ms, int fd) { return wait_revents(timeout_ms, fd, true); }

unsigned long event_wait_count() { return event_state().waits.load(); }

bool event_take_ready(int fd) {
    EventState& s = event_state();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = std::find(s.ready.begin(), s.ready.end(), fd);
    if (it == s.ready.end()) return false;
    s.ready.erase(it);
    return true;
}

void event_wait(int timeout_ms) { event_wait_revents(timeout_ms, -1); }
