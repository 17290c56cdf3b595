// Scenario files: timed events for the simulated KAM and expectations of what the host
// sends. The format is described in scenarios/README.md.
#include "kamsim/internal.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/text.h"

namespace kamsim {

namespace {

struct Cursor {
    std::string_view s;
    size_t i = 0;
};

void skip_blanks(Cursor& c) {
    while (c.i < c.s.size() && (c.s[c.i] == ' ' || c.s[c.i] == '\t')) ++c.i;
}

std::string next_word(Cursor& c) { return std::string(::next_word(c.s, c.i)); }

bool at_end(Cursor& c) {
    skip_blanks(c);
    return c.i >= c.s.size();
}

int hex_digit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    ch = char(std::tolower(uint8_t(ch)));
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;
}

// The rest of the line as text: a quoted string with \" \\ \r \n \t \a \xHH escapes,
// or the bare rest with its blanks trimmed. False on a bad quoted string.
bool rest_text(Cursor& c, std::string& out, std::string& error) {
    skip_blanks(c);
    out.clear();
    if (c.i >= c.s.size() || c.s[c.i] != '"') {
        out = std::string(c.s.substr(c.i));
        while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
        c.i = c.s.size();
        return true;
    }
    ++c.i;
    while (c.i < c.s.size() && c.s[c.i] != '"') {
        char ch = c.s[c.i++];
        if (ch != '\\') {
            out += ch;
            continue;
        }
        if (c.i >= c.s.size()) break;
        char e = c.s[c.i++];
        switch (e) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'a': out += char(BEL); break;
        case 'x': {
            int h1 = c.i < c.s.size() ? hex_digit(c.s[c.i]) : -1;
            int h2 = c.i + 1 < c.s.size() ? hex_digit(c.s[c.i + 1]) : -1;
            if (h1 < 0 || h2 < 0) {
                error = "bad \\x escape";
                return false;
            }
            out += char(h1 * 16 + h2);
            c.i += 2;
            break;
        }
        default: out += e; break;
        }
    }
    if (c.i >= c.s.size()) {
        error = "unterminated quoted text";
        return false;
    }
    ++c.i;
    if (!at_end(c)) {
        error = "text after the closing quote";
        return false;
    }
    return true;
}

// Seconds with an optional fraction, as milliseconds; -1 when not a number.
int64_t parse_seconds(const std::string& w) {
    if (w.empty()) return -1;
    char* end = nullptr;
    double v = std::strtod(w.c_str(), &end);
    if (end == w.c_str() || *end != 0 || !(v >= 0) || v > 1e7) return -1;
    return int64_t(std::llround(v * 1000));
}

bool parse_port(const std::string& w, char& port) {
    if (w.size() != 1 || (w[0] != VHF && w[0] != HF)) return false;
    port = w[0];
    return true;
}

bool parse_stream(const std::string& w, char& stream) {
    if (w.size() != 1) return false;
    char c = char(std::toupper(uint8_t(w[0])));
    if (stream_index(c) < 0) return false;
    stream = c;
    return true;
}

struct CodeName {
    const char* name;
    uint8_t code;
};
constexpr CodeName CODE_NAMES[] = {
    {"CAN", CAN},  {"T", 'T'}, {"E", 'E'}, {"R", 'R'}, {"X", 'X'},
    {"L", 'L'},    {"U", 'U'}, {"Q", 'Q'},
};

bool parse_code(const std::string& w, uint8_t& code) {
    for (const CodeName& n : CODE_NAMES)
        if (upper(w) == n.name) {
            code = n.code;
            return true;
        }
    if (w.size() == 4 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X') && hex_digit(w[2]) >= 0 &&
        hex_digit(w[3]) >= 0) {
        code = uint8_t(hex_digit(w[2]) * 16 + hex_digit(w[3]));
        return true;
    }
    return false;
}

// Arguments a verb takes, in order.
enum class Args : uint8_t {
    port_stream_call, // call
    port_stream_text, // say
    port_stream,      // hangup
    port_head_text,   // monitor
    port_call,        // request
    number,           // cws
    call,             // amtor-call
    text,             // amtor-say
    none,             // amtor-over, amtor-end, end
    hex,              // raw
    expect,           // expect within S ...
};

struct VerbName {
    const char* name;
    Verb verb;
    Args args;
};
constexpr VerbName VERBS[] = {
    {"call", Verb::call, Args::port_stream_call},
    {"say", Verb::say, Args::port_stream_text},
    {"hangup", Verb::hangup, Args::port_stream},
    {"monitor", Verb::monitor, Args::port_head_text},
    {"cws", Verb::cws, Args::number},
    {"amtor-call", Verb::amtor_call, Args::call},
    {"amtor-say", Verb::amtor_say, Args::text},
    {"amtor-over", Verb::amtor_over, Args::none},
    {"amtor-end", Verb::amtor_end, Args::none},
    {"raw", Verb::raw, Args::hex},
    {"reset", Verb::reset, Args::none},
    {"request", Verb::request, Args::port_call},
    {"expect", Verb::expect, Args::expect},
    {"end", Verb::end, Args::none},
};

struct ExpectName {
    const char* name;
    ExpectKind kind;
};
constexpr ExpectName EXPECT_KINDS[] = {
    {"line", ExpectKind::line},       {"command", ExpectKind::command},
    {"data", ExpectKind::data},       {"special", ExpectKind::special},
    {"hostmode", ExpectKind::hostmode},
};

bool parse_port_stream(Cursor& c, Action& a, std::string& error) {
    if (!parse_port(next_word(c), a.port)) {
        error = "port must be 1 (VHF) or 2 (HF)";
        return false;
    }
    if (!parse_stream(next_word(c), a.stream)) {
        error = "stream must be A-Z or 0";
        return false;
    }
    return true;
}

bool parse_call(Cursor& c, std::string& call, std::string& error) {
    call = upper(next_word(c));
    if (!valid_callsign(call)) {
        error = "not a callsign: \"" + call + "\"";
        return false;
    }
    return true;
}

bool parse_expect(Cursor& c, Scenario& sc, Action& a, int line, std::string& error) {
    Expectation e;
    e.line = line;
    if (next_word(c) != "within") {
        error = "expect takes: within SECONDS what";
        return false;
    }
    e.within_ms = parse_seconds(next_word(c));
    if (e.within_ms <= 0) {
        error = "within takes a number of seconds";
        return false;
    }
    std::string kind = next_word(c);
    bool known = false;
    for (const ExpectName& n : EXPECT_KINDS)
        if (kind == n.name) {
            e.kind = n.kind;
            known = true;
        }
    if (!known) {
        error = "expect what: line, command, data, special or hostmode";
        return false;
    }
    switch (e.kind) {
    case ExpectKind::command:
    case ExpectKind::data:
        if (!parse_port_stream(c, a, error)) return false;
        e.port = a.port;
        e.stream = a.stream;
        [[fallthrough]];
    case ExpectKind::line:
        if (!rest_text(c, e.text, error)) return false;
        if (e.text.empty() && e.kind != ExpectKind::command) {
            error = "expect " + kind + " needs a text";
            return false;
        }
        break;
    case ExpectKind::special:
        if (!parse_code(next_word(c), e.code)) {
            error = "special code: T, E, R, X, CAN, L, U, Q or 0xNN";
            return false;
        }
        break;
    case ExpectKind::hostmode: break;
    }
    a.number = int(sc.expectations.size());
    sc.expectations.push_back(std::move(e));
    return true;
}

bool parse_args(Cursor& c, Args args, Scenario& sc, Action& a, int line, std::string& error) {
    switch (args) {
    case Args::port_stream_call:
        if (!parse_port_stream(c, a, error)) return false;
        if (a.stream == UNPROTO) {
            error = "a station calls on a stream A-Z";
            return false;
        }
        return parse_call(c, a.text, error);
    case Args::port_stream_text:
        return parse_port_stream(c, a, error) && rest_text(c, a.text, error);
    case Args::port_stream: return parse_port_stream(c, a, error);
    case Args::port_head_text:
        if (!parse_port(next_word(c), a.port)) {
            error = "port must be 1 (VHF) or 2 (HF)";
            return false;
        }
        a.text2 = next_word(c);
        if (a.text2.find('>') == std::string::npos) {
            error = "monitor takes a header FROM>TO";
            return false;
        }
        return rest_text(c, a.text, error);
    case Args::port_call:
        if (!parse_port(next_word(c), a.port)) {
            error = "port must be 1 (VHF) or 2 (HF)";
            return false;
        }
        return parse_call(c, a.text, error);
    case Args::number: {
        std::string w = next_word(c);
        char* end = nullptr;
        long v = std::strtol(w.c_str(), &end, 10);
        if (w.empty() || *end != 0 || v < 1 || v > 99) {
            error = "cws takes a speed of 1 to 99";
            return false;
        }
        a.number = int(v);
        return true;
    }
    case Args::call: return parse_call(c, a.text, error);
    case Args::text: return rest_text(c, a.text, error);
    case Args::none: return true;
    case Args::hex:
        while (!at_end(c)) {
            std::string w = next_word(c);
            if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) w = w.substr(2);
            if (w.size() != 2 || hex_digit(w[0]) < 0 || hex_digit(w[1]) < 0) {
                error = "raw takes hex bytes";
                return false;
            }
            a.text += char(hex_digit(w[0]) * 16 + hex_digit(w[1]));
        }
        if (a.text.empty()) {
            error = "raw takes hex bytes";
            return false;
        }
        return true;
    case Args::expect: return parse_expect(c, sc, a, line, error);
    }
    return false;
}

// One line of a scenario.
bool parse_line(std::string_view text, int line, Scenario& sc, Anchor& anchor, int64_t& last_ms,
                std::string& error) {
    Cursor c{text};
    std::string first = next_word(c);
    if (first.empty() || first[0] == '#') return true;
    if (first == "name") return rest_text(c, sc.name, error);
    if (first == "pace" || first == "buffer") {
        std::string w = next_word(c);
        char* end = nullptr;
        long v = std::strtol(w.c_str(), &end, 10);
        if (w.empty() || *end != 0 || v < (first == "pace" ? 1 : 8) || v > 1000000 || !at_end(c)) {
            error = first == "pace" ? "pace takes bits per second, 1 to 1000000"
                                    : "buffer takes a size in bytes, 8 to 1000000";
            return false;
        }
        if (first == "pace") sc.pace_bps = v;
        else sc.buffer = size_t(v);
        return true;
    }
    if (first == "rough") {
        // "rough on" (seed 1), "rough off" or "rough SEED": a rough line.
        std::string w = next_word(c);
        char* end = nullptr;
        unsigned long long seed = w == "on" ? 1 : w == "off" ? 0 : std::strtoull(w.c_str(), &end, 10);
        if (w.empty() || (end && (*end != 0 || seed == 0 || w[0] == '-')) || !at_end(c)) {
            error = "rough takes on, off or a seed, 1 or more";
            return false;
        }
        sc.rough_seed = seed;
        return true;
    }
    if (first == "absent") {
        std::string call;
        if (!parse_call(c, call, error)) return false;
        sc.absent.push_back(call);
        return true;
    }
    if (first == "reply") {
        ReplyRule r;
        r.call = upper(next_word(c));
        if (r.call != "*" && !valid_callsign(r.call)) {
            error = "reply takes a callsign or *";
            return false;
        }
        Cursor w = c;
        skip_blanks(w);
        if (w.i < w.s.size() && w.s[w.i] == '"') { // a quoted word of several blanks
            size_t close = w.s.find('"', w.i + 1);
            if (close == std::string_view::npos) {
                error = "unterminated quoted word";
                return false;
            }
            r.word = std::string(w.s.substr(w.i + 1, close - w.i - 1));
            c.i = close + 1;
        } else {
            r.word = next_word(c);
        }
        if (r.word.empty() || !rest_text(c, r.text, error) || r.text.empty()) {
            if (error.empty()) error = "reply takes: CALL WORD TEXT";
            return false;
        }
        sc.replies.push_back(std::move(r));
        return true;
    }
    ScenarioStep st;
    st.line = line;
    int64_t ms = -1;
    if (first == "at" || first == "host") {
        anchor = first == "at" ? Anchor::start : Anchor::host;
        ms = parse_seconds(next_word(c));
    } else if (first[0] == '+') {
        int64_t d = parse_seconds(first.substr(1));
        if (d >= 0) ms = last_ms + d;
    } else {
        error = "unknown line \"" + first + "\" (a time: at S, host S or +S, or name, reply, absent, pace, buffer, rough)";
        return false;
    }
    if (ms < 0) {
        error = "bad time";
        return false;
    }
    st.anchor = anchor;
    st.at_ms = ms;
    last_ms = ms;
    std::string verb = next_word(c);
    const VerbName* v = nullptr;
    for (const VerbName& n : VERBS)
        if (verb == n.name) v = &n;
    if (!v) {
        error = "unknown event \"" + verb + "\"";
        return false;
    }
    st.action.verb = v->verb;
    if (!parse_args(c, v->args, sc, st.action, line, error)) return false;
    if (!at_end(c)) {
        error = "too many words for " + verb;
        return false;
    }
    sc.steps.push_back(std::move(st));
    return true;
}

} // namespace

bool parse_scenario(std::string_view text, Scenario& out, std::string& error) {
    Scenario sc;
    Anchor anchor = Anchor::start;
    int64_t last_ms = 0;
    int line = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view l = text.substr(pos, nl - pos);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        ++line;
        std::string why;
        if (!parse_line(l, line, sc, anchor, last_ms, why)) {
            error = "line " + std::to_string(line) + ": " + why;
            return false;
        }
        pos = nl + 1;
    }
    out = std::move(sc);
    return true;
}

bool load_scenario_file(const std::string& path, Scenario& out, std::string& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = path + ": cannot be read";
        return false;
    }
    std::ostringstream s;
    s << f.rdbuf();
    std::string why;
    if (!parse_scenario(s.str(), out, why)) {
        error = path + ": " + why;
        return false;
    }
    if (out.name.empty()) out.name = path;
    return true;
}

} // namespace kamsim
