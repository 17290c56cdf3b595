#include "platform/dos/events.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// The wake-up state: one eventfd that event_notify writes (from any thread or a
// signal handler) and the descriptors the main loop also waits on, all of them kept in
// one epoll set, so that a wait costs the same however many there are.
struct EventState {
    int wake_fd = -1;
    int epoll_fd = -1;
    // A forked child shares its parent's epoll set; it makes its own before it changes
    // or waits on it, so that neither process changes what the other waits on.
    std::atomic<bool> forked{false};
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

void note_fork_in_child() { event_state().forked.store(true); }

// The epoll set with the wake-up descriptor in it; false when there is none (the waits
// then poll the descriptors).
bool make_epoll_set(EventState& s) {
    s.epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    if (s.epoll_fd < 0) return false;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = s.wake_fd;
    if (s.wake_fd >= 0 && epoll_ctl(s.epoll_fd, EPOLL_CTL_ADD, s.wake_fd, &ev) == 0) return true;
    close(s.epoll_fd);
    s.epoll_fd = -1;
    return false;
}

int wake_fd() {
    std::call_once(wake_once, [] {
        EventState& s = event_state();
        s.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (make_epoll_set(s)) pthread_atfork(nullptr, nullptr, note_fork_in_child);
    });
    return event_state().wake_fd;
}

// A watched descriptor into the epoll set (again: a descriptor closed and opened anew
// under the same number has left the set with the old file).
void epoll_watch(EventState& s, int fd) {
    if (s.epoll_fd < 0) return;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (epoll_ctl(s.epoll_fd, EPOLL_CTL_ADD, fd, &ev) != 0 && errno == EEXIST)
        epoll_ctl(s.epoll_fd, EPOLL_CTL_MOD, fd, &ev);
}

// The epoll set this process may change and wait on (s.lock held): a forked child's
// own, with its watched descriptors, made at its first use.
void own_epoll_set(EventState& s) {
    if (!s.forked.exchange(false) || s.epoll_fd < 0) return;
    close(s.epoll_fd); // the parent's set stays as it was
    if (!make_epoll_set(s)) return;
    for (int w : s.watched) epoll_watch(s, w);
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
    wake_fd();
    EventState& s = event_state();
    std::lock_guard<std::mutex> g(s.lock);
    own_epoll_set(s);
    epoll_watch(s, fd);
    for (int w : s.watched)
        if (w == fd) return;
    s.watched.push_back(fd);
}

void event_unwatch_fd(int fd) {
    EventState& s = event_state();
    std::lock_guard<std::mutex> g(s.lock);
    own_epoll_set(s);
    for (size_t i = 0; i < s.watched.size(); ++i)
        if (s.watched[i] == fd) {
            s.watched.erase(s.watched.begin() + static_cast<long>(i));
            if (s.epoll_fd >= 0) epoll_ctl(s.epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
            return;
        }
}

void event_set_wait_hook(WaitHook hook) { event_state().hook.store(hook); }

void event_about_to_wait(bool main_loop_wait) {
    if (WaitHook hook = event_state().hook.load()) hook(main_loop_wait);
}

namespace {

// Sleep in the epoll set (or, without one, in poll on the descriptors); what a wait
// saw ready as pollfd records.
int sleep_on_descriptors(EventState& s, int wfd, int timeout_ms, std::vector<pollfd>& seen) {
    seen.clear();
    thread_local std::vector<epoll_event> events; // kept between waits
    int epoll_fd;
    {
        std::lock_guard<std::mutex> g(s.lock);
        own_epoll_set(s);
        epoll_fd = s.epoll_fd;
        events.resize(s.watched.size() + 1);
    }
    if (epoll_fd >= 0) {
        int r = epoll_wait(epoll_fd, events.data(), static_cast<int>(events.size()), timeout_ms);
        // epoll's event bits are poll's.
        for (int i = 0; i < r; ++i)
            seen.push_back({events[size_t(i)].data.fd, POLLIN, static_cast<short>(events[size_t(i)].events)});
        return r;
    }
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (wfd >= 0) seen.push_back({wfd, POLLIN, 0});
        for (int w : s.watched) seen.push_back({w, POLLIN, 0});
    }
    return poll(seen.data(), seen.size(), timeout_ms);
}

int wait_revents(int timeout_ms, int fd, bool main_loop_wait) {
    event_about_to_wait(main_loop_wait);
    int wfd = wake_fd();
    thread_local std::vector<pollfd> fds; // kept between waits: no allocation per wait
    if (timeout_ms < 0) timeout_ms = 0;
    EventState& st = event_state();
    st.sleeping.store(true);
    // A notification that came while nobody slept ends the wait before it begins.
    if (st.pending.exchange(false)) timeout_ms = 0;
    int r = sleep_on_descriptors(st, wfd, timeout_ms, fds);
    st.sleeping.store(false);
    st.pending.store(false);
    st.waits.fetch_add(1);
    if (r <= 0) return 0;
    int found = 0;
    {
        std::lock_guard<std::mutex> g(st.lock);
        for (const pollfd& p : fds) {
            if (!p.revents) continue;
            if (p.fd == wfd) {
                if (p.revents & POLLIN) drain_wake(wfd);
                continue;
            }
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
