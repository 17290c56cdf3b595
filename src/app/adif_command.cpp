// quorrel --adif QSOLOG [OUT.adi]: a QSO log file converted to ADIF, for logbook
// programs, contest loggers and QSL services; to standard output without OUT.
#include <cstdio>
#include <cstring>
#include <string>

#include "adif/adif.h"
#include "app/app.h"
#include "app/config.h"
#include "platform/dos/clock.h"
#include "platform/dos/textfile.h"

namespace {

constexpr const char* ADIF_USAGE = "Usage: quorrel --adif QSOLOG [OUT.adi]\n";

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

} // namespace

bool is_adif_command(int argc, char** argv) { return argc >= 2 && argv[1] && std::strcmp(argv[1], "--adif") == 0; }

int adif_command(int argc, char** argv) {
    if (argc < 3 || argc > 4 || !argv[2][0] || (argc == 4 && !argv[3][0])) {
        std::fputs(ADIF_USAGE, stderr);
        return ADIF_NOT_A_LOG;
    }
    const std::string log = argv[2];
    // MYCALL from the configuration in the current folder, when it sets one.
    std::string ignored;
    read_config_text(CONFIG_FILE_NAME, ignored);
    AdifConversion c = adif_convert_log(log, adif_station_call(), clock_now_utc());
    for (const std::string& m : c.messages) std::fprintf(stderr, "quorrel: %s: %s\n", log.c_str(), m.c_str());
    if (c.status == ADIF_NOT_A_LOG) return ADIF_NOT_A_LOG;
    if (argc == 4) {
        if (const int error = tf_replace_whole(argv[3], c.text)) {
            std::fprintf(stderr, "quorrel: %s: cannot be written: %s\n", argv[3], tf_error_text(error).c_str());
            return ADIF_NOT_A_LOG;
        }
    } else if (!write_stdout(c.text)) {
        std::fprintf(stderr, "quorrel: the standard output cannot be written\n");
        return ADIF_NOT_A_LOG;
    }
    return c.status;
}
