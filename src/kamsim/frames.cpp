// Host frames in both directions and the byte log's hex lines.
#include "kamsim/kamsim.h"

#include <cstdio>

namespace kamsim {

// The count covers unescaped bytes, including kind, port and stream, so at most 4093 bytes of
// payload get through decode_byte.
constexpr size_t MAX_FRAME_BODY = 4096;

// Append one payload byte with its escape.
static void put_escaped(std::string& s, uint8_t b) {
    // Once escaped, FEND appears on the wire as a frame boundary and nowhere else: a payload of C0
    // 41 DB goes out as DB DC 41 DB DD.
    if (b == FEND) {
        s += char(FESC);
        s += char(TFEND);
    } else if (b == FESC) {
        s += char(FESC);
        s += char(TFESC);
    } else {
        s += char(b);
    }
}

std::string encode_frame(uint8_t kind, char port, char stream, std::string_view payload) {
    std::string s;
    // Eight spare bytes cover both FENDs and three header bytes that each need an escape. Escapes
    // in the payload can still make the string grow.
    s.reserve(payload.size() + 8);
    s += char(FEND);
    put_escaped(s, kind);
    put_escaped(s, uint8_t(port));
    put_escaped(s, uint8_t(stream));
    for (char c : payload) put_escaped(s, uint8_t(c));
    s += char(FEND);
    return s;
}

std::string encode_special(uint8_t code) {
    return std::string{char(FEND), char(code), char(FEND)};
}

bool decode_byte(FrameDecoder& d, uint8_t b, HostFrame& out) {
    if (b == FEND) {
        if (!d.in_frame || d.body.empty()) { // opening FEND, or FENDs in a row
            d.in_frame = true;
            d.escape = false;
            d.body.clear();
            return false;
        }
        std::string body;
        body.swap(d.body);
        d.escape = false; // the closing FEND also opens the next frame
        // The body's length tells the frame types apart: one byte is a special frame, three or
        // more are kind, port, stream and payload.
        if (body.size() == 1) {
            out = HostFrame{};
            out.special = true;
            out.code = uint8_t(body[0]);
            return true;
        }
        if (body.size() == 2) {
            ++d.malformed;
            return false;
        }
        out = HostFrame{};
        out.kind = uint8_t(body[0]);
        out.port = body[1];
        out.stream = body[2];
        // A body of exactly three bytes is valid here, because substr at the very end gives an
        // empty payload.
        out.payload = body.substr(3);
        return true;
    }
    if (!d.in_frame) return false; // bytes between frames
    // The check comes before the escape handling, so a full body never grows. The frame is still
    // delivered, cut at the limit, when its closing FEND arrives.
    if (d.body.size() >= MAX_FRAME_BODY) { // a frame without end: keep its start only
        ++d.malformed;
        d.escape = false;
        return false;
    }
    if (d.escape) {
        d.escape = false;
        if (b == TFEND) b = FEND;
        else if (b == TFESC) b = FESC; // any other byte stands for itself
        d.body += char(b);
        return false;
    }
    if (b == FESC) {
        d.escape = true;
        return false;
    }
    d.body += char(b);
    return false;
}

std::vector<HostFrame> decode_all(std::string_view bytes) {
    FrameDecoder d;
    std::vector<HostFrame> frames;
    HostFrame f;
    // One HostFrame can serve for the whole loop, since decode_byte resets it before filling in a
    // completed frame.
    for (char c : bytes)
        if (decode_byte(d, uint8_t(c), f)) frames.push_back(f);
    return frames;
}

std::string hexdump_line(int64_t ms, const char* direction, const uint8_t* bytes, int n) {
    if (n > 16) n = 16;
    char head[40];
    // Seconds are padded to six columns and milliseconds to three digits, so 12345 ms reads "
    // 12.345".
    std::snprintf(head, sizeof head, "%6lld.%03lld %s ", (long long)(ms / 1000),
                  (long long)(ms % 1000), direction);
    std::string s = head;
    // The loop runs over all sixteen columns and fills unused ones with blanks, so the text column
    // lines up under a short chunk too.
    for (int i = 0; i < 16; ++i) {
        char hx[4];
        if (i < n) std::snprintf(hx, sizeof hx, " %02X", bytes[i]);
        else std::snprintf(hx, sizeof hx, "   ");
        s += hx;
    }
    s += "  ";
    for (int i = 0; i < n; ++i) s += (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? char(bytes[i]) : '.';
    return s;
}

namespace {
std::string line_change(int64_t ms, const char* line_name, bool high) {
    char line[48];
    std::snprintf(line, sizeof line, "%6lld.%03lld %s %s", (long long)(ms / 1000),
                  (long long)(ms % 1000), line_name, high ? "high" : "low");
    return line;
}
} // namespace

std::string rts_log_line(int64_t ms, bool high) { return line_change(ms, "RTS", high); }

std::string cts_log_line(int64_t ms, bool high) { return line_change(ms, "CTS", high); }

std::string speed_log_line(int64_t ms, long bps, int data_bits, char parity, int stop_bits) {
    char line[64];
    std::snprintf(line, sizeof line, "%6lld.%03lld SPEED %ld %d%c%d", (long long)(ms / 1000),
                  (long long)(ms % 1000), bps, data_bits, parity, stop_bits);
    return line;
}

} // namespace kamsim

