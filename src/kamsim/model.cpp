// The simulated KAM's model: modes, the output line, timed work, the simulated remote
// stations, AMTOR on the HF port, and the scenario's expectations.
#include "kamsim/internal.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/text.h"

namespace kamsim {

namespace {

constexpr int64_t CONNECT_MS = 1500;      // an outgoing connect takes this long
constexpr int64_t CONNECT_FAIL_MS = 6000; // retries to an absent station
constexpr int64_t DISCONNECT_MS = 500;
constexpr int64_t REPLY_MS = 1000;        // a remote station answers after this
constexpr int64_t AMTOR_LINK_MS = 2000;
constexpr int64_t AMTOR_FAIL_MS = 10000;
constexpr int64_t AMTOR_BLOCK_MS = 450;   // three characters per AMTOR block
constexpr int AMTOR_BLOCK_CHARS = 3;
constexpr int BURST_BYTES = 16;           // bytes a reader may find waiting at once
constexpr int WAKE_BATCH = 8;             // wake the reader for this many due bytes
constexpr size_t HEARD_KEEP = 256;
constexpr size_t MAX_LINE = 256;
constexpr size_t SEEN_KEEP = 4096;
constexpr size_t AMTOR_TX_MAX = 16384; // the HF transmit buffer
constexpr int64_t AUTOBAUD_REPEAT_MS = 3000;
constexpr const char* FACTORY_CALL = "NOCALL"; // MYCALL of a KAM that was never given one

bool later(const TimedAction& a, const TimedAction& b) {
    return a.at_ms != b.at_ms ? a.at_ms > b.at_ms : a.seq > b.seq;
}

std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = char(std::tolower(uint8_t(c)));
    return r;
}

std::string trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r' || s[a] == '\n')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n'))
        --b;
    return std::string(s.substr(a, b - a));
}

// ---- normal-mode text output --------------------------------------------------

// Raw text on the line, keeping track of whether the cursor is at a line start.
void put_raw(Kam& k, std::string_view s) {
    if (s.empty()) return;
    emit_bytes(k, s);
    k.at_line_start = s.back() == '\n';
    k.at_prompt = false;
}

// One line of its own: a new line first when needed, CR inside turned into CR LF.
void put_line(Kam& k, std::string_view text) {
    if (!k.at_line_start) put_raw(k, "\r\n");
    std::string s;
    for (char c : text) {
        if (c == '\r') s += "\r\n";
        else if (c != '\n') s += c;
    }
    s += "\r\n";
    put_raw(k, s);
}

// "|B" or "~A" ahead of text from a stream that is not the current one.
std::string stream_prefix(const Kam& k, char port, char stream) {
    if (port == k.cur_port && stream == k.cur_stream) return "";
    return std::string(1, port == VHF ? '|' : '~') + stream;
}

// A status text; in normal mode the command prompt follows it unless in converse.
void emit_status(Kam& k, char port, char stream, const std::string& text) {
    emit(k, 'S', port, stream, text);
    if (k.mode == Mode::normal && !k.converse) show_prompt(k);
}

// ---- expectations ------------------------------------------------------------

bool item_matches(Expectation& e, const HostItem& h) {
    if (e.kind != h.kind) return false;
    switch (e.kind) {
    case ExpectKind::line: return equal_nocase(trim(h.text), trim(e.text));
    case ExpectKind::command:
        return h.port == e.port && h.stream == e.stream && equal_nocase(trim(h.text), trim(e.text));
    case ExpectKind::data:
        if (h.port != e.port || h.stream != e.stream) return false;
        e.seen += h.text;
        if (e.seen.size() > SEEN_KEEP) e.seen.erase(0, e.seen.size() - SEEN_KEEP);
        return contains_nocase(e.seen, e.text);
    case ExpectKind::special: return h.code == e.code;
    case ExpectKind::hostmode: return true;
    }
    return false;
}

// Something the host sent: kept for tests and checked against active expectations.
void note_host(Kam& k, HostItem h) {
    h.ms = k.now_ms;
    for (Expectation& e : k.scenario.expectations)
        if (e.state == ExpectState::active && item_matches(e, h)) e.state = ExpectState::met;
    k.heard.push_back(std::move(h));
    if (k.heard.size() > HEARD_KEEP) k.heard.erase(k.heard.begin());
}

// ---- remote stations -------------------------------------------------------------

bool is_bye(const std::string& line) {
    static const char* const words[] = {"bye", "b", "73", "sk"};
    std::string l = lower(trim(line));
    for (const char* w : words)
        if (l == w) return true;
    return l.rfind("bye ", 0) == 0;
}

// What a simulated station answers to a line: a canned reply or an echo.
std::string station_answer(const Kam& k, const std::string& call, const std::string& line) {
    for (const ReplyRule& r : k.scenario.replies)
        if ((r.call == "*" || upper(r.call) == upper(call)) && contains_nocase(line, r.word))
            return r.text;
    return call + " copies: " + line;
}

// A line from us reached the station on (port, stream).
void station_hears(Kam& k, char port, char stream, const std::string& raw) {
    KamStream* s = kam_stream(k, port, stream);
    std::string line = trim(raw);
    if (!s || !s->connected || line.empty()) return;
    Action a;
    a.port = port;
    a.stream = stream;
    a.number = s->link;
    a.verb = Verb::remote_reply;
    if (is_bye(line)) {
        a.text = "73 de " + s->call + ", bye!";
        schedule(k, k.now_ms + REPLY_MS, a);
        a.verb = Verb::remote_bye;
        a.text.clear();
        schedule(k, k.now_ms + 2 * REPLY_MS, a);
        return;
    }
    a.text = station_answer(k, s->call, line);
    schedule(k, k.now_ms + REPLY_MS, a);
}

// Data bytes from us on a connected stream, gathered into lines.
void stream_data(Kam& k, char port, char stream, std::string_view bytes) {
    KamStream* s = kam_stream(k, port, stream);
    if (!s) return;
    for (char c : bytes) {
        if (c == '\r') {
            std::string line;
            line.swap(s->rx_line);
            station_hears(k, port, stream, line);
        } else if (c != '\n' && s->rx_line.size() < MAX_LINE) {
            s->rx_line += c;
        }
    }
}

// The link of a stream ends with "*** DISCONNECTED", after the reason when one is given
// (a line of the same status frame, as the KAM sends it).
void link_down(Kam& k, char port, char stream, const std::string& reason = "") {
    KamStream* s = kam_stream(k, port, stream);
    if (!s) return;
    s->connected = s->connecting = s->disconnecting = false;
    s->call.clear();
    s->rx_line.clear();
    ++s->link;
    if (k.mode == Mode::normal && port == k.cur_port && stream == k.cur_stream) k.converse = false;
    emit_status(k, port, stream, reason + "*** DISCONNECTED");
}

// The link of a stream is up with "*** CONNECTED TO CALL", with BEL when the other
// station called us.
void link_up(Kam& k, char port, char stream, const std::string& call, bool incoming) {
    KamStream* s = kam_stream(k, port, stream);
    s->connected = true;
    s->connecting = s->disconnecting = false;
    s->call = call;
    s->rx_line.clear();
    if (k.mode == Mode::normal && port == k.cur_port && stream == k.cur_stream) k.converse = true;
    std::string text = incoming ? std::string(1, char(BEL)) : std::string();
    text += "*** CONNECTED TO " + call;
    emit_status(k, port, stream, text);
}

// ---- AMTOR -----------------------------------------------------------------------

bool amtor_sending(const Kam& k) {
    return (k.hf == HfMode::amtor_linked && k.iss) || k.hf == HfMode::fec;
}

void amtor_kick(Kam& k, int64_t delay_ms) {
    if (k.amtor_tx_running || k.amtor_tx.empty() || !amtor_sending(k)) return;
    k.amtor_tx_running = true;
    Action a;
    a.verb = Verb::amtor_tx;
    a.number = k.amtor_link;
    schedule(k, k.now_ms + delay_ms, a);
}

void amtor_turn_at(Kam& k, int64_t at_ms, int we_send) {
    Action a;
    a.verb = Verb::amtor_turn;
    a.number = we_send;
    a.text2 = std::to_string(k.amtor_link);
    schedule(k, at_ms, a);
}

// The linked station has our text and answers each line, then hands over.
void amtor_partner_answers(Kam& k) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : k.amtor_sent) {
        if (c == '\r' || c == '\n') {
            if (!trim(cur).empty()) lines.push_back(trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!trim(cur).empty()) lines.push_back(trim(cur));
    k.amtor_sent.clear();
    bool bye = false;
    std::vector<std::string> answers;
    for (const std::string& l : lines) {
        std::string t = l;
        if (t.size() >= 2 && t.compare(t.size() - 2, 2, "+?") == 0) t = trim(t.substr(0, t.size() - 2));
        if (t.empty()) continue;
        if (is_bye(t)) bye = true;
        else if (answers.size() < 3) answers.push_back(station_answer(k, k.amtor_call, t));
    }
    if (bye) answers.push_back("73 de " + k.amtor_call + " SK");
    if (answers.empty()) answers.push_back(k.amtor_call + " QRV");
    int64_t t = k.now_ms;
    for (size_t i = 0; i < answers.size(); ++i) {
        t += REPLY_MS;
        Action a;
        a.verb = Verb::amtor_say;
        a.number = k.amtor_link;
        a.text = answers[i];
        if (i + 1 == answers.size() && !bye) a.text += " +?";
        schedule(k, t, a);
    }
    if (bye) {
        Action a;
        a.verb = Verb::amtor_end;
        a.number = k.amtor_link;
        schedule(k, t + REPLY_MS, a);
    } else {
        amtor_turn_at(k, t + AMTOR_BLOCK_MS, 1);
    }
}

// Text from us for the AMTOR or FEC transmitter.
void amtor_data(Kam& k, std::string_view bytes) {
    if (k.hf != HfMode::amtor_linked && k.hf != HfMode::fec) return;
    // The input buffer holds text back while this one is full (see radio_wait), so
    // nothing is cut here.
    k.amtor_tx.append(bytes.data(), bytes.size());

    amtor_kick(k, AMTOR_BLOCK_MS);
}

// ---- handlers of timed actions ------------------------------------------------------

using Handler = void (*)(Kam&, const Action&);

// A station's connect request that the KAM does not take (the stream is busy): only
// the port byte of the 'R' frame means anything.
void connect_request(Kam& k, char port, const std::string& call) {
    emit(k, 'R', port, UNPROTO, "*** CONNECT REQUEST: " + call + "\r");
}

void on_call(Kam& k, const Action& a) {
    KamStream* s = kam_stream(k, a.port, a.stream);
    if (!s) return;
    if (s->connected || s->connecting) {
        connect_request(k, a.port, a.text);
        return;
    }
    ++s->link;
    link_up(k, a.port, a.stream, a.text, true);
}

void on_say(Kam& k, const Action& a) {
    KamStream* s = kam_stream(k, a.port, a.stream);
    if (!s || !s->connected) return;
    emit(k, 'D', a.port, a.stream, a.text + "\r");
}

void on_hangup(Kam& k, const Action& a) {
    KamStream* s = kam_stream(k, a.port, a.stream);
    if (!s || !(s->connected || s->connecting)) return;
    link_down(k, a.port, a.stream);
}

// TRACE output of a heard frame: its bytes in hex, sixteen to a line, with their text.
std::string trace_text(std::string_view bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 16) {
        char line[96];
        int n = std::snprintf(line, sizeof line, "%03zX:", i);
        std::string text;
        for (size_t j = i; j < i + 16 && j < bytes.size(); ++j) {
            uint8_t b = uint8_t(bytes[j]);
            n += std::snprintf(line + n, sizeof line - size_t(n), " %02X", b);
            text += b >= 0x20 && b < 0x7F ? char(b) : '.';
        }
        out += std::string(line) + "  " + text + "\r";
    }
    return out;
}

void on_monitor(Kam& k, const Action& a) {
    std::string text = a.text2 + ": " + a.text;
    if (k.monitor_on) emit(k, 'M', a.port, UNPROTO, text + "\r");
    if (k.trace_on) emit(k, 'T', a.port, UNPROTO, trace_text(text));
}

void on_cws(Kam& k, const Action& a) {
    k.cw_speed = a.number;
    emit(k, 'C', HF, UNPROTO, "CWS " + std::to_string(a.number) + "\r");
}

void on_amtor_call(Kam& k, const Action& a) {
    if (k.hf == HfMode::amtor_linked || k.hf == HfMode::amtor_calling || k.hf == HfMode::fec) return;
    k.hf = HfMode::amtor_linked;
    k.iss = false;
    k.amtor_call = a.text;
    k.amtor_sent.clear();
    k.turn_when_empty = false;
    ++k.amtor_link;
    emit_status(k, HF, UNPROTO, std::string(1, char(BEL)) + "<LINKED>");
    emit(k, 'I', HF, UNPROTO, "");
}

void on_amtor_say(Kam& k, const Action& a) {
    if (k.hf != HfMode::amtor_linked) return;
    if (a.number != 0 && a.number != k.amtor_link) return;
    emit(k, 'D', HF, UNPROTO, a.text + "\r");
}

void on_amtor_over(Kam& k, const Action& a) {
    if (k.hf != HfMode::amtor_linked || k.iss) return;
    k.iss = true;
    emit(k, 'I', HF, '1', "");
    amtor_kick(k, AMTOR_BLOCK_MS);
}

// The AMTOR link is over: what was waiting to go is dropped and the KAM says so.
void end_amtor_link(Kam& k, HfMode next) {
    k.hf = next;
    k.amtor_tx.clear();
    k.amtor_sent.clear();
    k.amtor_call.clear();
    k.amtor_tx_running = false;
    ++k.amtor_link;
    emit_status(k, HF, UNPROTO, "<AMTOR STANDBY>");
}

void on_amtor_end(Kam& k, const Action& a) {
    if (k.hf != HfMode::amtor_linked && k.hf != HfMode::amtor_calling) return;
    if (a.number != 0 && a.number != k.amtor_link) return;
    end_amtor_link(k, HfMode::amtor_standby);
}

void on_raw(Kam& k, const Action& a) { emit_bytes(k, a.text); }

void on_reset(Kam& k, const Action&) { restart(k); }

void on_request(Kam& k, const Action& a) { connect_request(k, a.port, a.text); }

void on_expect(Kam& k, const Action& a) {
    if (a.number < 0 || size_t(a.number) >= k.scenario.expectations.size()) return;
    Expectation& e = k.scenario.expectations[size_t(a.number)];
    if (e.state != ExpectState::waiting) return;
    e.state = ExpectState::active;
    e.started_ms = k.now_ms;
    e.seen.clear();
    Action d;
    d.verb = Verb::deadline;
    d.number = a.number;
    schedule(k, k.now_ms + e.within_ms, d);
}

void on_deadline(Kam& k, const Action& a) {
    if (a.number < 0 || size_t(a.number) >= k.scenario.expectations.size()) return;
    Expectation& e = k.scenario.expectations[size_t(a.number)];
    if (e.state == ExpectState::active) e.state = ExpectState::failed;
}

void on_end(Kam& k, const Action&) { k.finished = true; }

void on_connect_done(Kam& k, const Action& a) {
    KamStream* s = kam_stream(k, a.port, a.stream);
    if (!s || !s->connecting || s->link != a.number) return;
    if (station_absent(k, s->call)) {
        s->connecting = false;
        link_down(k, a.port, a.stream, "*** RETRY COUNT EXCEEDED\r");
        return;
    }
    link_up(k, a.port, a.stream, s->call, false);
    Action g;
    g.verb = Verb::remote_reply;
    g.port = a.port;
    g.stream = a.stream;
    g.number = s->link;
    g.text = "Hello " + k.mycall + ", this is " + s->call +
             " (a simulated station). I answer every line; send bye to end.";
    schedule(k, k.now_ms + REPLY_MS, g);
}

void on_disconnect_done(Kam& k, const Action& a) {
    KamStream* s = kam_stream(k, a.port, a.stream);
    if (!s || s->link != a.number || !(s->connected || s->connecting)) return;
    link_down(k, a.port, a.stream);
}

void on_remote_reply(Kam& k, const Action& a) {
    KamStream* s = kam_stream(k, a.port, a.stream);
    if (!s || !s->connected || s->link != a.number) return;
    emit(k, 'D', a.port, a.stream, a.text + "\r");
}

void on_remote_bye(Kam& k, const Action& a) {
    KamStream* s = kam_stream(k, a.port, a.stream);
    if (!s || !s->connected || s->link != a.number) return;
    link_down(k, a.port, a.stream);
}

void on_amtor_link_done(Kam& k, const Action& a) {
    if (k.hf != HfMode::amtor_calling || a.number != k.amtor_link) return;
    if (station_absent(k, k.amtor_call)) {
        k.hf = HfMode::amtor_standby;
        k.amtor_call.clear();
        emit_status(k, HF, UNPROTO, "<AMTOR STANDBY>");
        return;
    }
    k.hf = HfMode::amtor_linked;
    k.iss = true;
    k.amtor_sent.clear();
    k.turn_when_empty = false;
    emit_status(k, HF, UNPROTO, "<LINKED to " + k.amtor_call + ">");
    emit(k, 'I', HF, '1', "");
    amtor_kick(k, AMTOR_BLOCK_MS);
}

void on_amtor_tx(Kam& k, const Action& a) {
    if (a.number != k.amtor_link || !amtor_sending(k) || k.amtor_tx.empty()) {
        k.amtor_tx_running = false;
        return;
    }
    std::string block = k.amtor_tx.substr(0, AMTOR_BLOCK_CHARS);
    k.amtor_tx.erase(0, block.size());
    k.amtor_sent += block;
    emit(k, 'E', HF, UNPROTO, block);
    if (!k.amtor_tx.empty()) {
        schedule(k, k.now_ms + AMTOR_BLOCK_MS, a);
        return;
    }
    k.amtor_tx_running = false;
    if (k.hf != HfMode::amtor_linked) return;
    std::string t = trim(k.amtor_sent);
    bool over = t.size() >= 2 && t.compare(t.size() - 2, 2, "+?") == 0;
    if (k.turn_when_empty || over) amtor_turn_at(k, k.now_ms + AMTOR_BLOCK_MS, 0);
}

void on_amtor_turn(Kam& k, const Action& a) {
    if (k.hf != HfMode::amtor_linked || a.text2 != std::to_string(k.amtor_link)) return;
    if (a.number == 1) {
        if (k.iss) return;
        k.iss = true;
        emit(k, 'I', HF, '1', "");
        amtor_kick(k, AMTOR_BLOCK_MS);
    } else {
        if (!k.iss) return;
        k.iss = false;
        k.turn_when_empty = false;
        emit(k, 'I', HF, UNPROTO, "");
        amtor_partner_answers(k);
    }
}

// Handlers by Verb, in the order of the enum.
constexpr Handler HANDLERS[] = {
    on_call,         on_say,           on_hangup,       on_monitor,         on_cws,
    on_amtor_call,   on_amtor_say,     on_amtor_over,   on_amtor_end,       on_raw,
    on_reset,        on_request,       on_expect,       on_end,           on_connect_done, on_disconnect_done, on_remote_reply,
    on_remote_bye,   on_amtor_link_done, on_amtor_tx,   on_amtor_turn,      on_deadline,
};
static_assert(sizeof HANDLERS / sizeof HANDLERS[0] == size_t(Verb::deadline) + 1);

// A step timed from an earlier entry into host mode is dropped.
void run_action(Kam& k, const Action& a) {
    if (a.entry != 0 && a.entry != k.host_entry) return;
    HANDLERS[size_t(a.verb)](k, a);
}

// Scenario steps of one anchor, put on the timeline from a base time.
void schedule_steps(Kam& k, Anchor anchor, int64_t base_ms) {
    for (const ScenarioStep& st : k.scenario.steps) {
        if (st.anchor != anchor) continue;
        Action a = st.action;
        if (anchor == Anchor::host) a.entry = k.host_entry;
        schedule(k, base_ms + st.at_ms, a);
    }
}

// ---- host mode -----------------------------------------------------------------

void special_t(Kam& k) {
    if (k.hf == HfMode::amtor_linked && !k.iss) amtor_turn_at(k, k.now_ms + AMTOR_BLOCK_MS, 1);
}
void special_e(Kam& k) {
    if (k.hf != HfMode::amtor_linked || !k.iss) return;
    if (k.amtor_tx.empty() && !k.amtor_tx_running) amtor_turn_at(k, k.now_ms + AMTOR_BLOCK_MS, 0);
    else k.turn_when_empty = true;
}
void special_r(Kam& k) {
    if (k.hf == HfMode::amtor_linked && k.iss) amtor_turn_at(k, k.now_ms + 100, 0);
}
void special_x(Kam& k) { hf_to_packet(k); }
void special_can(Kam& k) { k.amtor_tx.clear(); }
void special_l(Kam& k) {
    k.cw_locked = true;
    emit(k, 'C', HF, UNPROTO, "CWS " + std::to_string(k.cw_speed) + "\r");
}
void special_u(Kam& k) { k.cw_locked = false; }
// Back to the command interpreter, which signs on as at power-on.
void special_q(Kam& k) {
    k.mode = Mode::normal;
    k.intface = Intface::terminal;
    k.converse = false;
    k.line.clear();
    k.literal_next = false;
    k.at_line_start = false;
    k.at_prompt = false;
    for (const std::string& l : banner_lines(k)) put_line(k, l);
    show_prompt(k);
}

struct SpecialCode {
    uint8_t code;
    int min_firmware;
    void (*run)(Kam&);
};
constexpr SpecialCode SPECIALS[] = {
    {'T', 0, special_t}, {'E', 0, special_e}, {'R', 0, special_r}, {'X', 0, special_x},
    {CAN, 0, special_can}, {'L', 5, special_l}, {'U', 5, special_u}, {'Q', 0, special_q},
    {'q', 0, special_q}, // the KAM takes either case
};

void host_special(Kam& k, uint8_t code) {
    HostItem h;
    h.kind = ExpectKind::special;
    h.code = code == 'q' ? uint8_t('Q') : code;
    note_host(k, h);
    for (const SpecialCode& s : SPECIALS) {
        if (s.code != code) continue;
        if (k.cfg.firmware < s.min_firmware) break;
        s.run(k);
        return;
    }
    ++k.specials_refused;
}

// What the host sent in a frame, for the scenario's expectations.
void note_frame(Kam& k, ExpectKind kind, const HostFrame& f) {
    HostItem h;
    h.kind = kind;
    h.port = f.port;
    h.stream = f.stream;
    h.text = f.payload;
    note_host(k, h);
}

void host_command(Kam& k, const HostFrame& f) {
    note_frame(k, ExpectKind::command, f);
    if (f.payload.empty()) return; // the stream-select frame
    if (!kam_stream(k, f.port, f.stream)) {
        emit(k, 'C', f.port, f.stream, "EH?\r");
        return;
    }
    std::vector<std::string> reply;
    run_command(k, f.port, f.stream, f.payload, reply);
    if (k.mode == Mode::host) {
        if (reply.empty()) return;
        std::string text;
        for (const std::string& l : reply) text += l + "\r";
        emit(k, 'C', f.port, f.stream, text);
        return;
    }
    for (const std::string& l : reply) put_line(k, l); // RESET left host mode
    show_prompt(k);
}

void host_data(Kam& k, const HostFrame& f) {
    note_frame(k, ExpectKind::data, f);
    if (f.port == HF && f.stream == UNPROTO) {
        amtor_data(k, f.payload);
        return;
    }
    KamStream* s = kam_stream(k, f.port, f.stream);
    if (s && s->connected) stream_data(k, f.port, f.stream, f.payload);
}

void host_byte(Kam& k, uint8_t b) {
    HostFrame f;
    if (!decode_byte(k.decoder, b, f)) return;
    ++k.frames_in;
    if (f.special) host_special(k, f.code);
    else if (f.kind == 'C') host_command(k, f);
    else if (f.kind == 'D') host_data(k, f);
}

// ---- normal mode -----------------------------------------------------------------

// The question for the callsign, at the start of a line.
void ask_callsign(Kam& k) {
    if (!k.at_line_start) put_raw(k, "\r\n");
    put_raw(k, "ENTER YOUR CALLSIGN=>");
}

// The answer to it: a valid callsign becomes MYCALL and the prompt follows; anything
// else is asked again.
void callsign_line(Kam& k, const std::string& l) {
    const std::string call = upper(trim(l));
    if (!valid_callsign(call)) {
        ask_callsign(k);
        return;
    }
    k.mycall = call;
    k.asking_call = false;
    show_prompt(k);
}

// A line typed to the KAM in normal mode ended with CR.
void normal_line(Kam& k, std::string l) {
    HostItem h;
    h.kind = ExpectKind::line;
    h.text = l;
    note_host(k, h);
    if (l.size() >= 2 && (l[0] == '|' || l[0] == '~')) {
        char c = char(std::toupper(uint8_t(l[1])));
        if (stream_index(c) < 0) {
            put_line(k, "EH?");
            if (!k.converse) show_prompt(k);
            return;
        }
        k.cur_port = l[0] == '|' ? VHF : HF;
        k.cur_stream = c;
        l.erase(0, 2);
        if (l.empty()) {
            if (!k.converse) show_prompt(k);
            return;
        }
    }
    if (k.converse) {
        if (k.cur_port == HF && k.cur_stream == UNPROTO) amtor_data(k, l + "\r");
        else stream_data(k, k.cur_port, k.cur_stream, l + "\r");
        return;
    }
    if (trim(l).empty()) {
        show_prompt(k);
        return;
    }
    std::vector<std::string> reply;
    k.hold_prompt = false;
    run_command(k, k.cur_port, k.cur_stream, l, reply);
    if (k.mode == Mode::host) {
        for (const std::string& r : reply) emit(k, 'C', k.cur_port, k.cur_stream, r + "\r");
        return;
    }
    for (const std::string& r : reply) put_line(k, r);
    if (!k.converse && !k.hold_prompt) show_prompt(k);
}

void normal_byte(Kam& k, uint8_t b) {
    if (k.literal_next) {
        k.literal_next = false;
        if (k.line.size() < MAX_LINE) k.line += char(b);
        put_raw(k, b == '\r' ? std::string_view("\r\n") : std::string_view((const char*)&b, 1));
        return;
    }
    switch (b) {
    case CTRL_C:
        k.line.clear();
        k.converse = false;
        show_prompt(k);
        return;
    case CTRL_V: k.literal_next = true; return;
    case '\r': {
        put_raw(k, "\r\n");
        std::string l;
        l.swap(k.line);
        if (k.asking_call)
            callsign_line(k, l);
        else
            normal_line(k, std::move(l));
        return;
    }
    case '\n': return;
    case BS:
    case 0x7F:
        if (!k.line.empty()) {
            k.line.pop_back();
            put_raw(k, "\b \b");
        }
        return;
    default: break;
    }
    if ((b < 0x20 && b != '\t') || b == FEND) return;
    if (k.line.size() >= MAX_LINE) return;
    k.line += char(b);
    put_raw(k, std::string_view((const char*)&b, 1));
}

// ---- autobaud ----------------------------------------------------------------------

// The power-on text of a KAM that finds its speed from a '*', said again now and then.
void autobaud_prompt(Kam& k) {
    if (!k.awaiting_star || k.now_ms < k.next_prompt_ms) return;
    put_line(k, "PRESS (*) TO SET BAUD RATE");
    k.next_prompt_ms = k.now_ms + AUTOBAUD_REPEAT_MS;
}

// While the KAM waits for its '*': that byte starts it, anything else is lost.
void star_byte(Kam& k, uint8_t b) {
    if (b != '*') return;
    k.awaiting_star = false;
    if (k.cfg.start_in_host) {
        k.intface = Intface::host;
        enter_host(k);
        return;
    }
    for (const std::string& l : banner_lines(k)) put_line(k, l);
    if (k.mycall != FACTORY_CALL) {
        show_prompt(k);
        return;
    }
    // A KAM without a callsign of its own asks for one before its first prompt.
    k.asking_call = true;
    ask_callsign(k);
}

// ---- the input buffer ------------------------------------------------------------

// How a byte at the head of the input buffer may be taken in: at once, at the radio's
// pace (text to send on a packet stream), or not yet (the HF transmit buffer is full).
enum class Take : uint8_t { now, paced, held };

Take radio_wait(const Kam& k, uint8_t b) {
    if (k.awaiting_star) return Take::now;
    char port = 0, stream = 0;
    size_t pending = 0;
    if (k.mode == Mode::host) {
        const FrameDecoder& d = k.decoder;
        if (!d.in_frame || d.body.size() < 3 || d.body[0] != 'D' || b == FEND) return Take::now;
        port = d.body[1];
        stream = d.body[2];
        pending = d.body.size() - 3;
    } else {
        if (!k.converse || b == CTRL_C || b == '\r') return Take::now;
        port = k.cur_port;
        stream = k.cur_stream;
        pending = k.line.size();
    }
    if (port == HF && stream == UNPROTO) {
        if (k.hf != HfMode::amtor_linked && k.hf != HfMode::fec) return Take::now;
        return k.amtor_tx.size() + pending >= AMTOR_TX_MAX ? Take::held : Take::now;
    }
    const KamStream* s = kam_stream(const_cast<Kam&>(k), port, stream);
    if (!s || (stream != UNPROTO && !s->connected)) return Take::now; // dropped anyway
    return k.air_us > 0 ? Take::paced : Take::now;
}

// Take in what the KAM can of the input buffer now; CTS follows how full it is.
void take_input(Kam& k) {
    const int64_t now_us = k.now_ms * 1000;
    while (!k.in.empty()) {
        uint8_t b = k.in.front();
        Take t = radio_wait(k, b);
        if (t == Take::held) break;
        if (t == Take::paced) {
            // The radio keeps sending while text waits, whether or not anyone looks;
            // from idle it starts now.
            if (!k.air_running) k.air_busy_until_us = std::max(k.air_busy_until_us, now_us);
            k.air_running = true;
            if (k.air_busy_until_us > now_us) break;
            k.air_busy_until_us += k.air_us;
        } else {
            k.air_running = false;
        }
        k.in.pop_front();
        if (k.awaiting_star) star_byte(k, b);
        else if (k.mode == Mode::host) host_byte(k, b);
        else normal_byte(k, b);
    }
    if (k.in.empty()) k.air_running = false;
    if (k.in.size() >= k.in_high) k.cts = false;
    else if (k.in.size() <= k.in_capacity / 2) k.cts = true;
}

} // namespace

// ---- shared helpers -------------------------------------------------------------------

int port_index(char port) { return port == VHF ? 0 : port == HF ? 1 : -1; }

int stream_index(char stream) {
    if (stream == UNPROTO) return 0;
    if (stream >= 'A' && stream <= 'Z') return stream - 'A' + 1;
    return -1;
}

KamStream* kam_stream(Kam& k, char port, char stream) {
    int p = port_index(port), s = stream_index(stream);
    if (p < 0 || s < 0) return nullptr;
    return &k.streams[p][s];
}

std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = char(std::toupper(uint8_t(c)));
    return r;
}

bool valid_callsign(std::string_view call) {
    size_t dash = call.find('-');
    std::string_view base = call.substr(0, dash);
    if (base.empty() || base.size() > 6) return false;
    for (char c : base)
        if (!std::isalnum(uint8_t(c))) return false;
    if (dash == std::string_view::npos) return true;
    std::string_view ssid = call.substr(dash + 1);
    if (ssid.empty() || ssid.size() > 2) return false;
    int n = 0;
    for (char c : ssid) {
        if (!std::isdigit(uint8_t(c))) return false;
        n = n * 10 + (c - '0');
    }
    return n <= 15;
}

bool station_absent(const Kam& k, const std::string& call) {
    for (const std::string& a : k.scenario.absent)
        if (upper(a) == upper(call)) return true;
    return false;
}

std::vector<std::string> banner_lines(const Kam& k) {
    return {"KAMSIM simulated All Mode TNC, firmware generation " + std::to_string(k.cfg.firmware),
            "VHF port 1: packet.  HF port 2: packet, AMTOR, CW.",
            "MYCALL " + k.mycall};
}

void schedule(Kam& k, int64_t at_ms, Action a) {
    k.timeline.push_back(TimedAction{at_ms, k.seq++, std::move(a)});
    std::push_heap(k.timeline.begin(), k.timeline.end(), later);
}

void emit_bytes(Kam& k, std::string_view bytes) {
    int64_t us = k.now_ms * 1000;
    for (char c : bytes) k.out.push_back(OutByte{uint8_t(c), us});
}

void emit(Kam& k, uint8_t kind, char port, char stream, std::string_view payload) {
    if (k.mode == Mode::host && k.rough) {
        rough_emit(k, kind, port, stream, payload);
        return;
    }
    if (k.mode == Mode::host) {
        emit_bytes(k, encode_frame(kind, port, stream, payload));
        return;
    }
    std::string text(payload);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    switch (kind) {
    case 'C': put_line(k, text); break;
    case 'M':
        if (k.monitor_on) put_line(k, text);
        break;
    case 'S':
        put_line(k, stream_prefix(k, port, stream) + text);
        break;
    case 'D': put_line(k, stream_prefix(k, port, stream) + text); break;
    default: break; // AMTOR information and echo frames have no text form
    }
}

void show_prompt(Kam& k) {
    if (k.at_prompt) return; // once is enough
    if (!k.at_line_start) put_raw(k, "\r\n");
    put_raw(k, "cmd:");
    k.at_prompt = true;
}

void enter_host(Kam& k) {
    const bool from_normal = k.mode == Mode::normal || k.host_entry == 0;
    k.mode = Mode::host;
    k.converse = false;
    k.line.clear();
    k.literal_next = false;
    k.decoder = FrameDecoder{};
    emit_bytes(k, std::string_view("\xC0\xC0S00\xC0", 6));
    if (!from_normal) return;
    HostItem h;
    h.kind = ExpectKind::hostmode;
    note_host(k, h);
    k.host_since_ms = k.now_ms;
    ++k.host_entry;
    schedule_steps(k, Anchor::host, k.now_ms);
}

void restart(Kam& k) {
    drop_all_links(k);
    k.converse = false;
    k.line.clear();
    k.literal_next = false;
    if (k.intface == Intface::host) {
        enter_host(k);
        return;
    }
    k.mode = Mode::normal;
    k.at_prompt = false;
    for (const std::string& l : banner_lines(k)) put_line(k, l);
    show_prompt(k);
}

void drop_all_links(Kam& k) {
    for (auto& port : k.streams)
        for (KamStream& s : port) {
            int link = s.link + 1;
            s = KamStream{};
            s.link = link;
        }
    k.hf = HfMode::packet;
    k.amtor_tx.clear();
    k.amtor_sent.clear();
    k.amtor_call.clear();
    k.amtor_tx_running = false;
    ++k.amtor_link;
}

void start_connect(Kam& k, char port, char stream, const std::string& call) {
    KamStream* s = kam_stream(k, port, stream);
    s->connecting = true;
    s->call = call;
    ++s->link;
    Action a;
    a.verb = Verb::connect_done;
    a.port = port;
    a.stream = stream;
    a.number = s->link;
    schedule(k, k.now_ms + (station_absent(k, call) ? CONNECT_FAIL_MS : CONNECT_MS), a);
}

void start_disconnect(Kam& k, char port, char stream) {
    KamStream* s = kam_stream(k, port, stream);
    s->disconnecting = true;
    Action a;
    a.verb = Verb::disconnect_done;
    a.port = port;
    a.stream = stream;
    a.number = s->link;
    schedule(k, k.now_ms + DISCONNECT_MS, a);
}

void hf_to_packet(Kam& k) {
    if (k.hf == HfMode::packet) return;
    end_amtor_link(k, HfMode::packet);
}

void amtor_start(Kam& k, const std::string& call) {
    if (k.hf == HfMode::amtor_linked || k.hf == HfMode::amtor_calling) {
        Action end;
        end.verb = Verb::amtor_end;
        on_amtor_end(k, end);
    }
    if (call.empty()) {
        if (k.hf != HfMode::amtor_standby) {
            k.hf = HfMode::amtor_standby;
            ++k.amtor_link;
            emit_status(k, HF, UNPROTO, "<AMTOR STANDBY>");
        }
        return;
    }
    k.hf = HfMode::amtor_calling;
    k.amtor_call = call;
    k.amtor_tx.clear();
    ++k.amtor_link;
    Action a;
    a.verb = Verb::amtor_link_done;
    a.number = k.amtor_link;
    schedule(k, k.now_ms + (station_absent(k, call) ? AMTOR_FAIL_MS : AMTOR_LINK_MS), a);
}

void hf_set_mode(Kam& k, HfMode mode) {
    if (k.hf == HfMode::amtor_linked || k.hf == HfMode::amtor_calling) {
        Action end;
        end.verb = Verb::amtor_end;
        on_amtor_end(k, end);
    }
    k.hf = mode;
    k.amtor_tx.clear();
    k.amtor_tx_running = false;
    ++k.amtor_link;
}

// ---- the public model ------------------------------------------------------------------

void kam_init(Kam& k, const KamConfig& cfg, Scenario scenario) {
    k = Kam{};
    k.cfg = cfg;
    k.mycall = cfg.mycall;
    k.scenario = std::move(scenario);
    kam_set_speed(k, cfg.bps);
    long pace = k.scenario.pace_bps > 0 ? k.scenario.pace_bps : cfg.pace_bps;
    k.air_us = pace > 0 ? std::max<int64_t>(1, 10'000'000 / pace) : 0;
    k.in_capacity = std::max<size_t>(8, k.scenario.buffer > 0 ? k.scenario.buffer : cfg.in_buffer);
    k.in_high = k.in_capacity - std::min<size_t>(64, k.in_capacity / 4);
    k.rough = cfg.rough_seed != 0 ? cfg.rough_seed : k.scenario.rough_seed;
    schedule_steps(k, Anchor::start, 0);
    if (cfg.autobaud) {
        k.awaiting_star = true;
        autobaud_prompt(k);
        return;
    }
    if (cfg.start_in_host) {
        k.intface = Intface::host;
        enter_host(k);
    } else if (cfg.banner) {
        for (const std::string& l : banner_lines(k)) put_line(k, l);
        show_prompt(k);
    }
}

void kam_advance(Kam& k, int64_t now_ms) {
    while (!k.timeline.empty() && k.timeline.front().at_ms <= now_ms) {
        std::pop_heap(k.timeline.begin(), k.timeline.end(), later);
        TimedAction t = std::move(k.timeline.back());
        k.timeline.pop_back();
        k.now_ms = std::max(k.now_ms, t.at_ms);
        take_input(k);
        run_action(k, t.action);
    }
    k.now_ms = std::max(k.now_ms, now_ms);
    take_input(k);
    autobaud_prompt(k);
}

void kam_receive(Kam& k, uint8_t byte, int64_t now_ms) {
    kam_advance(k, now_ms);
    if (k.in.size() >= k.in_capacity) {
        ++k.overruns; // the host sent on while CTS was low
        return;
    }
    k.in.push_back(byte);
    take_input(k);
}

bool kam_cts(Kam& k, int64_t now_ms) {
    kam_advance(k, now_ms);
    return k.cts;
}

size_t kam_input_room(Kam& k, int64_t now_ms) {
    kam_advance(k, now_ms);
    return k.in_capacity - std::min(k.in_capacity, k.in.size());
}

void kam_receive_text(Kam& k, std::string_view bytes, int64_t now_ms) {
    for (char c : bytes) kam_receive(k, uint8_t(c), now_ms);
}

// When the front byte may start on the line.
static int64_t front_start_us(const Kam& k, int64_t now_us) {
    int64_t floor = now_us - int64_t(BURST_BYTES) * k.byte_us;
    return std::max({k.busy_until_us, k.out.front().ready_us, k.rts_since_us, floor});
}

int kam_take_output(Kam& k, uint8_t* out, int max, int64_t now_ms) {
    kam_advance(k, now_ms);
    int n = 0;
    int64_t now_us = now_ms * 1000;
    while (n < max && k.rts && !k.out.empty()) {
        int64_t start = front_start_us(k, now_us);
        if (start + k.byte_us > now_us) break;
        out[n++] = k.out.front().byte;
        k.out.pop_front();
        k.busy_until_us = start + k.byte_us;
    }
    return n;
}

void kam_set_rts(Kam& k, bool high, int64_t now_ms) {
    kam_advance(k, now_ms);
    if (high && !k.rts) k.rts_since_us = now_ms * 1000;
    k.rts = high;
}

void kam_set_speed(Kam& k, long bps) {
    if (bps > 0) k.byte_us = std::max<int64_t>(1, 10'000'000 / bps);
}

int64_t kam_next_wake(const Kam& k, int64_t now_ms) {
    int64_t wake = -1;
    if (!k.timeline.empty()) wake = k.timeline.front().at_ms;
    if (!k.in.empty() && k.air_us > 0) {
        int64_t due = (k.air_busy_until_us + 999) / 1000; // text waiting for the radio
        if (wake < 0 || due < wake) wake = due;
    }
    if (k.awaiting_star && (wake < 0 || k.next_prompt_ms < wake)) wake = k.next_prompt_ms;
    if (k.rts && !k.out.empty()) {
        // Simulate the line up to WAKE_BATCH bytes to find when they are all due.
        int64_t now_us = now_ms * 1000;
        int64_t busy = std::max({k.busy_until_us, k.rts_since_us,
                                 now_us - int64_t(BURST_BYTES) * k.byte_us});
        size_t count = std::min<size_t>(k.out.size(), WAKE_BATCH);
        for (size_t i = 0; i < count; ++i) busy = std::max(busy, k.out[i].ready_us) + k.byte_us;
        int64_t due = (busy + 999) / 1000;
        if (wake < 0 || due < wake) wake = due;
    }
    if (wake >= 0 && wake < now_ms) wake = now_ms;
    return wake;
}

size_t kam_pending_output(const Kam& k) { return k.out.size(); }

std::vector<std::string> kam_failures(const Kam& k, bool final) {
    static const char* const kinds[] = {"normal-mode line", "command frame", "data frames",
                                        "special frame", "switch to host mode"};
    std::vector<std::string> r;
    for (const Expectation& e : k.scenario.expectations) {
        bool failed = e.state == ExpectState::failed ||
                      (final && (e.state == ExpectState::active || e.state == ExpectState::waiting));
        if (!failed) continue;
        std::string what = kinds[size_t(e.kind)];
        if (e.kind == ExpectKind::command || e.kind == ExpectKind::data)
            what += std::string(" ") + e.port + " " + e.stream;
        if (e.kind == ExpectKind::special) {
            char hx[8];
            std::snprintf(hx, sizeof hx, " 0x%02X", e.code);
            what += hx;
        }
        if (!e.text.empty()) what += " \"" + e.text + "\"";
        const char* why = e.state == ExpectState::waiting ? "never started"
                          : e.state == ExpectState::active ? "not seen before the end"
                                                           : "not seen in time";
        r.push_back("line " + std::to_string(e.line) + ": expected within " +
                    std::to_string(e.within_ms / 1000) + "." +
                    std::to_string(e.within_ms % 1000 / 100) + " s " + what + ": " + why);
    }
    return r;
}

} // namespace kamsim
