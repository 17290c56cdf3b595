// The scrollback buffer: sb_add_char per character and per finished line with the
// buffer full (the ring turning), at CAPBUFF 100 and 65535; the heap that 55 windows
// take at each CAPBUFF, empty and with text; and a search through a full buffer of
// 65535 lines of 80 characters that finds nothing, with the heap it takes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <string>

#include "app/config.h"
#include "display/scrollback.h"

// Every allocation of the program counted, so that a search can show it takes none.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
std::atomic<long> g_allocations{0};
void* operator new(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

constexpr int WINDOW = 2;

// Window 2 with a full buffer of CAPBUFF lines.
void full_buffer(int capbuff) {
    g_config.capbuff = static_cast<uint16_t>(capbuff);
    sb_create(WINDOW);
    for (int i = 0; i < capbuff + 1; ++i) {
        for (int k = 0; k < 40; ++k) sb_add_char(WINDOW, static_cast<uint8_t>('a' + k % 26));
        sb_add_char(WINDOW, '\r');
    }
}

// Characters of received text: lines of 79 characters and CR.
void BM_SbAddCharPerChar(benchmark::State& state) {
    full_buffer(static_cast<int>(state.range(0)));
    std::string line;
    for (int k = 0; k < 79; ++k) line += static_cast<char>('!' + k % 90);
    line += '\r';
    int64_t chars = 0;
    for (auto _ : state) {
        for (char ch : line) sb_add_char(WINDOW, static_cast<uint8_t>(ch));
        chars += static_cast<int64_t>(line.size());
    }
    state.SetItemsProcessed(chars);
    sb_release(WINDOW);
}

// Finished lines: the CR that ends a line, with the oldest line dropped.
void BM_SbFinishedLine(benchmark::State& state) {
    full_buffer(static_cast<int>(state.range(0)));
    int64_t lines = 0;
    for (auto _ : state) {
        sb_add_char(WINDOW, 'x');
        sb_add_char(WINDOW, '\r');
        ++lines;
    }
    state.SetItemsProcessed(lines);
    sb_release(WINDOW);
}

size_t heap_in_use() {
    struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

// The heap taken by the buffers of 55 windows (1 to 55) at a CAPBUFF, with range(1)
// lines received in each.
void BM_SbMemory55Windows(benchmark::State& state) {
    const int capbuff = static_cast<int>(state.range(0));
    const int lines = static_cast<int>(state.range(1));
    size_t bytes = 0;
    for (auto _ : state) {
        g_config.capbuff = static_cast<uint16_t>(capbuff);
        const size_t before = heap_in_use();
        for (int n = 1; n <= 55; ++n) {
            sb_create(n);
            for (int i = 0; i < lines; ++i) {
                for (int k = 0; k < 60; ++k) sb_add_char(n, 'm');
                sb_add_char(n, '\r');
            }
        }
        bytes = heap_in_use() - before;
        for (int n = 1; n <= 55; ++n) sb_release(n);
    }
    state.counters["heap_bytes"] = static_cast<double>(bytes);
    state.counters["per_window"] = static_cast<double>(bytes) / 55.0;
}

// A search that finds nothing in 65535 lines of 80 characters (text that looks like
// received traffic, many lines holding the search text's first letters): every line is
// looked at once. range(0) is the direction, +1 toward newer lines, -1 toward older.
void BM_SbSearchNotFound(benchmark::State& state) {
    g_config.capbuff = SB_CAPBUFF_MAX;
    sb_create(WINDOW);
    const std::string words = "K1ABC de W9XYZ 14.070 MHz ur rst 599 name Al qth Boston k1abd k1ab ";
    for (int i = 0; i < SB_CAPBUFF_MAX; ++i) {
        for (int k = 0; k < SB_LINE_MAX; ++k)
            sb_add_char(WINDOW, static_cast<uint8_t>(words[static_cast<size_t>(i + k) % words.size()]));
    }
    const int dir = static_cast<int>(state.range(0));
    const int from = sb_fill_index(WINDOW) / 2;
    long allocations = 0;
    for (auto _ : state) {
        const long before = g_allocations.load();
        SbFound f = sb_search(WINDOW, "k1abx", from, dir);
        allocations += g_allocations.load() - before;
        benchmark::DoNotOptimize(f);
        if (f.line >= 0) state.SkipWithError("found what is not there");
    }
    state.counters["lines"] = sb_fill_index(WINDOW) + 1;
    state.counters["allocations_per_search"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
    sb_release(WINDOW);
}

} // namespace

BENCHMARK(BM_SbSearchNotFound)->Arg(1)->Arg(-1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SbAddCharPerChar)->Arg(100)->Arg(65535);
BENCHMARK(BM_SbFinishedLine)->Arg(100)->Arg(65535);
BENCHMARK(BM_SbMemory55Windows)
    ->Args({100, 0})
    ->Args({65535, 0})
    ->Args({100, 1000})
    ->Args({65535, 1000})
    ->Iterations(1);
BENCHMARK_MAIN();
