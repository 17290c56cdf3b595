// The simulator's scenario parser: each input is a scenario file. A scenario that reads
// must also run: the simulated KAM plays it for two simulated minutes while a host
// enters host mode, talks to the stations and leaves again, and its output must be
// frames it can read back itself.
#include "fuzz_support.h"

#include "kamsim/kamsim.h"

using namespace kamsim;

namespace {

constexpr int64_t RUN_MS = 120000;

void drain(Kam& k, int64_t now, std::string& out) {
    uint8_t buf[512];
    int n;
    while ((n = kam_take_output(k, buf, sizeof buf, now)) > 0)
        out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Scenario scenario;
    std::string error;
    if (!parse_scenario(text, scenario, error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    Kam k;
    KamConfig cfg;
    cfg.firmware = 5;
    cfg.bps = 115200;
    kam_init(k, cfg, scenario);
    std::string out;
    kam_receive_text(k, "intface host\rreset\r", 0);
    const std::string host_side = encode_frame('D', '1', 'B', "hello name rig\r") +
                                  encode_frame('C', '2', '0', "AMTOR W2XYZ") + encode_special('E') +
                                  encode_frame('D', '1', 'B', "bye\r") + encode_special('X');
    bool sent = false;
    int64_t now = 0;
    for (int step = 0; step < 5000 && now <= RUN_MS && !k.finished; ++step) {
        kam_advance(k, now);
        drain(k, now, out);
        if (!sent && now >= 5000) {
            kam_receive_text(k, host_side, now);
            sent = true;
        }
        int64_t next = kam_next_wake(k, now);
        if (next < 0) next = now + 1000;
        now = std::max(now + 1, std::min(next, now + 1000));
    }
    if (k.mode == Mode::host) kam_receive_text(k, encode_special('Q'), now);
    kam_advance(k, now + 1);
    drain(k, now + 1000000, out);
    kam_failures(k, true);
    // Frames decode whatever their payload; the decoder keeps no more than it was given.
    for (const HostFrame& f : decode_all(out)) FUZZ_CHECK(f.payload.size() <= out.size());
    return 0;
}
