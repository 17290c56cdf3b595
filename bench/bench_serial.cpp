// Serial link benchmarks: the driver's throughput (port_put, the interrupt handler
// and port_get over a line that echoes), a round trip through a pseudo-terminal with
// the interrupt thread, and what the interrupt thread costs while the line is idle.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "app/config.h"
#include "platform/dos/events.h"
#include "platform/pc/io.h"
#include "platform/pc/serial_line.h"
#include "serial/driver.h"
#include "serial/tnc.h"

namespace {

// A loop-back plug: what is sent comes straight back.
class EchoLine final : public SerialLine {
public:
    // Hands back echoed bytes oldest first, at most max of them, and returns 0 once nothing is
    // pending.
    int read(RxChar* out, int max) override {
        int n = 0;
        while (n < max && !pending_.empty()) {
            out[n++] = {pending_.front(), 0};
            pending_.pop_front();
        }
        return n;
    }
    bool write(uint8_t b) override {
        pending_.push_back(b);
        return true;
    }
    uint8_t modem_lines() override { return modem::CTS | modem::DSR | modem::DCD; }
    void set_control(bool, bool) override {}
    void set_format(long, int, char, int) override {}
    std::string name() const override { return "echo"; }

private:
    std::deque<uint8_t> pending_;
};

// An idle real device as the interrupt thread sees it: a descriptor that never
// becomes readable and modem lines read every 50 ms.
class QuietDevice final : public SerialLine {
public:
    // The counter starts at zero and nothing here writes to it, so polling the descriptor can only
    // time out.
    QuietDevice() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~QuietDevice() override { ::close(fd_); }
    int poll_fd() const override { return fd_; }
    int read(RxChar*, int) override { return 0; }
    bool write(uint8_t) override { return true; }
    uint8_t modem_lines() override { return modem::CTS | modem::DSR | modem::DCD; }
    int modem_poll_ms() const override { return 50; }
    void set_control(bool, bool) override {}
    void set_format(long, int, char, int) override {}
    std::string name() const override { return "quiet"; }

private:
    int fd_;
};

// Owns the master end of a pseudo-terminal. An empty slave name is the sign of failure that
// callers can test; it stays empty when the master cannot be opened or its slave's name cannot be
// read.
struct Pty {
    int master = -1;
    std::string slave;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0) return;
        // The slave side cannot be opened until it has been granted and unlocked, so both calls
        // come before its name is handed out.
        grantpt(master);
        unlockpt(master);
        char name[128];
        if (ptsname_r(master, name, sizeof name) == 0) slave = name;
    }
    ~Pty() {
        if (master >= 0) ::close(master);
    }
};

// Device locks go to a private directory, removed when the benchmarks end.
struct LockDir {
    // mkdtemp replaces the X's in place, so path has to be declared before made: members are
    // initialised in order of declaration.
    char path[64] = "/tmp/quorrel-bench-locksXXXXXX";
    bool made = mkdtemp(path) != nullptr;
    ~LockDir() {
        // rmdir removes only an empty directory, so lock files have to be gone by then.
        if (made) rmdir(path);
    }
};

// Puts the state shared by the benchmarks back to a known start. It closes the port and resets
// first because a benchmark that skips returns without its own clean-up at the end.
void fresh_pc() {
    close_comm_port();
    pc_reset();
    driver_reset();
    g_tnc = TncState{};
    // Static, so the directory is made on the first call and shared by all later ones.
    static LockDir locks;
    if (locks.made) setenv("QUORREL_LOCK_DIR", locks.path, 1);
}

void BM_DriverThroughput(benchmark::State& state) {
    fresh_pc();
    // Without the interrupt thread, the pc_service calls in the loop below drive the port, and no
    // thread wake-ups enter the timing.
    pc_set_thread_enabled(false);
    pc_attach(0, std::make_unique<EchoLine>(), UartChip::u16550a);
    std::string text;
    if (open_comm_port(1, 115200, text) != 0) {
        state.SkipWithError("port did not open");
        return;
    }
    const int block = static_cast<int>(state.range(0));
    for (auto _ : state) {
        int got = 0;
        for (int i = 0; i < block; ++i) port_put(static_cast<uint8_t>(i), Port);
        // The whole block is queued before any of it is read. Servicing and draining then
        // alternate until as many entries have come back as were put in, so the loop counts on
        // every byte returning.
        while (got < block) {
            pc_service();
            for (int e; (e = port_get(Port)) != -1;) {
                benchmark::DoNotOptimize(e);
                ++got;
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * block);
    state.counters["rx_overflow"] = Port.rx.overflow.load();
    close_comm_port();
    pc_reset();
}
// Byte values wrap at 256, so the blocks send each value once or eight times.
BENCHMARK(BM_DriverThroughput)->Arg(256)->Arg(2048);

void BM_PtyRoundTrip(benchmark::State& state) {
    fresh_pc();
    Pty pty;
    if (pty.slave.empty()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    g_config.com_device[0] = pty.slave;
    std::string text;
    if (open_comm_port(1, 115200, text) != 0) {
        state.SkipWithError(port_open_reason().c_str());
        return;
    }
    // The far end: everything that comes is sent back.
    std::atomic<bool> stop{false};
    std::thread echo([&] {
        char buf[4096];
        while (!stop.load()) {
            pollfd p{pty.master, POLLIN, 0};
            // The 20 ms timeout lets the thread notice stop even when no data comes.
            if (poll(&p, 1, 20) <= 0) continue;
            ssize_t n = ::read(pty.master, buf, sizeof buf);
            // A write may take only part of the data, so it goes on from done; a failed or empty
            // read skips the loop.
            for (ssize_t done = 0; n > 0 && done < n;) {
                ssize_t w = ::write(pty.master, buf + done, static_cast<size_t>(n - done));
                if (w > 0) done += w;
            }
        }
    });
    const int block = static_cast<int>(state.range(0));
    uint64_t bad = 0;
    // Baselines are taken after the port is open, so the differences below leave out the work of
    // opening it.
    PcStats st0 = pc_stats();
    double cpu0 = pc_thread_cpu_seconds();
    for (auto _ : state) {
        int sent = 0, got = 0;
        while (got < block) {
            // Keep a window in flight, as a busy link would.
            while (sent < block && sent - got < 2048) send_byte(static_cast<uint8_t>(sent++));
            int e = port_get(Port);
            // Nothing has arrived yet: wait, then go back to top up the window before trying
            // again.
            if (e == -1) {
                event_wait(5);
                continue;
            }
            // Byte number got must carry its own low eight bits: number 300 comes back as 44.
            // After one lost byte, the later ones would count as mismatches too.
            if ((e & 0xFF) != (got & 0xFF)) ++bad;
            ++got;
        }
    }
    // The flag has to be set before the join, or the thread would never end. The join also comes
    // before pty, which the thread uses by reference, is destroyed.
    stop = true;
    echo.join();
    state.SetBytesProcessed(state.iterations() * block);
    state.counters["mismatches"] = static_cast<double>(bad);
    PcStats st1 = pc_stats();
    state.counters["irq_thread_cpu_s"] = pc_thread_cpu_seconds() - cpu0;
    state.counters["sleeps"] = static_cast<double>(st1.waits - st0.waits);
    state.counters["handler_calls"] = static_cast<double>(st1.handler_calls - st0.handler_calls);
    state.counters["rx_overflow"] = Port.rx.overflow.load();
    close_comm_port();
    pc_reset();
}
// One iteration sends 65536 bytes, 32 times the 2048-byte window. Real time is used because much
// of the work and waiting happens outside the benchmark's own thread.
BENCHMARK(BM_PtyRoundTrip)->Arg(1 << 16)->UseRealTime()->Unit(benchmark::kMillisecond);

// CPU seconds per second of the interrupt thread over a few idle seconds.
void idle_cpu(benchmark::State& state, bool quiet_device) {
    fresh_pc();
    Pty pty;
    if (quiet_device) {
        pc_attach(0, std::make_unique<QuietDevice>(), UartChip::u16550a);
    } else {
        // The master end stays open in pty but nothing is written to it, so the line is silent.
        g_config.com_device[0] = pty.slave;
    }
    std::string text;
    if (open_comm_port(1, 9600, text) != 0) {
        state.SkipWithError(port_open_reason().c_str());
        return;
    }
    double per_second = 0;
    uint64_t waits = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // settle past start-up activity
        double cpu0 = pc_thread_cpu_seconds();
        uint64_t w0 = pc_stats().waits;
        auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        double cpu1 = pc_thread_cpu_seconds();
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // For example, 0.003 s of CPU over 3 s of wall time gives 0.001.
        per_second = (cpu1 - cpu0) / wall;
        // Counts only the waits of the measured 3 s; a wake-up every 50 ms would give about 60.
        waits = pc_stats().waits - w0;
    }
    state.counters["cpu_s_per_s"] = per_second;
    state.counters["wakeups"] = static_cast<double>(waits);
    close_comm_port();
    pc_reset();
}

void BM_IdleInterruptThreadPty(benchmark::State& state) { idle_cpu(state, false); }
// One iteration is enough, since each sleeps 4.5 s and the counters keep only the last iteration's
// figures.
BENCHMARK(BM_IdleInterruptThreadPty)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_IdleInterruptThreadModemPolling(benchmark::State& state) { idle_cpu(state, true); }
BENCHMARK(BM_IdleInterruptThreadModemPolling)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
