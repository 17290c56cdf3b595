// The simulated KAM on a rough line: what a real line and a real KAM bring now and then
// besides the frames of the model, from a seeded sequence so that a run repeats.
#include <string>

#include "kamsim/internal.h"

namespace kamsim {

namespace {

// One step of the line's random sequence (splitmix64).
uint64_t next_random(Kam& k) {
    uint64_t z = (k.rough += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A number below n.
int roll(Kam& k, int n) { return int(next_random(k) % uint64_t(n)); }

// One frame in three has a disturbance before it.
constexpr int DISTURB_ONE_IN = 3;
constexpr int DIGIPEATERS = 8;
constexpr const char* BUSY_CALL = "W9BSY";

bool nothing_linked(const Kam& k) {
    if (k.hf != HfMode::packet) return false;
    for (const auto& port : k.streams)
        for (const KamStream& s : port)
            if (s.connected || s.connecting || s.disconnecting) return false;
    return true;
}

// Line ends as CR LF.
std::string crlf(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) out += '\n';
    }
    return out;
}

// The texts of a frame as a real line brings them.
std::string rough_text(uint8_t kind, std::string_view payload) {
    std::string text(payload);
    if (kind == 'S') {
        const std::string connected = "*** CONNECTED TO ";
        if (text.find(connected) != std::string::npos && text.find(" VIA ") == std::string::npos) {
            size_t end = text.find('\r', text.find(connected));
            std::string via = " VIA ";
            for (int i = 1; i <= DIGIPEATERS; ++i)
                via += (i > 1 ? "," : "") + std::string("DIGI") + char('0' + i);
            text.insert(end == std::string::npos ? text.size() : end, via);
        }
        const std::string linked = "<LINKED to ";
        if (size_t at = text.find(linked); at != std::string::npos) text.replace(at, linked.size(), "<LINKED TO ");
        if (text.empty() || text.back() != '\r') text += '\r';
    }
    if (kind == 'S' || kind == 'D') text = crlf(text);
    return text;
}

// A free VHF stream other than the frame's own, or 0 when the roll finds none.
char free_stream(Kam& k, char port, char stream) {
    const char s = char('A' + roll(k, 26));
    if (port == VHF && s == stream) return 0;
    const KamStream* st = kam_stream(k, VHF, s);
    return st && !st->connected && !st->connecting && !st->disconnecting ? s : 0;
}

// A connected VHF stream, or 0 when there is none.
char linked_stream(const Kam& k) {
    for (int i = 1; i < STREAMS; ++i)
        if (k.streams[0][i].connected) return char('A' + i - 1);
    return 0;
}

// "FRMR sent: " and the frame's bytes in hex, as the KAM reports a frame it rejected.
std::string frmr_text(Kam& k) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string text = "FRMR sent: ";
    for (int i = 0; i < 30; ++i) {
        const int b = roll(k, 256);
        text += HEX[b >> 4];
        text += HEX[b & 15];
        text += ' ';
    }
    return text + "\r\n";
}

} // namespace

void rough_emit(Kam& k, uint8_t kind, char port, char stream, std::string_view payload) {
    const std::string frame = encode_frame(kind, port, stream, rough_text(kind, payload));
    if (roll(k, DISTURB_ONE_IN) != 0) {
        emit_bytes(k, frame);
        return;
    }
    const std::string fend(1, char(FEND));
    switch (roll(k, 6)) {
    case 0: emit_bytes(k, fend + char(kind)); break;               // cut after the kind
    case 1: emit_bytes(k, fend + char(kind) + port); break;        // cut after the port
    case 2: emit_bytes(k, std::string(size_t(3 + roll(k, 20)), char(FEND))); break;
    case 3:
        if (char free = free_stream(k, port, stream))
            emit_bytes(k, encode_frame('S', VHF, free,
                                       std::string("***") + BUSY_CALL + " busy\r\n*** DISCONNECTED\r\n"));
        break;
    case 4:
        if (char linked = linked_stream(k))
            emit_bytes(k, encode_frame('S', VHF, linked, frmr_text(k)));
        break;
    case 5:
        // The KAM restarts while it sends: half a frame, then its reset frame; the
        // frame comes again whole afterwards, so that the story goes on.
        if (nothing_linked(k)) {
            emit_bytes(k, frame.substr(0, frame.size() / 2));
            restart(k);
        }
        break;
    default: break;
    }
    emit_bytes(k, frame);
}

} // namespace kamsim
