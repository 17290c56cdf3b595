// The command line: the switches, --help and --version (which answer and end the
// program before anything else happens), and the line for this run with its speed.
// Anything else is an error told with the usage, before anything else happens too.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "app/app.h"
#include "core/text.h"
#include "core/version.h"
#include "platform/pc/net_line.h"

namespace {

const char* const USAGE =
    "Usage: quorrel [-d] [-h] [-b SPEED] [LINE]\n"
    "       quorrel --help | --version\n"
    "       quorrel --adif [--utc] QSOLOG [OUT.adi]\n"
    "A full-screen terminal for the Kantronics All Mode (KAM) TNC, in its normal\n"
    "mode and in host mode, with a window per stream.\n"
    "\n"
    "LINE, the KAM's line for this run in place of the configured COMn of COMMPORT:\n"
    "  a device path (/dev/ttyUSB0), tcp:HOST:PORT or rfc2217:HOST:PORT (a serial\n"
    "  port on the network), or sim (the built-in simulated KAM). Without LINE and\n"
    "  without a quorrel.cfg, Quorrel starts on the simulator.\n"
    "\n"
    "Switches (letters may share one dash, as in -hd):\n"
    "  -d            pause before every start-up step (a trace for finding trouble)\n"
    "  -h            start in host mode: the KAM is in host mode already\n"
    "  -b SPEED, --speed SPEED\n"
    "                the line's speed for this run (1 to 115200 bps), in place of\n"
    "                PORTSPEED\n"
    "  --help        this text\n"
    "  --version     the program's name and version\n"
    "  --adif [--utc] QSOLOG [OUT.adi]\n"
    "                convert a QSO log file to ADIF 3.1 (ADI) for logbook programs,\n"
    "                to OUT.adi or the standard output (- is the standard input or\n"
    "                output), its local times put into UTC (--utc: the log holds\n"
    "                UTC already); exit status 0 when every entry was converted\n"
    "                whole, 1 when some were not (each told on the standard\n"
    "                error), 2 when the file is no QSO log\n"
    "\n"
    "Exit status: 0 after ALT-X, 1 when start-up cannot go on (the line cannot be\n"
    "opened, say), 2 for a wrong command line, 128 + N when signal N ended it.\n"
    "\n"
    "Files, read from the current directory:\n"
    "  quorrel.cfg   the settings; a short sample is written when there is none\n"
    "  quorrel.key   the function-key definitions\n"
    "  ignore.ver    when present, the start-up notice about the program's age is\n"
    "                not shown\n"
    "\n"
    "Environment:\n"
    "  QUORREL_COM1 ... QUORREL_COM4\n"
    "                what a COM port is wired to, over quorrel.cfg: a device path,\n"
    "                sim (the built-in simulated KAM), tcp:HOST:PORT or\n"
    "                rfc2217:HOST:PORT (a serial port on the network)\n"
    "  QUORREL_SOUND alsa, bell, off or wav:FILE, over SOUND in quorrel.cfg\n"
    "  QUORREL_SIM_SCENARIO, QUORREL_SIM_FIRMWARE\n"
    "                the built-in simulator's scenario file and firmware generation\n"
    "  QUORREL_SIM_LOG\n"
    "                a file to which the built-in simulator logs the bytes both ways\n"
    "  QUORREL_LOCK_DIR\n"
    "                where a serial device's lock file goes (default /var/lock,\n"
    "                else /run/lock)\n"
    "\n";

// Shown only when the program runs from its build directory in the source tree.
const char* const SOURCE_TREE =
    "In the source tree:\n"
    "  scripts/run   build if needed, then start Quorrel on the built-in simulated\n"
    "                KAM\n"
    "  scripts/test  build and run every test\n"
    "\n";

const char* const MORE = "More in quorrel(1) and the README.\n";

// The usage lines alone, for a wrong command line.
std::string usage_lines() {
    std::string usage = USAGE;
    return usage.substr(0, usage.find("A full-screen"));
}

// A wrong command line: what is wrong, the usage and the hint to --help.
int usage_error(const std::string& what, std::string& err) {
    err = "quorrel: " + what + "\n" + usage_lines() + "Try 'quorrel --help' for more.\n";
    return EXIT_USAGE;
}

// A speed from the command line: 1 to 115200 bits per second.
bool parse_speed(const char* text, int32_t& speed) {
    if (!text || !*text) return false;
    long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        if (value > MAX_LINE_SPEED) return false;
    }
    if (value < 1) return false;
    speed = static_cast<int32_t>(value);
    return true;
}

// Whether an argument names a line; when it does not, why (empty: it is no line at all).
bool names_line(const std::string& arg, std::string& why) {
    why.clear();
    if (equal_nocase(arg, "sim")) return true;
    if (is_net_binding(arg)) {
        NetBinding binding;
        return parse_net_binding(arg, binding, why);
    }
    return arg.find('/') != std::string::npos;
}

// What is wrong with an argument that is neither a switch nor a line.
std::string not_a_line(const std::string& arg) {
    std::string what = arg + " is neither a switch nor a line (a device path, tcp:HOST:PORT,\n"
                             "rfc2217:HOST:PORT or sim)";
    std::error_code ec;
    const std::string in_dev = "/dev/" + arg;
    if (!arg.empty() && std::filesystem::exists(in_dev, ec)) what += "; did you mean " + in_dev + "?";
    return what;
}

} // namespace

bool runs_from_build_tree() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return false;
    return std::filesystem::exists(exe.parent_path() / "CMakeCache.txt", ec);
}

std::string build_tree_source_dir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    std::ifstream cache(exe.parent_path() / "CMakeCache.txt");
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    for (std::string line; std::getline(cache, line);)
        if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
    return {};
}

int read_command_line(int argc, char** argv, std::string& out, std::string& err) {
    out.clear();
    err.clear();
    bool switches_end = false; // after "--" every argument is a line
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        const bool switch_like = !switches_end && arg.size() > 1 && arg[0] == '-';
        if (switch_like && arg == "--") {
            switches_end = true;
            continue;
        }
        if (switch_like && arg[1] == '-') {
            if (arg == "--help") {
                out = USAGE;
                if (runs_from_build_tree()) out += SOURCE_TREE;
                out += MORE;
                return EXIT_LEFT;
            }
            if (arg == "--version") {
                out = std::string(QUORREL_NAME) + " " + QUORREL_VERSION + "\n";
                return EXIT_LEFT;
            }
            const bool speed_next = arg == "--speed";
            if (speed_next || arg.compare(0, 8, "--speed=") == 0) {
                const char* value = speed_next ? (i + 1 < argc ? argv[++i] : nullptr) : argv[i] + 8;
                if (!parse_speed(value, g_app.line_speed))
                    return usage_error("--speed needs a speed of 1 to 115200 bps", err);
                continue;
            }
            err = "quorrel: unknown option " + arg + "\n" +
                  "Try 'quorrel --help' for the switches and files.\n";
            return EXIT_USAGE;
        }
        if (switch_like) {
            for (size_t k = 1; k < arg.size(); ++k) {
                const char letter = arg[k];
                if (letter == 'd') g_app.debug_trace = true;
                if (letter == 'h') g_app.startup_host = true;
                if (letter != 'b') continue;
                // -b takes the rest of its argument, or the next one.
                const char* value = k + 1 < arg.size() ? argv[i] + k + 1 : (i + 1 < argc ? argv[++i] : nullptr);
                if (!parse_speed(value, g_app.line_speed))
                    return usage_error("-b needs a speed of 1 to 115200 bps", err);
                break;
            }
            continue;
        }
        // A single dash holds no switch letters.
        if (!switches_end && arg == "-") continue;
        if (!g_app.line.empty())
            return usage_error("one line only: " + g_app.line + " and " + arg + " were named", err);
        std::string why;
        if (!names_line(arg, why)) return usage_error(why.empty() ? not_a_line(arg) : why, err);
        g_app.line = arg;
    }
    return -1;
}
