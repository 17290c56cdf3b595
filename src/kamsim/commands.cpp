// The simulated KAM's command interpreter: one table of commands with the shortest
// abbreviation each takes, shared by normal mode and host-mode command frames.
#include "kamsim/internal.h"

#include <cctype>
#include <cstdio>

namespace kamsim {

namespace {

struct Ctx {
    Kam& k;
    char port;
    char stream;
    std::vector<std::string>& reply;
};

// The KAM's answer to any input it cannot take: an unknown command, a bad value.
const char* const BAD_PARAMETER = "EH?";

// The first blank-separated word and the rest after its blanks.
void split_word(std::string_view s, std::string& word, std::string& rest) {
    size_t a = 0;
    while (a < s.size() && s[a] == ' ') ++a;
    size_t b = a;
    while (b < s.size() && s[b] != ' ') ++b;
    word = std::string(s.substr(a, b - a));
    while (b < s.size() && s[b] == ' ') ++b;
    rest = std::string(s.substr(b));
    while (!rest.empty() && rest.back() == ' ') rest.pop_back();
}

// ---- the clock: days since 2000-01-01 and back ----------------------------------

int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468 - 10957; // 10957: 1970-01-01 to 2000-01-01
}

void civil_from_days(int64_t z, int& y, int& m, int& d) {
    z += 719468 + 10957;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(int64_t(yoe) + era * 400 + (m <= 2));
}

int days_in_month(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// YYMMDDhhmmss as seconds since 2000-01-01, or -1 when not a valid time.
int64_t parse_dayt(std::string_view s) {
    if (s.size() != 12) return -1;
    int v[6];
    for (int i = 0; i < 6; ++i) {
        char a = s[size_t(2 * i)], b = s[size_t(2 * i + 1)];
        if (!std::isdigit(uint8_t(a)) || !std::isdigit(uint8_t(b))) return -1;
        v[i] = (a - '0') * 10 + (b - '0');
    }
    int y = 2000 + v[0];
    if (v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > days_in_month(y, v[1])) return -1;
    if (v[3] > 23 || v[4] > 59 || v[5] > 59) return -1;
    return days_from_civil(y, unsigned(v[1]), unsigned(v[2])) * 86400 + v[3] * 3600 + v[4] * 60 +
           v[5];
}

// ---- the commands -------------------------------------------------------------------

void cmd_amtor(Ctx& c, const std::string& arg) {
    std::string call, more;
    split_word(arg, call, more);
    call = upper(call);
    if (!call.empty() && !valid_callsign(call)) {
        c.reply.push_back(BAD_PARAMETER);
        return;
    }
    amtor_start(c.k, call);
}

// The stream of a port already linked (or linking) to a station, or 0.
char stream_of_station(Kam& k, char port, const std::string& call) {
    for (char st = 'A'; st <= 'Z'; ++st) {
        const KamStream* s = kam_stream(k, port, st);
        if ((s->connected || s->connecting) && s->call == call) return st;
    }
    return 0;
}

void cmd_connect(Ctx& c, const std::string& arg) {
    KamStream* s = kam_stream(c.k, c.port, c.stream);
    if (arg.empty()) {
        if (s->connected) c.reply.push_back("Link state is: CONNECTED to " + s->call);
        else if (s->connecting) c.reply.push_back("Link state is: CONNECT in progress");
        else c.reply.push_back("Link state is: DISCONNECTED");
        return;
    }
    std::string call, via;
    split_word(arg, call, via); // a VIA path is taken and not used
    call = upper(call);
    char elsewhere = stream_of_station(c.k, c.port, call);
    if (!valid_callsign(call) || c.stream == UNPROTO) c.reply.push_back(BAD_PARAMETER);
    else if (c.port == HF && c.k.hf != HfMode::packet) c.reply.push_back("?HF port not in packet mode");
    else if (s->connected && s->call == call) c.reply.push_back("Link state is: CONNECTED to " + call);
    else if (s->connected) c.reply.push_back("Can't RECONNECT");
    else if (s->connecting) c.reply.push_back("Link state is: CONNECT in progress");
    else if (elsewhere) c.reply.push_back(std::string("Already connected on stream ") + elsewhere);
    else {
        start_connect(c.k, c.port, c.stream, call);
        c.k.hold_prompt = true;
    }
}

void cmd_converse(Ctx& c, const std::string&) {
    if (c.k.mode == Mode::normal) c.k.converse = true;
}

void cmd_ctext(Ctx& c, const std::string& arg) {
    if (arg.empty()) {
        c.reply.push_back("CTEXT " + c.k.ctext);
        return;
    }
    std::string old = c.k.ctext;
    c.k.ctext = (arg == "%" || upper(arg) == "NONE") ? std::string() : arg;
    c.reply.push_back("CTEXT was " + old);
}

void cmd_daytime(Ctx& c, const std::string& arg) {
    if (arg.empty()) {
        c.reply.push_back("DAYTIME " + kam_clock_text(c.k, c.k.now_ms));
        return;
    }
    int64_t t = parse_dayt(arg);
    if (t < 0) {
        c.reply.push_back(BAD_PARAMETER);
        return;
    }
    std::string old = kam_clock_text(c.k, c.k.now_ms);
    c.k.clock_base_s = t;
    c.k.clock_set_ms = c.k.now_ms;
    c.reply.push_back("DAYTIME was " + old);
}

void cmd_disconnect(Ctx& c, const std::string&) {
    KamStream* s = kam_stream(c.k, c.port, c.stream);
    if (!s->connected && !s->connecting) {
        c.reply.push_back("Can't DISCONNECT");
        c.reply.push_back(std::string(c.port == VHF ? "VHF" : "HF") + " stream " + c.stream);
        c.reply.push_back("Link state is: DISCONNECTED");
    } else {
        if (s->connecting && !s->connected) ++s->link; // the connect attempt is called off
        if (!s->disconnecting) start_disconnect(c.k, c.port, c.stream);
        c.k.hold_prompt = true; // the prompt follows "*** DISCONNECTED"
    }
}

void cmd_fec(Ctx& c, const std::string&) { hf_set_mode(c.k, HfMode::fec); }

void cmd_lamtor(Ctx& c, const std::string&) { hf_set_mode(c.k, HfMode::lamtor); }

void cmd_packet(Ctx& c, const std::string&) { hf_to_packet(c.k); }

void cmd_help(Ctx& c, const std::string&);

struct IntfaceName {
    const char* name;
    Intface value;
};
constexpr IntfaceName INTFACES[] = {
    {"TERMINAL", Intface::terminal}, {"NEWUSER", Intface::newuser},
    {"HOST", Intface::host},         {"BBS", Intface::bbs},
};

const char* intface_name(Intface v) {
    for (const IntfaceName& n : INTFACES)
        if (n.value == v) return n.name;
    return "?";
}

void cmd_intface(Ctx& c, const std::string& arg) {
    if (arg.empty()) {
        c.reply.push_back(std::string("INTFACE ") + intface_name(c.k.intface));
        return;
    }
    std::string a = upper(arg);
    for (const IntfaceName& n : INTFACES) {
        if (std::string_view(n.name).substr(0, a.size()) != a) continue;
        c.reply.push_back(std::string("INTFACE was ") + intface_name(c.k.intface));
        c.k.intface = n.value;
        return;
    }
    c.reply.push_back(BAD_PARAMETER);
}

void cmd_monitor(Ctx& c, const std::string& arg) {
    const char* now = c.k.monitor_on ? "ON" : "OFF";
    if (arg.empty()) {
        c.reply.push_back(std::string("MONITOR ") + now);
        return;
    }
    std::string a = upper(arg);
    if (a == "ON" || a == "YES") c.k.monitor_on = true;
    else if (a == "OFF" || a == "NO") c.k.monitor_on = false;
    else {
        c.reply.push_back(BAD_PARAMETER);
        return;
    }
    c.reply.push_back(std::string("MONITOR was ") + now);
}

void cmd_mycall(Ctx& c, const std::string& arg) {
    if (arg.empty()) {
        c.reply.push_back("MYCALL " + c.k.mycall);
        return;
    }
    std::string call = upper(arg);
    if (!valid_callsign(call)) {
        c.reply.push_back(BAD_PARAMETER);
        return;
    }
    c.reply.push_back("MYCALL was " + c.k.mycall);
    c.k.mycall = call;
}

void cmd_reset(Ctx& c, const std::string&) {
    drop_all_links(c.k);
    c.k.converse = false;
    if (c.k.intface == Intface::host) {
        enter_host(c.k);
        return;
    }
    c.k.mode = Mode::normal;
    c.reply = banner_lines(c.k);
}

void cmd_trace(Ctx& c, const std::string& arg) {
    const char* now = c.k.trace_on ? "ON" : "OFF";
    if (arg.empty()) {
        c.reply.push_back(std::string("TRACE ") + now);
        return;
    }
    std::string a = upper(arg);
    if (a == "ON" || a == "YES") c.k.trace_on = true;
    else if (a == "OFF" || a == "NO") c.k.trace_on = false;
    else {
        c.reply.push_back(BAD_PARAMETER);
        return;
    }
    c.reply.push_back(std::string("TRACE was ") + now);
}

void cmd_version(Ctx& c, const std::string&) {
    c.reply.push_back("KAMSIM simulated All Mode TNC, firmware generation " +
                      std::to_string(c.k.cfg.firmware));
}

struct Command {
    const char* name;
    int min_len; // the shortest abbreviation taken
    void (*run)(Ctx&, const std::string&);
    const char* help;
};

constexpr Command COMMANDS[] = {
    {"AMTOR", 2, cmd_amtor, "AMTOR [call]       AMTOR standby on HF, or call a station"},
    {"CONNECT", 1, cmd_connect, "CONNECT call       connect on the current stream (C)"},
    {"CONVERSE", 4, cmd_converse, "CONVERSE           converse mode (K); Ctrl-C returns"},
    {"K", 1, cmd_converse, nullptr},
    {"CTEXT", 2, cmd_ctext, "CTEXT [text]       text sent to stations that connect"},
    {"DAYTIME", 2, cmd_daytime, "DAYTIME [yymmddhhmmss]  show or set the clock"},
    {"DISCONNECT", 1, cmd_disconnect, "DISCONNECT         disconnect the current stream (D)"},
    {"FEC", 3, cmd_fec, "FEC                FEC transmission on HF"},
    {"HELP", 1, cmd_help, "HELP               this list (?)"},
    {"?", 1, cmd_help, nullptr},
    {"INTFACE", 3, cmd_intface, "INTFACE [TERMINAL|NEWUSER|HOST|BBS]  (HOST, then RESET)"},
    {"LAMTOR", 2, cmd_lamtor, "LAMTOR             listen to AMTOR on HF"},
    {"MONITOR", 1, cmd_monitor, "MONITOR [ON|OFF]   show heard traffic"},
    {"MYCALL", 2, cmd_mycall, "MYCALL [call]      show or set the station callsign"},
    {"PACKET", 3, cmd_packet, "PACKET             HF port back to packet"},
    {"RESET", 5, cmd_reset, "RESET              restart (host mode after INTFACE HOST)"},
    {"TRACE", 2, cmd_trace, "TRACE [ON|OFF]     heard frames also as a hex trace"},
    {"VERSION", 1, cmd_version, "VERSION            firmware"},
};

void cmd_help(Ctx& c, const std::string&) {
    c.reply.push_back("Commands (with stream selection |x VHF, ~x HF):");
    for (const Command& cmd : COMMANDS)
        if (cmd.help) c.reply.push_back(std::string("  ") + cmd.help);
}

const Command* find_command(const std::string& word) {
    std::string w = upper(word);
    for (const Command& c : COMMANDS) {
        std::string_view name = c.name;
        if (int(w.size()) >= c.min_len && w.size() <= name.size() && name.substr(0, w.size()) == w)
            return &c;
    }
    return nullptr;
}

} // namespace

std::string kam_clock_text(const Kam& k, int64_t now_ms) {
    int64_t t = k.clock_base_s + (now_ms - k.clock_set_ms) / 1000;
    int64_t days = t / 86400, secs = t % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    int y, m, d;
    civil_from_days(days, y, m, d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d %02d:%02d:%02d", y % 100, m, d,
                  int(secs / 3600), int(secs / 60 % 60), int(secs % 60));
    return buf;
}

void run_command(Kam& k, char port, char stream, std::string_view line,
                 std::vector<std::string>& reply) {
    std::string word, rest;
    split_word(line, word, rest);
    if (word.empty()) return;
    const Command* c = find_command(word);
    if (!c) {
        reply.push_back("EH?");
        return;
    }
    Ctx ctx{k, port, stream, reply};
    c->run(ctx, rest);
}

} // namespace kamsim
