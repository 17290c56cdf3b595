// The simulated KAM as a serial line in process (`sim`): the model behind a lock, its
// output paced at the UART's speed and held while RTS is low, its input taken into the
// model's bounded buffer (refused while that is full, CTS low while it is nearly full),
// and a wake-up timer that the interrupt thread polls, armed for the next moment anything is due, so an idle
// simulator sleeps. It can log the bytes both ways and the host's RTS changes, in the
// kamsim program's log format.
#include "kamsim/kamsim.h"
#include "platform/pc/kamsim_port.h"
#include "platform/pc/serial_line.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kamsim {

namespace {

class SimLine final : public SerialLine {
public:
    SimLine(const KamConfig& cfg, Scenario scenario, std::function<int64_t()> clock, int timer_fd,
            int64_t timer_base_ms)
        : clock_(std::move(clock)), timer_fd_(timer_fd), timer_base_ms_(timer_base_ms) {
        kam_init(kam_, cfg, std::move(scenario));
        rearm(clock_());
    }
    ~SimLine() override {
        wake_timer_close(timer_fd_);
        if (log_) std::fclose(log_);
    }

    // Log to a file from now on (appending); false when it cannot be opened.
    bool log_to(const std::string& path) {
        log_ = std::fopen(path.c_str(), "ae"); // close-on-exec: commands run later do not inherit it
        return log_ != nullptr;
    }

    int poll_fd() const override { return timer_fd_; }
    int poll_interval_ms() const override { return timer_fd_ >= 0 ? 1000 : 5; }

    int read(RxChar* out, int max) override {
        std::lock_guard<std::mutex> lock(mutex_);
        int64_t now = clock_();
        uint8_t buf[256];
        int total = 0;
        note_cts(now);
        while (total < max) {
            int want = max - total < int(sizeof buf) ? max - total : int(sizeof buf);
            int n = kam_take_output(kam_, buf, want, now);
            for (int i = 0; i < n; ++i) out[total + i] = RxChar{buf[i], 0};
            log_bytes(now, "DCE", buf, n);
            total += n;
            if (n < want) break;
        }
        rearm(now);
        return total;
    }

    // A full input buffer takes nothing: the byte stays in the UART until there is room.
    bool write(uint8_t byte) override {
        std::lock_guard<std::mutex> lock(mutex_);
        int64_t now = clock_();
        bool taken = kam_input_room(kam_, now) > 0;
        if (taken) {
            log_bytes(now, "DTE", &byte, 1);
            kam_receive(kam_, byte, now);
        }
        note_cts(now);
        rearm(now);
        return taken;
    }

    // CTS follows the simulated KAM's input buffer; DSR and DCD are always up.
    uint8_t modem_lines() override {
        std::lock_guard<std::mutex> lock(mutex_);
        int64_t now = clock_();
        bool cts = kam_cts(kam_, now);
        note_cts(now);
        rearm(now);
        return (cts ? modem::CTS : 0) | modem::DSR | modem::DCD;
    }

    void set_control(bool dtr, bool rts) override {
        std::lock_guard<std::mutex> lock(mutex_);
        int64_t now = clock_();
        if (log_ && rts != kam_.rts) {
            std::fprintf(log_, "%s\n", rts_log_line(now, rts).c_str());
            std::fflush(log_);
        }
        kam_set_rts(kam_, rts, now);
        rearm(now);
    }

    void set_format(long bps, int data_bits, char parity, int stop_bits) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (log_) {
            std::fprintf(log_, "%s\n", speed_log_line(clock_(), bps, data_bits, parity, stop_bits).c_str());
            std::fflush(log_);
        }
        kam_set_speed(kam_, bps);
        rearm(clock_());
    }

    std::string name() const override { return "sim"; }

private:
    // Arm the wake-up timer for the next thing due (caller holds the lock).
    void rearm(int64_t now) {
        if (timer_fd_ < 0) return;
        int64_t wake = kam_next_wake(kam_, now);
        wake_timer_arm(timer_fd_, wake < 0 ? -1 : timer_base_ms_ + wake);
    }

    // A change of CTS goes to the log (caller holds the lock).
    void note_cts(int64_t now) {
        if (kam_.cts == cts_logged_) return;
        cts_logged_ = kam_.cts;
        if (!log_) return;
        std::fprintf(log_, "%s\n", cts_log_line(now, kam_.cts).c_str());
        std::fflush(log_);
    }

    // Hex lines of bytes for the log (caller holds the lock).
    void log_bytes(int64_t now, const char* direction, const uint8_t* bytes, int n) {
        if (!log_ || n <= 0) return;
        for (int i = 0; i < n; i += 16)
            std::fprintf(log_, "%s\n", hexdump_line(now, direction, bytes + i, std::min(16, n - i)).c_str());
        std::fflush(log_);
    }

    std::mutex mutex_;
    std::FILE* log_ = nullptr;
    bool cts_logged_ = true;
    Kam kam_;
    std::function<int64_t()> clock_;
    int timer_fd_;
    int64_t timer_base_ms_;
};

} // namespace

std::unique_ptr<SerialLine> make_sim_line_with(const KamConfig& cfg, Scenario scenario,
                                               std::function<int64_t()> now_ms) {
    return std::make_unique<SimLine>(cfg, std::move(scenario), std::move(now_ms), -1, 0);
}

} // namespace kamsim

// The in-process simulator: the scenario named by QUORREL_SIM_SCENARIO or the built-in
// demo, the firmware generation from QUORREL_SIM_FIRMWARE (default 4), a log of the
// bytes, RTS and CTS changes in the file named by QUORREL_SIM_LOG. A scenario file that
// cannot be used is reported on stderr and leaves the slot without a device.
std::unique_ptr<SerialLine> make_sim_line() {
    using namespace kamsim;
    KamConfig cfg;
    if (const char* fw = std::getenv("QUORREL_SIM_FIRMWARE"); fw && *fw) {
        int v = std::atoi(fw);
        if (v > 0) cfg.firmware = v;
    }
    Scenario sc;
    std::string error;
    const char* path = std::getenv("QUORREL_SIM_SCENARIO");
    if (path && *path) {
        if (!load_scenario_file(path, sc, error)) {
            std::fprintf(stderr, "sim: scenario %s\n", error.c_str());
            return nullptr;
        }
    } else if (!parse_scenario(demo_scenario_text(), sc, error)) {
        std::fprintf(stderr, "sim: built-in demo scenario: %s\n", error.c_str());
        sc = Scenario{};
    }
    int64_t base = kamport_now_ms();
    auto clock = [base] { return kamport_now_ms() - base; };
    auto line = std::make_unique<SimLine>(cfg, std::move(sc), clock, wake_timer_open(), base);
    if (const char* log = std::getenv("QUORREL_SIM_LOG"); log && *log && !line->log_to(log))
        std::fprintf(stderr, "sim: cannot open the log %s\n", log);
    return line;
}
