// The configuration reader: each input is a quorrel.cfg, read as at start-up. Every
// setting must come out within its room and range.
#include "fuzz_support.h"

#include <fstream>

#include "app/config.h"

namespace {

bool colour_ok(uint8_t c) { return c <= 15; }

void check_settings() {
    const Config& c = g_config;
    for (const std::string* name : {&c.initfile, &c.exitfile, &c.autologfile, &c.logfile})
        FUZZ_CHECK(name->size() <= 79);
    FUZZ_CHECK(c.sound_file.size() <= 79);
    FUZZ_CHECK(c.logger.size() <= 511);
    FUZZ_CHECK(c.mycall.size() <= 9);
    FUZZ_CHECK(c.commport <= 4);
    FUZZ_CHECK(c.portspeed >= 1 && c.portspeed <= 115200);
    FUZZ_CHECK(c.sound == "alsa" || c.sound == "wav" || c.sound == "bell" || c.sound == "off");
    // Reads the whole struct as a byte array starting at statfg, so it holds only while statfg is
    // the first member and every member is a single byte.
    const uint8_t* colours = &g_colors.statfg;
    for (size_t i = 0; i < sizeof(ColorScheme); ++i) FUZZ_CHECK(colour_ok(colours[i]));
    for (const std::string& d : c.com_device) FUZZ_CHECK(!d.empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz::work_dir() + "/quorrel.cfg";
    {
        // The inner block closes the stream, flushing it to disk before the reader opens the path;
        // trunc drops the tail of a longer earlier input.
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // Settings are global and outlive one call, so without this a result could depend on earlier
    // inputs.
    reset_config();
    std::string out, reason;
    const int errors = read_config_text(path, out, reason);
    // A positive count is accepted, and the settings must hold even then.
    FUZZ_CHECK(errors >= 0);
    check_settings();
    return 0;
}
