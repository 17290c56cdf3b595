// The settings of the program (Config) and its colours (ColorScheme), their defaults,
// and the reader of quorrel.cfg that applies them at start-up.
#pragma once
#include <cstdint>
#include <string>

struct Config {
    int16_t morsespeed = 20;
    int16_t morsetone = 600;
    uint8_t kamversion = 4;
    uint8_t hfpaclen = 78;
    uint8_t vhfpaclen = 78;
    int32_t portspeed = 9600;
    bool starthost = false;   // copied into the start-up host flag
    bool endhost = false;     // copied into the leave-in-host flag
    int16_t capbuff = 100;
    int16_t commport = 1;
    uint8_t marginbell = 0;
    uint8_t normalecho = 0;
    uint8_t hostecho = 1;
    std::string initfile;     // at most 79 characters
    std::string exitfile;
    std::string autologfile;
    std::string logfile;
    std::string logger;       // at most 511 characters
    bool asklogger = false;
    std::string mycall = "YOU"; // at most 9 characters
    // Device bindings of COM1 to COM4 (a device path or "sim").
    std::string com_device[4] = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
    // Sound output: "alsa", "wav", "bell" or "off"; sound_file for "wav".
    std::string sound = "alsa";
    std::string sound_file;

    bool operator==(const Config&) const = default;
};

// The 32 colour numbers, in their table order; an attribute is bg * 16 + fg.
struct ColorScheme {
    uint8_t statfg = 1, statbg = 7;
    uint8_t prifg = 1, pribg = 7;
    uint8_t localfg = 2, localbg = 0;
    uint8_t mainfg = 9, mainbg = 0;
    uint8_t monfg = 4, monbg = 0;
    uint8_t streamfg = 2, streambg = 0;
    uint8_t echofg = 14, echobg = 0;
    uint8_t popupfg = 14, popupbg = 1;
    uint8_t helpfg = 1, helpbg = 7;
    uint8_t sbfg = 14, sbbg = 0;
    uint8_t menubg = 7, menufg = 0;
    uint8_t menubdrbg = 7, menubdrfg = 4;
    uint8_t menuselbg = 3, menuselfg = 14;
    uint8_t menufirstbg = 7, menufirstfg = 4;
    uint8_t entryfg = 7, entrybg = 14;
    uint8_t entrykey = 1, entrymsg = 4;

    bool operator==(const ColorScheme&) const = default;
};

// The one instance of each, for the whole run.
extern Config g_config;
extern ColorScheme g_colors;

// An attribute from a foreground and a background colour.
constexpr uint8_t attr_of(uint8_t fg, uint8_t bg) { return static_cast<uint8_t>(bg * 16 + fg); }

// Give every setting its default (tests; start-up has them from the start).
void reset_config();
// Defaults, then quorrel.cfg in the current directory; warnings on the console and a
// key wait when any were printed; the sample file written when none exists.
void setdefaults();
// The configuration file, in the current directory.
constexpr const char* CONFIG_FILE_NAME = "quorrel.cfg";

// Apply a configuration file's text (the reader's core); prints to out and returns the
// number of errors counted, or -1 when the file cannot be opened (nothing printed).
// Used by setdefaults and by tests. Values longer than their room (79 characters for
// file names, 9 for MYCALL, 511 for LOGGER) are cut to it.
int read_config_text(const std::string& path, std::string& out);
// Write the sample configuration file (ten lines, CR LF); false when it cannot be made.
bool write_sample_config(const std::string& path);
// Read the file, or write the sample when there is none; the console text goes to out,
// ending with the key prompt when one is due. True when a key wait is due.
bool apply_config_file(const std::string& path, std::string& out);
// Set a colour target by name: 0 applied, 1 unknown colour name, 2 unknown target.
int set_color(const std::string& target, const std::string& color);
// QUORREL_COM1 to QUORREL_COM4 in the environment override the device bindings of the
// configuration file (for trying the program or testing it without editing the file).
void apply_environment_bindings();
