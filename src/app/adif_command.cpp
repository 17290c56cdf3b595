// quorrel --adif [--utc] QSOLOG [OUT.adi]: a QSO log file converted to ADIF, for
// logbook programs, contest loggers and QSL services; to standard output without OUT or
// with OUT "-", from standard input with QSOLOG "-". The log's dates and times are the
// local clock's and are put into UTC, unless --utc (or LOGUTC in the configuration here)
// says the log holds UTC already.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "adif/adif.h"
#include "app/app.h"
#include "app/config.h"
#include "core/config.h"
#include "platform/dos/clock.h"
#include "platform/dos/textfile.h"

namespace {

constexpr const char* ADIF_USAGE = "Usage: quorrel --adif [--utc] QSOLOG [OUT.adi]\n";
// The name that stands for the standard input (as QSOLOG) or output (as OUT).
constexpr const char* STANDARD = "-";

// The ADIF text on standard output, with the line ends it has in a file.
bool write_stdout(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0;
}

// The file a name given on the command line stands for, "-" as the standard stream.
std::string file_of(const std::string& name, const char* standard) { return name == STANDARD ? standard : name; }

// The arguments after --adif: --utc, then the log and OUT ("--" ends the switches).
struct AdifArgs {
    bool utc = false;
    std::vector<std::string> names;
};
bool read_args(int argc, char** argv, AdifArgs& a) {
    bool switches = true;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        if (switches && arg == "--") {
            switches = false;
        } else if (switches && arg == "--utc") {
            a.utc = true;
        } else if (arg.empty() || (switches && arg.size() > 1 && arg[0] == '-')) {
            return false;
        } else {
            a.names.push_back(arg);
        }
    }
    return !a.names.empty() && a.names.size() <= 2;
}

} // namespace

bool is_adif_command(int argc, char** argv) { return argc >= 2 && argv[1] && std::strcmp(argv[1], "--adif") == 0; }

int adif_command(int argc, char** argv) {
    AdifArgs a;
    if (!read_args(argc, argv, a)) {
        std::fputs(ADIF_USAGE, stderr);
        return ADIF_NOT_A_LOG;
    }
    const std::string log = a.names[0];
    const std::string out = a.names.size() == 2 ? a.names[1] : STANDARD;
    const char* log_name = log == STANDARD ? "standard input" : log.c_str();
    // Never write over the log being read (the same file by any name or link).
    if (tf_same_file(file_of(log, "/dev/stdin"), file_of(out, "/dev/stdout"))) {
        std::fprintf(stderr, "quorrel: %s: is the QSO log being read (%s); nothing written\n",
                     out == STANDARD ? "standard output" : out.c_str(), log_name);
        return ADIF_NOT_A_LOG;
    }
    // MYCALL and LOGUTC from the configuration in the current folder, when it sets them.
    std::string ignored;
    read_config_text(CONFIG_FILE_NAME, ignored);
    const AdifTimes times = a.utc || g_config.logutc ? AdifTimes::utc : AdifTimes::local;
    AdifConversion c = adif_convert_log(log, adif_station_call(), clock_now_utc(), times);
    for (const std::string& m : c.messages) std::fprintf(stderr, "quorrel: %s: %s\n", log_name, m.c_str());
    if (c.status == ADIF_NOT_A_LOG) return ADIF_NOT_A_LOG;
    if (out != STANDARD) {
        if (const int error = tf_replace_whole(out, c.text)) {
            std::fprintf(stderr, "quorrel: %s: cannot be written: %s\n", out.c_str(), tf_error_text(error).c_str());
            return ADIF_NOT_A_LOG;
        }
    } else if (!write_stdout(c.text)) {
        std::fprintf(stderr, "quorrel: the standard output cannot be written\n");
        return ADIF_NOT_A_LOG;
    }
    return c.status;
}
