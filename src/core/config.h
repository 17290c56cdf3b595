// The settings of the program (Config) and its colours (ColorScheme) with their
// defaults: one instance of each for the whole run. The configuration reader (app)
// fills them at start-up and the port setup changes the port settings; every other
// module reads them.
#pragma once
#include <cstdint>
#include <string>

#include "core/text.h"

struct Config {
    int16_t morsespeed = 20;
    int16_t morsetone = 600;
    uint8_t kamversion = 4;
    uint8_t hfpaclen = 78;
    uint8_t vhfpaclen = 78;
    int32_t portspeed = 9600;
    bool starthost = false;   // copied into the start-up host flag
    bool endhost = false;     // copied into the leave-in-host flag
    uint16_t capbuff = 100;   // scrollback lines, 0 to 65535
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
    bool mycall_set = false;    // the configuration file set MYCALL
    std::string adiflog;        // ADIF file each saved QSO entry is appended to; at most 79
    bool logutc = false;        // QSO logs are kept in UTC: ALT-D and ALT-T give UTC
    // Device bindings of COM1 to COM4 (a device path or "sim").
    std::string com_device[4] = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
    // Sound output: "alsa", "wav", "bell" or "off"; sound_file for "wav".
    std::string sound = "alsa";
    std::string sound_file;
    // CHARSET: the character set of typed and shown text on the line.
    LineCharset charset = LineCharset::cp437;
    // The screen's size kept whatever the terminal's (SCREEN 80x25); 0 by 0: the screen
    // fills the terminal.
    int16_t screen_cols = 0, screen_rows = 0;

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
// The attributes of the pop-ups in the colours in force: a pop-up's text and border
// (POPUPFG on POPUPBG), an entry pop-up's texts and border (ENTRYKEY on ENTRYBG) and its
// entry fields (ENTRYFG on ENTRYBG).
inline uint8_t popup_attr() { return attr_of(g_colors.popupfg, g_colors.popupbg); }
inline uint8_t entry_key_attr() { return attr_of(g_colors.entrykey, g_colors.entrybg); }
inline uint8_t entry_attr() { return attr_of(g_colors.entryfg, g_colors.entrybg); }

// Give every setting and every colour its default (tests; start-up has them from the
// start).
void reset_config();
