// The stream-window dialogs of host mode: add a window for a port and stream, change
// the stream of the current window, its connect information and its PACLEN, and the
// HF specials menu. Each is modal and keeps no state of its own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// ALT-W (change 0) adds a stream window; ALT-N (change 1) changes the current one's stream.
void stream_dialog(int change);
// Ask for a port and a stream: 1 with port_letter 'V' or 'H' and the stream character
// ('A'-'Z' or '0'), 0 when the user pressed ESC.
int ask_port_and_stream(int change, char& port_letter, char& stream);
// ALT-Z: whether the current window's stream is connected, and to whom.
void connect_info_dialog();
// ALT-T: the PACLEN of the current window.
void paclen_dialog();
// ALT-S: the HF specials menu; sends the special frame of the item chosen.
void specials_menu();

// The callsign field of the connect-info dialog: its positions and what it holds.
constexpr int CALL_FIELD_WIDTH = 21;
constexpr int CALL_FIELD_MAX = 19;

// One item of the specials menu: its text, hot key and where that letter is drawn, the
// value the menu returns and the special-frame code sent.
struct SpecialItem {
    const char* text;
    char hotkey;
    const char* hotkey_word; // the word whose first letter is the hot key
    int value;
    uint8_t code;
};
// The items offered with a KAMVERSION: five, or seven from version 5 on.
std::vector<SpecialItem> special_items(int kamversion);
// The PACLEN a typed text stands for: its decimal number, 78 for 0, an empty text or
// more than 78.
int paclen_of(const std::string& typed);
