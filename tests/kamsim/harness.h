// A host for the simulated KAM in tests: a clock of its own, bytes in, output gathered
// as the line would deliver it, and frames decoded from it.
#pragma once
#include "kamsim/kamsim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct KamHarness {
    kamsim::Kam k;
    int64_t t = 0;

    void start(kamsim::KamConfig cfg = {}, kamsim::Scenario sc = {}) {
        cfg.banner = cfg.banner && !cfg.start_in_host;
        kamsim::kam_init(k, cfg, std::move(sc));
        t = 0;
    }
    void start_scenario(std::string_view text, kamsim::KamConfig cfg = {}) {
        kamsim::Scenario sc;
        std::string error;
        ASSERT_TRUE(kamsim::parse_scenario(text, sc, error)) << error;
        start(cfg, std::move(sc));
    }
    // Bytes from the host now.
    void send(std::string_view bytes) { kamsim::kam_receive_text(k, bytes, t); }
    // Let ms pass, taking the output as it falls due.
    std::string run(int64_t ms) {
        std::string out;
        uint8_t buf[512];
        int64_t end = t + ms;
        while (t < end) {
            t = std::min(end, t + 5);
            int n;
            while ((n = kamsim::kam_take_output(k, buf, int(sizeof buf), t)) > 0)
                out.append(reinterpret_cast<char*>(buf), size_t(n));
        }
        return out;
    }
    // Enter host mode the way Quorrel does, and drop what the KAM echoed.
    void enter_host() {
        send("intface host\r");
        send("reset\r");
        run(300);
    }
};

inline std::string frame(char kind, char port, char stream, std::string_view payload) {
    return kamsim::encode_frame(uint8_t(kind), port, stream, payload);
}

// The frames in a stretch of output that have a kind (special frames left out).
inline std::vector<kamsim::HostFrame> frames_of(const std::string& out) {
    std::vector<kamsim::HostFrame> r;
    for (kamsim::HostFrame& f : kamsim::decode_all(out))
        if (!f.special) r.push_back(f);
    return r;
}

// The payload of every frame of one kind, port and stream, joined.
inline std::string payloads(const std::string& out, char kind, char port, char stream) {
    std::string s;
    for (const kamsim::HostFrame& f : frames_of(out))
        if (f.kind == uint8_t(kind) && f.port == port && f.stream == stream) s += f.payload;
    return s;
}
