// The host-mode receive path: entries taken from Port's receive queue with port_get,
// parsed by host_receive and shown with win_putc on the headless screen. Reports data
// frame bytes per second and the ratio to the 115200 bps line rate (11520 bytes/s).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <unistd.h>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/config.h"
#include "display/output.h"
#include "display/windows.h"
#include "files/logging.h"
#include "host/link.h"
#include "host/receive.h"
#include "platform/kit/kit.h"
#include "platform/speaker/speaker.h"
#include "serial/driver.h"

namespace {

constexpr double LINE_RATE_BYTES = 115200.0 / 10.0; // 8N1: ten bits a byte
constexpr unsigned QUEUE_CAPACITY = 65534;          // entries of two bytes each
constexpr size_t BATCH_BYTES = QUEUE_CAPACITY / 2 - 64;

uint8_t g_queue[QUEUE_CAPACITY];
std::vector<SpeakerEvent> g_sounds;

void drop_byte(uint8_t) {}

// The program as it stands in host mode with one VHF stream window open.
void host_mode_screen() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    kit_init(Backend::headless);
    kit_set_fast_waits(true);
    speaker_record(&g_sounds);
    set_host_sink(drop_byte);
    g_app.startup_host = true;
    setupwin();
    beginhostmode();
    SerialQueue& q = Port.rx;
    q.buffer = g_queue;
    q.capacity = static_cast<uint16_t>(QUEUE_CAPACITY);
    q.read_index = q.write_index = 0;
    q.count = 0;
    Port.status_mode = 1;
}

// A stream of frames of one kind for VHF stream B: lines of text, each ending in CR.
std::string frames(char kind, size_t line_len, size_t lines_per_frame, size_t total) {
    std::string one("\xC0");
    one += kind;
    one += "1B";
    for (size_t l = 0; l < lines_per_frame; ++l) {
        for (size_t i = 0; i < line_len; ++i) one += static_cast<char>('!' + (i + l) % 90);
        one += '\r';
    }
    one += '\xC0';
    std::string out;
    while (out.size() + one.size() <= total) out += one;
    return out;
}

// Store bytes as the interrupt handler does: data byte, then its status byte.
void fill_queue(const std::string& bytes) {
    SerialQueue& q = Port.rx;
    for (char ch : bytes) {
        q.buffer[q.write_index] = static_cast<uint8_t>(ch);
        q.write_index = static_cast<uint16_t>((q.write_index + 1) % q.capacity);
        q.buffer[q.write_index] = 0x30;
        q.write_index = static_cast<uint16_t>((q.write_index + 1) % q.capacity);
    }
    q.count += static_cast<uint16_t>(2 * bytes.size());
}

// What the main loop does with each entry in host mode.
size_t drain_queue() {
    size_t n = 0;
    int entry;
    while ((entry = port_get(Port)) >= 0) {
        host_receive(static_cast<uint8_t>(entry & 0xFF));
        ++n;
    }
    return n;
}

void run(benchmark::State& state, char kind) {
    host_mode_screen();
    const std::string batch = frames(kind, static_cast<size_t>(state.range(0)), 4, BATCH_BYTES);
    // The stream window exists before timing starts.
    fill_queue(batch);
    drain_queue();
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fill_queue(batch);
        state.ResumeTiming();
        bytes += drain_queue();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    // Bytes per second divided by the line rate: how many 115200 bps links one core keeps
    // up with (shown with a "/s" suffix by the benchmark library).
    state.counters["times_line_rate"] =
        benchmark::Counter(static_cast<double>(bytes) / LINE_RATE_BYTES, benchmark::Counter::kIsRate);
    state.counters["frame_bytes_per_s"] =
        benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kIsRate,
                           benchmark::Counter::kIs1000);
}

void BM_ReceiveDataFrames(benchmark::State& state) { run(state, 'D'); }

// The same with the stream window logged to a file (and its scrollback on, as always):
// every character also goes through the log writer to the file.
void BM_ReceiveDataFramesLogged(benchmark::State& state) {
    host_mode_screen();
    int n = find_stream_window('1', 'B');
    if (n == 0) n = open_stream_window('1', 'B');
    char name[] = "/tmp/quorrel_bench_log_XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    set_log_writer(log_write);
    if (fd < 0 || !start_log(n, name)) {
        state.SkipWithError("cannot open the log file");
        return;
    }
    run(state, 'D');
    flush_logs();
    state.counters["log_failed"] = g_logging.failures.empty() ? 0 : 1;
    close_log(n);
    set_window_logging(n, false);
    set_log_writer(nullptr);
    std::remove(name);
}
void BM_ReceiveMonitorFrames(benchmark::State& state) { run(state, 'M'); }

// win_putc alone: a received character shown in a stream window.
void BM_WinPutc(benchmark::State& state) {
    host_mode_screen();
    int n = find_stream_window('1', 'B');
    if (n == 0) n = open_stream_window('1', 'B');
    const std::string line = frames('D', 70, 1, 200).substr(4, 71);
    size_t bytes = 0;
    for (auto _ : state) {
        for (char ch : line) win_putc(n, static_cast<uint8_t>(ch));
        bytes += line.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

} // namespace

BENCHMARK(BM_ReceiveDataFrames)->Arg(40)->Arg(78)->Arg(200);
BENCHMARK(BM_ReceiveDataFramesLogged)->Arg(40)->Arg(78)->Arg(200);
BENCHMARK(BM_ReceiveMonitorFrames)->Arg(78);
BENCHMARK(BM_WinPutc);
BENCHMARK_MAIN();
