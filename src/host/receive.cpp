#include "host/receive.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "display/overlay.h"
#include "display/sink.h"
#include "display/windows.h"
#include "core/ascii.h"
#include "core/link.h"
#include "host/link.h"
#include "host/status.h"
#include "platform/dos/clock.h"
#include "platform/kit/kit.h"

ReceiveState g_rx;

namespace {


// How long the KAM has to answer the switch into host mode with its reset frame.
constexpr uint64_t HOST_ANSWER_MS = 5000;
// Ended lines of a status frame kept for its end; beyond them they are read at once.
constexpr uint16_t STATUS_LINES_HELD = 16;

// What the kind byte of a frame starts: its receive state and the window its payload
// goes to before the port and stream are known. Kinds not listed are data.
struct KindRoute {
    uint8_t kind;
    uint8_t state;
    uint8_t target;
};
constexpr KindRoute KIND_ROUTES[] = {
    {'C', rxstate::COMMAND, CMDWIN}, {'R', rxstate::COMMAND, CMDWIN},
    {'T', rxstate::COMMAND, CMDWIN}, {'S', rxstate::STATUS, CMDWIN},
    {'M', rxstate::MONITOR, MONWIN}, {'I', rxstate::INFORMATION, CMDWIN},
};

bool valid_port(uint8_t p) { return p == '1' || p == '2'; }
bool valid_stream(uint8_t s) { return (s >= 'A' && s <= 'Z') || s == '0'; }

int stream_window(uint8_t port, uint8_t stream) {
    int n = find_stream_window(port, stream);
    return n != 0 ? n : open_stream_window(port, stream, WindowAsker::remote);
}

void start_frame(ReceiveState& r) {
    r.in_header = 1;
    if (r.header_count == 0) r.header_count = 1;
    r.frame_port = 0;
    r.frame_stream = 0;
    r.text[0] = '\0';
    r.text_len = 0;
    r.target = CMDWIN;
    r.line_open = 1;
    r.bell = 0;
    r.text_count = 0;
    r.frame_kind = 0;
    r.stray = 0;
    r.line.clear();
    r.lines.clear();
    r.lines_kept = 0;
}

// The frame being received, as the sink takes its text.
SinkFrame sink_frame(const ReceiveState& r) {
    const SinkKind kind = r.state == rxstate::STATUS ? SinkKind::status
                          : r.state == rxstate::ECHO ? SinkKind::echo
                                                     : SinkKind::plain;
    return SinkFrame{kind, r.target};
}

// A frame addressed where the KAM never sends: shown in the command window from its
// header on, as it came, and nothing else is made of it.
void stray_frame(ReceiveState& r, uint8_t stream) {
    r.stray = 1;
    r.target = CMDWIN;
    sink_raw(r.frame_kind);
    sink_raw(r.frame_port);
    sink_raw(stream);
}

void kind_byte(ReceiveState& r, uint8_t b) {
    r.frame_kind = b;
    r.state = rxstate::DATA;
    for (const KindRoute& k : KIND_ROUTES) {
        if (k.kind == b) {
            r.state = k.state;
            r.target = k.target;
            break;
        }
    }
    if (b == 'E' && xmitecho_exists()) r.state = rxstate::ECHO;
}

// The stream byte ends the header: choose the window the payload goes to.
void stream_byte(ReceiveState& r, uint8_t b) {
    r.frame_stream = r.state == rxstate::INFORMATION ? '0' : b;
    r.in_header = 0;
    if (r.state == rxstate::STATUS && r.frame_port == '0' && r.frame_stream == '0') {
        r.target = CMDWIN;
    } else if (r.state == rxstate::DATA || r.state == rxstate::STATUS) {
        if (valid_port(r.frame_port) && valid_stream(r.frame_stream))
            r.target = static_cast<uint8_t>(stream_window(r.frame_port, r.frame_stream));
        else
            stray_frame(r, b);
    } else if (r.state == rxstate::INFORMATION && !valid_port(r.frame_port)) {
        stray_frame(r, b);
    } else if (r.state == rxstate::INFORMATION) {
        r.target = static_cast<uint8_t>(stream_window(r.frame_port, '0'));
        sink_program_line(r.target, std::string("Now Information ") +
                                        (b == '0' ? "Receiving Station (IRS)" : "Sending Station (ISS)"));
    }
}

void header_byte(ReceiveState& r, uint8_t b) {
    switch (r.header_count) {
    case 1:
        kind_byte(r, b);
        r.header_count = 2;
        break;
    case 2:
        r.frame_port = b;
        r.header_count = 3;
        break;
    case 3:
        stream_byte(r, b);
        r.sink = sink_frame(r);
        r.header_count = 1;
        break;
    default:
        break;
    }
}

void end_frame(ReceiveState& r) {
    const bool empty = r.text_count == 0;
    r.header_count = 0;
    r.in_header = 0;
    r.text_count = 0;
    const int target = r.target;
    const bool status = r.state == rxstate::STATUS;

    if (r.state == rxstate::COMMAND && parse_cw_speed(r.text) == 1) sink_reply_taken();
    sink_frame_end(r.sink, r.line_open);
    // Link state comes from status frames only: the same texts in any other frame are
    // what a station or the KAM's command interpreter sent, and are only shown.
    if (status && !r.stray) {
        if (r.frame_port == '0' && r.frame_stream == '0' && empty) {
            kam_was_reset(); // the empty status frame of a KAM that restarted
        } else {
            if (!r.line.empty()) r.lines += r.line + '\r';
            parse_status_lines(target, r.lines, r.bell);
        }
    }
    r.line.clear();
    r.lines.clear();
    r.lines_kept = 0;
    r.frame_came = 1;
    r.state = rxstate::IDLE;
}

// A status frame's line has ended: kept for the frame's end, or read now when many
// wait (a frame of any length has every line read, in order).
void end_status_line(ReceiveState& r) {
    r.lines += r.line + '\r';
    r.line.clear();
    if (++r.lines_kept < STATUS_LINES_HELD) return;
    if (!r.stray) parse_status_lines(r.target, r.lines, r.bell);
    r.lines.clear();
    r.lines_kept = 0;
}

// The payload byte that the byte after FESC stands for.
uint8_t unescaped(uint8_t b) {
    if (b == TFESC) return FESC;
    if (b == TFEND) return FEND;
    return b;
}

void payload_byte(ReceiveState& r, uint8_t b) {
    const bool status = r.state == rxstate::STATUS;

    if (b == CR) {
        if (status) end_status_line(r);
        r.line_open = 0;
    } else if (b == BEL) {
        if (status) r.bell = 1;
    } else {
        if (status && r.line.size() < FRAME_TEXT_MAX) r.line.push_back(static_cast<char>(b));
        if (r.text_count < FRAME_TEXT_MAX) {
            r.text[r.text_len++] = static_cast<char>(b);
            r.text[r.text_len] = '\0';
        }
        r.line_open = 1;
    }
    sink_byte(r.sink, b);
    if (r.text_count < FRAME_TEXT_MAX) ++r.text_count;
}

// Payload bytes that are shown as they are: all but the framing bytes, CR, BEL, LF and
// NUL, which each have a rule of their own.
struct PlainBytes {
    bool plain[256];
    constexpr PlainBytes() : plain() {
        for (int b = 0; b < 256; ++b)
            plain[b] = b != FEND && b != FESC && b != CR && b != BEL && b != LF && b != 0;
    }
};
constexpr PlainBytes PLAIN_BYTES;
bool plain_payload(uint8_t b) { return PLAIN_BYTES.plain[b]; }

// In a frame's payload whose text goes straight to its window (not a status text,
// which goes to the command window too, nor the transmit echo).
bool in_plain_payload(const ReceiveState& r) {
    return r.state != rxstate::IDLE && r.state != rxstate::STATUS && r.state != rxstate::ECHO &&
           !r.in_header && !r.escape_pending;
}

// A run of plain payload bytes, as payload_byte takes each of them.
void payload_text(ReceiveState& r, const uint8_t* text, size_t n) {
    if (r.text_count < FRAME_TEXT_MAX) {
        size_t keep = std::min<size_t>(n, FRAME_TEXT_MAX - r.text_count);
        std::memcpy(r.text + r.text_len, text, keep);
        r.text_len = static_cast<uint8_t>(r.text_len + keep);
        r.text[r.text_len] = '\0';
        r.text_count = static_cast<uint16_t>(r.text_count + keep);
    }
    sink_text(r.sink, text, n);
    r.line_open = 1;
}

} // namespace

void host_receive_block(const uint8_t* bytes, size_t n) {
    ReceiveState& r = g_rx;
    size_t i = 0;
    while (i < n) {
        if (in_plain_payload(r) && plain_payload(bytes[i])) {
            size_t end = i + 1;
            while (end < n && plain_payload(bytes[end])) ++end;
            payload_text(r, bytes + i, end - i);
            i = end;
            continue;
        }
        host_receive(bytes[i++]);
    }
}

void host_receive_reset() {
    ReceiveState& r = g_rx;
    const bool cut_line = r.state != rxstate::IDLE && r.in_header == 0 && r.line_open && r.text_count > 0;
    if (cut_line) sink_line_cut(r.sink);
    const uint64_t due = r.answer_due_ms;
    const uint8_t came = r.frame_came;
    r = ReceiveState{};
    r.answer_due_ms = due;
    r.frame_came = came;
}

void await_host_answer() {
    g_rx.frame_came = 0;
    g_rx.answer_due_ms = monotonic_ms() + HOST_ANSWER_MS;
}

void stop_awaiting_host_answer() { g_rx.answer_due_ms = 0; }

void check_host_answer() {
    ReceiveState& r = g_rx;
    if (r.answer_due_ms == 0) return;
    if (r.frame_came || !g_link.host_mode) {
        r.answer_due_ms = 0;
        return;
    }
    if (monotonic_ms() < r.answer_due_ms) return;
    r.answer_due_ms = 0;
    kam_did_not_answer();
}

void host_receive(uint8_t b) {
    ReceiveState& r = g_rx;
    // The byte after FESC is payload, and it may come in a later read: the parser waits
    // for it in its state, not in a loop of its own. A FEND is never payload: it ends the
    // frame, and the FESC before it, a framing error, is dropped.
    if (r.escape_pending) {
        r.escape_pending = 0;
        if (b != FEND) {
            payload_byte(r, unescaped(b));
            return;
        }
    }
    // Between frames: what comes is not the KAM's host protocol (its answer in another
    // mode, a wrong speed), and the user sees it.
    if (r.state == rxstate::IDLE && r.in_header == 0 && b != FEND) {
        sink_raw(b);
        return;
    }
    if (b == FEND && r.state == rxstate::IDLE) {
        start_frame(r);
    } else if (r.in_header && b == FEND) {
        // A FEND is always a frame boundary: a frame cut in its header is dropped, and
        // this FEND opens the next one.
        r.header_count = 0;
        r.state = rxstate::IDLE;
        start_frame(r);
    } else if (r.in_header) {
        header_byte(r, b);
    } else if (b == FEND) {
        end_frame(r);
    } else if (b == FESC) {
        r.escape_pending = 1;
    } else {
        payload_byte(r, b);
    }
}
