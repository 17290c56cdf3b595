// Received bytes through the main loop, as the program takes them: each input is a run
// of chunks, bytes from the line stored in Port's receive queue as the interrupt
// handler stores them and keys typed between them, and the main loop's turns take one
// entry (analyzer, host receiver or command window) and one key at a time.
//
// The first byte chooses the start: bit 0 set stays in normal mode (else ALT-H has
// entered host mode), bit 1 opens the protocol analyzer. Then each chunk starts with a
// byte h: below 0xE0, the next (h % 64) + 1 bytes come from the line and the loop runs
// until the queue is empty; 0xE0-0xEF, the next byte is typed (0 types 'a'); 0xF0-0xFF,
// the next byte chooses an extended key of the table below. Keys that end the program,
// run commands, reopen the port or write files (logging, the QSO log, the scrollback
// viewer's save: the viewer has a target of its own) are left out, and the target works
// in a directory of its own all the same (give the fuzzer absolute paths).
#include "fuzz_support.h"

#include "display/analyzer.h"
#include "host/receive.h"

namespace {

// Extended keys a remote-driven session may meet: windows, overlays, dialogs, pop-ups.
constexpr int SAFE_KEYS[] = {
    0x3B,                         // F1 help
    0x17, 0x32, 0x12, 0x2E, 0x15, // ALT-I, ALT-M, ALT-E, ALT-C, ALT-Y
    0x1E, 0x20, 0x31, 0x11,       // ALT-A, ALT-D, ALT-N, ALT-W
    0x1F, 0x14, 0x2C,             // ALT-S, ALT-T, ALT-Z
    0x78, 0x79, 0x7A,             // ALT-1, ALT-2, ALT-3
    0x81, 0x82, 0x83,             // ALT-0, ALT-minus, ALT-equals
    0x47, 0x49, 0x51,             // HOME, PgUp, PgDn
    0x50, 0x4B, 0x4D,             // arrows (UP opens the scrollback viewer)
    0x4F, 0x52, 0x53, 0x0F,       // END, INS, DEL, back-tab
    0x01,                         // a key without a command: the refusal beep
};
constexpr size_t SAFE_KEY_COUNT = sizeof SAFE_KEYS / sizeof SAFE_KEYS[0];

// Turns until the receive queue is empty and every key is read. Each turn takes an
// entry or a key, so a loop that no longer shrinks them has hung.
void run_loop() {
    int idle = 0;
    while ((Port.rx.count.load() > 0 || kbd_hit()) && idle < 1000) {
        const unsigned before = Port.rx.count.load();
        const bool key_before = kbd_hit();
        iowatch_turn();
        if (Port.rx.count.load() == before && kbd_hit() == key_before)
            ++idle;
        else
            idle = 0;
    }
    FUZZ_CHECK(idle < 1000);
}

// What every turn must leave true of the window table.
void check_windows() {
    FUZZ_CHECK(g_wt.highest <= MAX_WINDOW);
    FUZZ_CHECK(g_wt.current <= g_wt.highest);
    FUZZ_CHECK(g_wt.w[g_wt.current].has(wflag::IN_USE));
    FUZZ_CHECK(g_wt.screen[g_wt.current] != nullptr);
    for (int n = 0; n <= g_wt.highest; ++n) {
        if (!g_wt.w[n].has(wflag::IN_USE)) continue;
        FUZZ_CHECK(g_wt.screen[n] != nullptr);
        FUZZ_CHECK(std::char_traits<char>::length(g_wt.w[n].callsign) < sizeof g_wt.w[n].callsign);
    }
    FUZZ_CHECK(g_rx.text_len <= FRAME_TEXT_MAX);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (chdir(fuzz::work_dir().c_str()) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Reader in{data, size};
    fuzz::program_start();
    const uint8_t start = in.byte();
    if (!(start & 1)) beginhostmode();
    if (start & 2) open_analyzer();

    while (!in.empty()) {
        const uint8_t h = in.byte();
        if (h < 0xE0) {
            size_t n = (h % 64) + 1;
            while (n-- > 0 && !in.empty()) {
                if (fuzz::rx_room() == 0) run_loop();
                fuzz::rx_push(in.byte());
            }
            run_loop();
            check_windows();
        } else if (h < 0xF0) {
            const uint8_t key = in.byte();
            kbd_push(key == 0 ? 'a' : key);
        } else {
            kbd_push_ext(SAFE_KEYS[in.byte() % SAFE_KEY_COUNT]);
        }
    }
    run_loop();
    check_windows();
    fuzz::program_end();
    return 0;
}
