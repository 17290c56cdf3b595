#include "app/config.h"

#include <cstdio>
#include <cstdint>
#include <optional>
#include <string>

#include "app/app.h"
#include "core/text.h"
#include "platform/dos/env.h"
#include "platform/dos/textfile.h"


namespace {

constexpr size_t FILE_NAME_ROOM = 79;
// The key prompt that ends the console text of the file.
constexpr const char* KEY_PROMPT = "press any key to continue......";
// No configuration file is this long; reading stops there.
constexpr long long CONFIG_READ_LIMIT = 1 << 20;
constexpr size_t MYCALL_ROOM = 9;
constexpr size_t LOGGER_ROOM = 511;

// Colour names and their numbers.
struct ColorName {
    const char* name;
    uint8_t number;
};
constexpr ColorName COLOR_NAMES[] = {
    {"BLACK", 0},     {"BLUE", 1},         {"GREEN", 2},       {"CYAN", 3},
    {"RED", 4},       {"MAGENTA", 5},      {"BROWN", 6},       {"LIGHTGRAY", 7},
    {"DARKGRAY", 8},  {"LIGHTBLUE", 9},    {"LIGHTGREEN", 10}, {"LIGHTCYAN", 11},
    {"LIGHTRED", 12}, {"LIGHTMAGENTA", 13}, {"YELLOW", 14},     {"WHITE", 15},
};

// Colour targets, in the order of the ColorScheme.
struct ColorTarget {
    const char* name;
    uint8_t ColorScheme::*field;
};
constexpr ColorTarget COLOR_TARGETS[] = {
    {"STATFG", &ColorScheme::statfg},           {"STATBG", &ColorScheme::statbg},
    {"PRIFG", &ColorScheme::prifg},             {"PRIBG", &ColorScheme::pribg},
    {"LOCALFG", &ColorScheme::localfg},         {"LOCALBG", &ColorScheme::localbg},
    {"MAINFG", &ColorScheme::mainfg},           {"MAINBG", &ColorScheme::mainbg},
    {"MONFG", &ColorScheme::monfg},             {"MONBG", &ColorScheme::monbg},
    {"STREAMFG", &ColorScheme::streamfg},       {"STREAMBG", &ColorScheme::streambg},
    {"ECHOFG", &ColorScheme::echofg},           {"ECHOBG", &ColorScheme::echobg},
    {"POPUPFG", &ColorScheme::popupfg},         {"POPUPBG", &ColorScheme::popupbg},
    {"HELPFG", &ColorScheme::helpfg},           {"HELPBG", &ColorScheme::helpbg},
    {"SBFG", &ColorScheme::sbfg},               {"SBBG", &ColorScheme::sbbg},
    {"MENUBG", &ColorScheme::menubg},           {"MENUFG", &ColorScheme::menufg},
    {"MENUBDRBG", &ColorScheme::menubdrbg},     {"MENUBDRFG", &ColorScheme::menubdrfg},
    {"MENUSELBG", &ColorScheme::menuselbg},     {"MENUSELFG", &ColorScheme::menuselfg},
    {"MENUFIRSTBG", &ColorScheme::menufirstbg}, {"MENUFIRSTFG", &ColorScheme::menufirstfg},
    {"ENTRYFG", &ColorScheme::entryfg},         {"ENTRYBG", &ColorScheme::entrybg},
    {"ENTRYKEY", &ColorScheme::entrykey},       {"ENTRYMSG", &ColorScheme::entrymsg},
};

// The sample file written when there is none: eight strings, ten lines.
constexpr const char* SAMPLE_CONFIG[] = {
    "# Sample config file for Quorrel --- note that\n",
    "# only a few of the config options are shown\n",
    "# here....there are MANY more things you can\n",
    "# do from within this file!\n#\n",
    "# Please see the documentation for more info\n",
    "# about the format of this file.\n\n",
    "PORTSPEED: 9600\n",
    "COMMPORT: 1\n",
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The position of the first non-blank character at or after pos.
size_t skip_blanks(const std::string& s, size_t pos) {
    while (pos < s.size() && is_blank(s[pos])) ++pos;
    return pos;
}

// A decimal integer at the start of text (blanks skipped, optional sign), saturated
// to [lo, hi]; false when there is no number.
bool parse_number(const std::string& text, long lo, long hi, long& value) {
    size_t i = skip_blanks(text, 0);
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        if (v > 100000000000LL) v = 100000000000LL; // far beyond any room; stop growing
    }
    if (negative) v = -v;
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    value = static_cast<long>(v);
    return true;
}

// Everything one line of the file needs while it is applied.
struct LineContext {
    std::string value;  // the text after the keyword
    std::string from_keyword; // the line from its keyword on
    int number = 0;     // line number, from 1
    std::string* out = nullptr;
    int* errors = nullptr;
    long* commport = nullptr;
    long* portspeed = nullptr;
};

void print(LineContext& c, const std::string& text) { *c.out += text; }

std::string line_text(const char* format, int number) {
    char buf[160];
    std::snprintf(buf, sizeof buf, format, number);
    return buf;
}

void unrecognised(LineContext& c) {
    print(c, line_text("Error reading line number: %d\n", c.number));
    ++*c.errors;
}

void set_int16(LineContext& c, int16_t& field) {
    long v;
    if (parse_number(c.value, INT16_MIN, INT16_MAX, v)) field = static_cast<int16_t>(v);
}

// A count of 0 to 65535; values beyond take the nearest end.
void set_count16(LineContext& c, uint16_t& field) {
    long v;
    if (parse_number(c.value, 0, UINT16_MAX, v)) field = static_cast<uint16_t>(v);
}

void set_low8(LineContext& c, uint8_t& field) {
    long v;
    if (parse_number(c.value, INT16_MIN, INT16_MAX, v))
        field = static_cast<uint8_t>(static_cast<uint16_t>(static_cast<int16_t>(v)) & 0xFF);
}

void set_word(LineContext& c, std::string& field, size_t room) {
    size_t pos = 0;
    field = std::string(next_word(c.value, pos));
    if (field.size() > room) field.resize(room);
}

// The rest of the line after the keyword and the blanks that follow it.
std::string rest_of_line(LineContext& c) {
    std::string first, rest;
    split_at(c.from_keyword, ' ', first, rest);
    return rest;
}

void apply_color(LineContext& c) {
    size_t pos = 0;
    std::string target(next_word(c.value, pos));
    std::string color(next_word(c.value, pos));
    int result = set_color(target, color);
    if (result == 1) {
        print(c, line_text("Bad color name in line %d....\n", c.number));
        ++*c.errors;
    } else if (result == 2) {
        print(c, line_text("Error:  line %d:  You have asked me to set\n", c.number));
        print(c, "        a color to a system parameter that I don't\n");
        print(c, "        know anything about....input ignored.\n");
        ++*c.errors;
    }
}

void apply_hostecho(LineContext& c) {
    long v;
    if (parse_number(c.value, INT16_MIN, INT16_MAX, v))
        g_config.hostecho = static_cast<uint8_t>(static_cast<uint16_t>(static_cast<int16_t>(v)) & 0xFF);
    else
        g_config.hostecho = 0;
}

void apply_com(LineContext& c, int slot) {
    size_t pos = 0;
    std::string device(next_word(c.value, pos));
    if (device.empty()) {
        unrecognised(c);
        return;
    }
    g_config.com_device[slot] = device;
}

// SOUND alsa | wav FILE | bell | off
void apply_sound(LineContext& c) {
    size_t pos = 0;
    std::string kind(next_word(c.value, pos));
    for (char& ch : kind) ch = ascii_lower(ch);
    std::string file(next_word(c.value, pos));
    if (kind == "alsa" || kind == "bell" || kind == "off") {
        g_config.sound = kind;
    } else if (kind == "wav" && !file.empty()) {
        if (file.size() > FILE_NAME_ROOM) file.resize(FILE_NAME_ROOM);
        g_config.sound = kind;
        g_config.sound_file = file;
    } else {
        unrecognised(c);
    }
}

// CHARSET cp437 | latin1 | utf8, in any case, dashes and underscores ignored ("UTF-8")
void apply_charset(LineContext& c) {
    struct Named {
        const char* name;
        LineCharset charset;
    };
    static constexpr Named NAMES[] = {
        {"cp437", LineCharset::cp437}, {"latin1", LineCharset::latin1}, {"iso88591", LineCharset::latin1},
        {"utf8", LineCharset::utf8}};
    size_t pos = 0;
    std::string word;
    for (char ch : std::string(next_word(c.value, pos)))
        if (ch != '-' && ch != '_') word += ascii_lower(ch);
    for (const Named& n : NAMES)
        if (word == n.name) {
            g_config.charset = n.charset;
            return;
        }
    unrecognised(c);
}

// SCREEN 80x25 (a fixed size, 80x24 and up) | FULL (the terminal's size)
void apply_screen(LineContext& c) {
    size_t pos = 0;
    std::string size(next_word(c.value, pos));
    for (char& ch : size) ch = ascii_lower(ch);
    if (size == "full") {
        g_config.screen_cols = g_config.screen_rows = 0;
        return;
    }
    const size_t x = size.find('x');
    long cols = 0, rows = 0;
    if (x == std::string::npos || !parse_number(size.substr(0, x), 0, 9999, cols) ||
        !parse_number(size.substr(x + 1), 0, 9999, rows) || cols < 80 || rows < 24 || cols > 512 ||
        rows > 256) {
        unrecognised(c);
        return;
    }
    g_config.screen_cols = static_cast<int16_t>(cols);
    g_config.screen_rows = static_cast<int16_t>(rows);
}

struct ConfigKey {
    const char* name;
    void (*apply)(LineContext&);
};

// The keys of the file, in the order they are tried.
const ConfigKey CONFIG_KEYS[] = {
    {"MORSESPEED", [](LineContext& c) { set_int16(c, g_config.morsespeed); }},
    {"MORSETONE", [](LineContext& c) { set_int16(c, g_config.morsetone); }},
    {"KAMVERSION", [](LineContext& c) { set_low8(c, g_config.kamversion); }},
    {"HFPACLEN", [](LineContext& c) { set_low8(c, g_config.hfpaclen); }},
    {"VHFPACLEN", [](LineContext& c) { set_low8(c, g_config.vhfpaclen); }},
    {"PORTSPEED", [](LineContext& c) { parse_number(c.value, INT32_MIN, INT32_MAX, *c.portspeed); }},
    {"STARTHOST", [](LineContext&) { g_config.starthost = true; }},
    {"ENDHOST", [](LineContext&) { g_config.endhost = true; }},
    {"CAPBUFF", [](LineContext& c) { set_count16(c, g_config.capbuff); }},
    {"COMMPORT", [](LineContext& c) { parse_number(c.value, INT16_MIN, INT16_MAX, *c.commport); }},
    {"MARGINBELL", [](LineContext& c) { set_low8(c, g_config.marginbell); }},
    {"NORMALECHO", [](LineContext& c) { set_low8(c, g_config.normalecho); }},
    {"HOSTECHO", apply_hostecho},
    {"INITFILE", [](LineContext& c) { set_word(c, g_config.initfile, FILE_NAME_ROOM); }},
    {"EXITFILE", [](LineContext& c) { set_word(c, g_config.exitfile, FILE_NAME_ROOM); }},
    {"AUTOLOGFILE", [](LineContext& c) { set_word(c, g_config.autologfile, FILE_NAME_ROOM); }},
    {"LOGFILE", [](LineContext& c) { set_word(c, g_config.logfile, FILE_NAME_ROOM); }},
    {"LOGGER",
     [](LineContext& c) {
         g_config.logger = rest_of_line(c);
         if (g_config.logger.size() > LOGGER_ROOM) g_config.logger.resize(LOGGER_ROOM);
     }},
    {"ASKLOGGER", [](LineContext& c) { g_config.asklogger = starts_with_nocase(rest_of_line(c), "YES"); }},
    {"COLOR", apply_color},
    {"MYCALL",
     [](LineContext& c) {
         set_word(c, g_config.mycall, MYCALL_ROOM);
         g_config.mycall_set = true;
     }},
};

// The device bindings, the sound output and the ADIF log and clock, tried after the keys above so
// that they never shadow them.
const ConfigKey LATER_KEYS[] = {
    {"COM1", [](LineContext& c) { apply_com(c, 0); }},
    {"COM2", [](LineContext& c) { apply_com(c, 1); }},
    {"COM3", [](LineContext& c) { apply_com(c, 2); }},
    {"COM4", [](LineContext& c) { apply_com(c, 3); }},
    {"SOUND", apply_sound},
    {"CHARSET", apply_charset},
    {"SCREEN", apply_screen},
    {"ADIFLOG", [](LineContext& c) { set_word(c, g_config.adiflog, FILE_NAME_ROOM); }},
    {"LOGUTC", [](LineContext& c) { g_config.logutc = starts_with_nocase(rest_of_line(c), "YES"); }},
};

const ConfigKey* find_key(const std::string& keyword) {
    for (const ConfigKey& k : CONFIG_KEYS)
        if (starts_with_nocase(keyword, k.name)) return &k;
    for (const ConfigKey& k : LATER_KEYS)
        if (starts_with_nocase(keyword, k.name)) return &k;
    return nullptr;
}

// Apply one piece of a line as read from the file. A NUL ends the line too, as it ends
// the text of any line buffer.
void apply_line(std::string line, LineContext& c) {
    size_t cut = line.find_first_of(std::string("#\n\r\0", 4));
    if (cut != std::string::npos) line.resize(cut);
    if (line.find_first_not_of(' ') == std::string::npos) return;
    size_t pos = 0;
    std::string keyword(next_word(line, pos));
    const ConfigKey* key = keyword.empty() ? nullptr : find_key(keyword);
    if (!key) {
        unrecognised(c);
        return;
    }
    c.from_keyword = line.substr(skip_blanks(line, 0));
    c.value = line.substr(pos);
    key->apply(c);
}

} // namespace

int set_color(const std::string& target, const std::string& color) {
    const ColorName* found_color = nullptr;
    for (const ColorName& c : COLOR_NAMES)
        if (equal_nocase(color, c.name)) found_color = &c;
    if (!found_color) return 1;
    for (const ColorTarget& t : COLOR_TARGETS) {
        if (equal_nocase(target, t.name)) {
            g_colors.*t.field = found_color->number;
            return 0;
        }
    }
    return 2;
}

int read_config_text(const std::string& path, std::string& out) {
    std::string reason;
    return read_config_text(path, out, reason);
}

int read_config_text(const std::string& path, std::string& out, std::string& reason) {
    TextFile f;
    switch (tf_open_read(f, path, CONFIG_READ_LIMIT, reason)) {
    case ReadOpen::missing:
        return CONFIG_MISSING;
    case ReadOpen::unreadable:
        return CONFIG_UNREADABLE;
    case ReadOpen::opened:
        break;
    }
    // Editors on other systems may begin the file with a byte-order mark.
    tf_skip_bom(f);
    // A file that cannot be read to its end leaves every setting at its default.
    const Config saved_config = g_config;
    const ColorScheme saved_colors = g_colors;
    const size_t saved_out = out.size();

    int errors = 0;
    long commport = 0;
    long portspeed = 0;
    LineContext c;
    c.out = &out;
    c.errors = &errors;
    c.commport = &commport;
    c.portspeed = &portspeed;
    std::string piece;
    while (tf_gets(f, piece)) {
        ++c.number;
        apply_line(piece, c);
    }
    const int read_error = f.error;
    const bool cut = f.cut;
    tf_close(f);
    if (read_error != 0) {
        g_config = saved_config;
        g_colors = saved_colors;
        out.resize(saved_out);
        reason = tf_error_text(read_error);
        return CONFIG_UNREADABLE;
    }
    if (cut) {
        char buf[256];
        std::snprintf(buf, sizeof buf, "WARNING:  file %s is longer than 1 MB; the rest is ignored.\n",
                      path.c_str());
        out += buf;
        ++errors;
    }

    if (commport > 4) {
        out += "WARNING:  This program only works with COM1 through COM4.\n";
        out += "          Using default, COM1\n";
        ++errors;
    } else if (commport != 0) {
        // 1 to 4, or a negative number, which the port opening refuses later.
        g_config.commport = static_cast<int16_t>(commport);
    }
    // A negative speed would give the line a meaningless divisor, so it is refused
    // like a speed above 115200.
    if (portspeed > 115200 || portspeed < 0) {
        out += "WARNING:  The KAM only allows port speeds up to 9600 bps.\n";
        out += "          Using default, 9600.\n";
        out += "NOTE:  Quorrel will allow up to 115.2k, but this will not\n";
        out += "       work with the KAM at this time.\n";
        ++errors;
    } else if (portspeed != 0) {
        g_config.portspeed = static_cast<int32_t>(portspeed);
    }
    return errors;
}

bool write_sample_config(const std::string& path) {
    TextFile f;
    if (!tf_open(f, path, TextMode::create)) return false;
    for (const char* s : SAMPLE_CONFIG) tf_puts(f, s);
    if (tf_close(f)) return true;
    // Not a half sample: the file is ours, made just now.
    tf_remove(path);
    return false;
}

bool apply_config_file(const std::string& path, std::string& out) {
    std::string reason;
    int errors = read_config_text(path, out, reason);
    if (errors == CONFIG_UNREADABLE) {
        char buf[512];
        std::snprintf(buf, sizeof buf, "WARNING:  file %s cannot be read: %s\n", path.c_str(),
                      reason.c_str());
        out += buf;
        out += "Using default values:  COM1, 9600 bps\n\n";
        out += KEY_PROMPT;
        return true;
    }
    if (errors == CONFIG_MISSING) {
        char buf[256];
        std::snprintf(buf, sizeof buf, "WARNING:  file %s not found!\n", path.c_str());
        out += buf;
        out += "Using default values:  COM1, 9600 bps\n";
        out += "Creating config file for you as an example......\n\n";
        if (!write_sample_config(path)) out += "WARNING:  could not create config file!\n\n";
        out += KEY_PROMPT;
        return true;
    }
    if (errors > 0) {
        out += KEY_PROMPT;
        return true;
    }
    return false;
}

namespace {

// Where the annotated sample settings are: the installed copy, or the source tree's
// when this program runs from its build directory.
std::string annotated_sample_path() {
    const std::string installed = std::string(QUORREL_SAMPLES_DIR) + "/quorrel.cfg";
    if (tf_exists(installed) || !runs_from_build_tree()) return installed;
    const std::string source = build_tree_source_dir();
    return source.empty() ? installed : source + "/examples/quorrel.cfg";
}

} // namespace

std::string first_run_text(bool on_simulator) {
    std::string text =
        "To use your KAM, name its device in quorrel.cfg (COM1 /dev/ttyUSB0) or on the\n"
        "command line (quorrel /dev/ttyUSB0); COM1 sim runs the built-in simulator.\n"
        "An annotated sample: " +
        annotated_sample_path() + "\n";
    if (on_simulator) text += "This time Quorrel starts on the built-in simulator (COM1 SIM on the status bar).\n";
    return text + "\n";
}

void apply_command_line_line() {
    const int port = g_config.commport;
    if (!g_app.line.empty() && port >= 1 && port <= 4) g_config.com_device[port - 1] = g_app.line;
    if (g_app.line_speed > 0) g_config.portspeed = g_app.line_speed;
}

void setdefaults() {
    g_config.commport = 1;
    g_config.portspeed = 9600;
    g_config.marginbell = 0;
    g_config.mycall = "YOU";
    g_config.initfile.clear();
    g_config.exitfile.clear();
    g_config.autologfile.clear();
    g_config.logfile.clear();
    g_config.logger.clear();
    std::string out;
    const bool first_run = !tf_exists(CONFIG_FILE_NAME);
    bool wait = apply_config_file(CONFIG_FILE_NAME, out);
    // Without settings, no serial device is opened that the user never named: the line
    // is the simulator unless the environment or the command line names one.
    if (first_run) g_config.com_device[0] = "sim";
    apply_environment_bindings();
    apply_command_line_line();
    if (first_run) {
        const bool on_simulator = g_config.commport == 1 && equal_nocase(g_config.com_device[0], "sim");
        const size_t prompt = out.rfind(KEY_PROMPT);
        out.insert(prompt == std::string::npos ? out.size() : prompt, first_run_text(on_simulator));
    }
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    if (wait) plain_key();
}

void apply_environment_bindings() {
    static const char* const names[4] = {"QUORREL_COM1", "QUORREL_COM2", "QUORREL_COM3",
                                         "QUORREL_COM4"};
    for (int slot = 0; slot < 4; ++slot) {
        std::optional<std::string> device = env_get(names[slot]);
        if (device && !device->empty()) g_config.com_device[slot] = *device;
    }
}
