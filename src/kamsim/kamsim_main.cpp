// kamsim: the simulated KAM as a program. It serves a new pseudo-terminal (and prints
// the path to give to Quorrel), a serial device or a TCP port, runs the model with a
// scenario, reads the line only as fast as the model's input buffer takes bytes (CTS
// low on a serial device while it is full), and can log every byte both ways.
#include "core/version.h"
#include "kamsim/kamsim.h"
#include "platform/pc/kamsim_port.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const USAGE =
    "usage: kamsim [options]\n"
    "A simulated Kantronics All Mode TNC for Quorrel. Without --device it opens a\n"
    "pseudo-terminal and prints its path on the first line (\"kamsim: serving PATH\");\n"
    "bind Quorrel to it with COM1 PATH in quorrel.cfg.\n"
    "\n"
    "  --device PATH     serve this serial device (raw 8N1, RTS/CTS) instead\n"
    "  --listen PORT     serve TCP connections on this port instead (raw bytes, one\n"
    "                    connection at a time, a new one replacing the old; HOST:PORT\n"
    "                    or [ADDRESS]:PORT for one address only, 0 for a free port);\n"
    "                    bind Quorrel to it with COM1 tcp:HOST:PORT\n"
    "  --speed N         line speed in bits per second (default 9600)\n"
    "  --firmware N      firmware generation (default 4; 5 and later take the CW\n"
    "                    lock and unlock codes L and U)\n"
    "  --scenario FILE   timed events and expectations (default: the built-in demo;\n"
    "                    the format is in kamsim-scenario(5))\n"
    "  --log FILE        log the bytes both ways: time, DTE (from the host) or DCE\n"
    "                    (from kamsim), hex and text; and the host's RTS changes\n"
    "                    (seen on a serial device; a pseudo-terminal has no RTS)\n"
    "  --mycall CALL     the simulator's MYCALL (default NOCALL)\n"
    "  --host            start in host mode, as after INTFACE HOST and RESET\n"
    "  --autobaud        at power-on say \"PRESS (*) TO SET BAUD RATE\" until a * comes\n"
    "  --rough SEED      a rough line: now and then a cut frame, a run of FENDs, a busy\n"
    "                    station, FRMR, a restart in a frame, CR LF line ends (the same\n"
    "                    SEED repeats a run)\n"
    "  --version         the program's name and version\n"
    "  --help            this text\n"
    "\n"
    "kamsim ends on SIGTERM or SIGINT, or when the scenario's end event comes. It\n"
    "lists failed expectations on stderr and then exits with status 1.\n";

struct Options {
    std::string device;
    std::string listen;
    long speed = 9600;
    int firmware = 4;
    std::string scenario;
    std::string log;
    std::string mycall;
    bool host = false;
    bool autobaud = false;
    uint64_t rough = 0;
};

// A whole positive number, or -1.
long parse_number(const char* s) {
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    return (end == s || *end != 0 || v <= 0) ? -1 : v;
}

// Read the options; 0 to go on, else the exit status (help shown, or an error).
int parse_options(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(USAGE, stdout);
            return -1;
        }
        if (a == "--version") {
            std::printf("kamsim (%s) %s\n", QUORREL_NAME, QUORREL_VERSION);
            return -1;
        }
        if (a == "--host") {
            o.host = true;
            continue;
        }
        if (a == "--autobaud") {
            o.autobaud = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "kamsim: %s needs a value (see --help)\n", a.c_str());
            return 2;
        }
        const char* v = argv[++i];
        if (a == "--device") o.device = v;
        else if (a == "--listen") o.listen = v;
        else if (a == "--scenario") o.scenario = v;
        else if (a == "--log") o.log = v;
        else if (a == "--mycall") o.mycall = v;
        else if (a == "--speed" && parse_number(v) > 0) o.speed = parse_number(v);
        else if (a == "--firmware" && parse_number(v) > 0) o.firmware = int(parse_number(v));
        else if (a == "--rough" && parse_number(v) > 0) o.rough = uint64_t(parse_number(v));
        else {
            std::fprintf(stderr, "kamsim: bad option %s %s (see --help)\n", a.c_str(), v);
            return 2;
        }
    }
    if (!o.device.empty() && !o.listen.empty()) {
        std::fprintf(stderr, "kamsim: --device and --listen do not go together (see --help)\n");
        return 2;
    }
    return 0;
}

// Hex lines of a chunk of bytes for the log.
void log_bytes(std::FILE* log, int64_t ms, const char* dir, const uint8_t* b, int n) {
    if (!log) return;
    for (int i = 0; i < n; i += 16) {
        std::string l = kamsim::hexdump_line(ms, dir, b + i, std::min(16, n - i));
        std::fprintf(log, "%s\n", l.c_str());
    }
    std::fflush(log);
}

} // namespace

int main(int argc, char** argv) {
    Options opt;
    int r = parse_options(argc, argv, opt);
    if (r != 0) return r < 0 ? 0 : r;

    kamsim::Scenario sc;
    std::string error;
    bool ok = opt.scenario.empty()
                  ? kamsim::parse_scenario(kamsim::demo_scenario_text(), sc, error)
                  : kamsim::load_scenario_file(opt.scenario, sc, error);
    if (!ok) {
        std::fprintf(stderr, "kamsim: scenario %s\n", error.c_str());
        return 2;
    }
    kamsim::KamConfig cfg;
    cfg.firmware = opt.firmware;
    cfg.bps = opt.speed;
    cfg.start_in_host = opt.host;
    cfg.autobaud = opt.autobaud;
    cfg.rough_seed = opt.rough;
    if (!opt.mycall.empty()) cfg.mycall = kamsim::upper(opt.mycall);

    std::FILE* log = nullptr;
    if (!opt.log.empty()) {
        log = std::fopen(opt.log.c_str(), "ae");
        if (!log) {
            std::fprintf(stderr, "kamsim: %s: %s\n", opt.log.c_str(), std::strerror(errno));
            return 2;
        }
    }

    KamPort port;
    ok = !opt.listen.empty()  ? kamport_listen(port, opt.listen, error)
         : opt.device.empty() ? kamport_open_pty(port, error)
                              : kamport_open_device(port, opt.device, opt.speed, error);
    if (!ok) {
        std::fprintf(stderr, "kamsim: %s\n", error.c_str());
        return 2;
    }
    kamport_catch_stop_signals();
    std::printf("kamsim: serving %s\n", port.path.c_str());
    std::fflush(stdout);

    static kamsim::Kam kam; // large: not on the stack
    kamsim::kam_init(kam, cfg, std::move(sc));
    const int64_t t0 = kamport_now_ms();
    std::vector<uint8_t> pending; // taken from the model, not yet taken by the line
    bool cts_told = true;         // the CTS the line was last given
    uint8_t buf[512];
    int status = 0;

    for (;;) {
        int64_t now = kamport_now_ms() - t0;
        bool rts = kamport_host_rts(port);
        if (log && rts != kam.rts) {
            std::fprintf(log, "%s\n", kamsim::rts_log_line(now, rts).c_str());
            std::fflush(log);
        }
        kamsim::kam_set_rts(kam, rts, now);
        if (pending.empty()) {
            int n = kamsim::kam_take_output(kam, buf, int(sizeof buf), now);
            pending.assign(buf, buf + n);
        }
        if (!pending.empty()) {
            int w = kamport_write(port, pending.data(), int(pending.size()));
            if (w < 0) {
                std::fprintf(stderr, "kamsim: %s: the line failed\n", port.path.c_str());
                status = 2;
                break;
            }
            log_bytes(log, now, "DCE", pending.data(), w);
            pending.erase(pending.begin(), pending.begin() + w);
        }
        if (kam.finished && pending.empty() && kamsim::kam_pending_output(kam) == 0) break;

        // While the line is full only timed events wake us, else also output falling due.
        int64_t wake = !pending.empty()          ? (kam.timeline.empty() ? -1 : kam.timeline.front().at_ms)
                       : kamsim::kam_next_wake(kam, now);
        int timeout = wake < 0 ? -1 : int(std::max<int64_t>(0, wake - now));
        bool held = !rts && kamsim::kam_pending_output(kam) > 0;
        if (held && (timeout < 0 || timeout > 20)) timeout = 20; // watch the modem lines
        if (kam.finished && (timeout < 0 || timeout > 100)) timeout = 100;
        // The input buffer: read only what it has room for, the rest waits in the line
        // (held back there by the RTS wire, our CTS, on a serial device).
        size_t room = kamsim::kam_input_room(kam, now);
        bool cts = kamsim::kam_cts(kam, now);
        if (cts != cts_told) {
            cts_told = cts;
            kamport_set_cts(port, cts);
            if (log) {
                std::fprintf(log, "%s\n", kamsim::cts_log_line(now, cts).c_str());
                std::fflush(log);
            }
        }
        if (room == 0) {
            int64_t due = kamsim::kam_next_wake(kam, now);
            int until = due < 0 ? 20 : int(std::max<int64_t>(1, due - now));
            if (timeout < 0 || timeout > until) timeout = until;
        }
        int found = kamport_wait(port, !pending.empty(), timeout, room > 0);
        if (found & KAMPORT_STOP) break;
        if (found & KAMPORT_READABLE) {
            int n = kamport_read(port, buf, int(std::min(sizeof buf, room)));
            if (n < 0) {
                std::fprintf(stderr, "kamsim: %s: the line is gone\n", port.path.c_str());
                status = 2;
                break;
            }
            now = kamport_now_ms() - t0;
            log_bytes(log, now, "DTE", buf, n);
            for (int i = 0; i < n; ++i) kamsim::kam_receive(kam, buf[i], now);
        }
    }

    std::vector<std::string> failures = kamsim::kam_failures(kam, true);
    for (const std::string& f : failures) std::fprintf(stderr, "kamsim: expectation failed: %s\n", f.c_str());
    if (!failures.empty() && status == 0) status = 1;
    if (log) std::fclose(log);
    kamport_close(port);
    return status;
}
