// Long options: --help and --version answer and end the program before anything else
// happens; any other argument that begins with "--" is an error.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/app.h"
#include "core/version.h"

namespace {

const char* const USAGE =
    "Usage: quorrel [-d] [-h]\n"
    "       quorrel --help | --version\n"
    "       quorrel --adif [--utc] QSOLOG [OUT.adi]\n"
    "A full-screen terminal for the Kantronics All Mode (KAM) TNC, in its normal\n"
    "mode and in host mode, with a window per stream.\n"
    "\n"
    "Switches (letters may share one dash, as in -hd):\n"
    "  -d            pause before every start-up step (a trace for finding trouble)\n"
    "  -h            start in host mode: the KAM is in host mode already\n"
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

// Whether this program is the one in a CMake build directory (an installed copy is not).
bool runs_from_build_tree() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return false;
    return std::filesystem::exists(exe.parent_path() / "CMakeCache.txt", ec);
}

} // namespace

int answer_long_options(int argc, char** argv, std::string& out, std::string& err) {
    out.clear();
    err.clear();
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg || arg[0] != '-') break; // the switches end here
        if (arg[1] != '-') continue;       // a single-dash switch
        if (arg[2] == 0) break;           // "--": no switches after it
        if (std::strcmp(arg, "--help") == 0) {
            out = USAGE;
            if (runs_from_build_tree()) out += SOURCE_TREE;
            out += MORE;
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0) {
            out = std::string(QUORREL_NAME) + " " + QUORREL_VERSION + "\n";
            return 0;
        }
        err = std::string("quorrel: unknown option ") + arg + "\n" +
              "Try 'quorrel --help' for the switches and files.\n";
        return 2;
    }
    return -1;
}
