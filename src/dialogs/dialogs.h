// The general pop-ups: the local-echo toggle, the free-memory display, the program
// information screen, the questions before host mode is left with connects or the
// program ends, the too-many-windows notice, the serial port setup dialog and the
// two-page help screen. Every pop-up is drawn on top of everything and, once closed,
// leaves the screen as it was. The module keeps no state of its own beyond its hooks:
// what it changes are the settings in force (echo, ENDHOST, COMMPORT, PORTSPEED) and
// the open port.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kit/kit.h"

// What the dialogs need from the floors above them, installed by app at start-up; a
// hook left unset does nothing.
struct DialogHooks {
    // The stream-select frame for the current window, sent after the port changed.
    void (*stream_select)() = nullptr;
};
void set_dialog_hooks(const DialogHooks& hooks);


// A pop-up whose texts are printed one after the other at its cursor, shown for a
// number of clock ticks while the program goes on (a key closes it sooner, passed on or
// taken).
void timed_notice(int col1, int row1, int col2, int row2, const std::vector<std::string>& lines,
                  int ticks, NoticeKey key = NoticeKey::passed);
// A question pop-up with its texts on the interior rows from 0; returns the key that
// answered it (ESC when the kit had no room for it).
int ask_question(int col1, int row1, int col2, int row2, const std::vector<std::string>& lines);

// "I can't open this window" for five seconds, while the program goes on.
void too_many_windows();

// The warning before host mode is left with connects active: 1 to go on (y or Y),
// 0 to keep host mode.
int confirm_drop_connects();

// The exit question: 0 to end the program, 1 to stay (n, N, or ESC, which abandons the
// question). In host mode with ENDHOST off, 'h' turns ENDHOST on so that the KAM is left
// in host mode, and ends the program.
int confirm_exit();
// The exit question's texts on interior rows 0-2 (empty rows are blank) as they stand
// now, and whether the three beeps go with it.
std::vector<std::string> exit_question_rows(bool& beeps);

// ALT-E: flip local echo of the current mode and say so for about a second.
void toggle_local_echo();

// ALT-M: the memory the system can still give the program, until a key is pressed.
void show_free_memory();
// "%lu bytes of free RAM" for a number of bytes.
std::string free_memory_text(unsigned long bytes);
// The free-memory pop-up for a text (show_free_memory waits and closes it).
KitWindow* free_memory_show(const std::string& text);

// ALT-I: the program information screen until a key is pressed.
void show_info();
// Its 22 lines.
const std::vector<std::string>& info_lines();

// ALT-P: the port and speed dialog, and the change of port or speed it asks for.
void port_setup();
// The port setup pop-up with its texts and the two fields showing their values
// (port_setup edits and closes it).
KitWindow* port_setup_show(const std::string& port_text, const std::string& speed_text);
// What the fields hold, checked against the settings in force: an invalid port or
// speed is replaced by the one in force and marked so.
struct PortChoice {
    int port;
    int32_t speed;
    bool port_valid;
    bool speed_valid;
};
PortChoice check_port_choice(const std::string& port_text, const std::string& speed_text);

// F1: the help pages, in normal and host mode alike: the two command listings and the
// keys that edit the input line.
void show_help();
// A help page (0, 1, or 2 for the editing keys): its title, its 19 rows of 78 CP437 characters, and its hint.
struct HelpPage {
    std::string title;
    std::vector<std::string> rows;
    std::string hint;
};
const HelpPage& help_page(int page);
// Clear the full-screen help window and draw a page in it.
void help_page_show(KitWindow* w, int page);

// The pop-up that says the KAM's device went away, naming it; it stays up while the
// program goes on, until the caller closes it (the main loop: on the next key, which
// is the pop-up's and goes no further). nullptr when it cannot be drawn. why, when
// given, says why a try found no device for the KAM (another program's terminal).
KitWindow* device_gone_popup(const std::string& device, const std::string& why = {});
// The pop-up that says the KAM restarted and its connections are gone, and the one
// line that says the KAM is in host mode while Quorrel is not; each stays up while the
// program goes on, until the caller closes it. nullptr when it cannot be drawn.
KitWindow* kam_reset_popup();
KitWindow* kam_in_host_popup();
// The pop-up that says the KAM sent no frame after the switch into host mode, and
// what to check; it stays up like the two above.
KitWindow* kam_silent_popup();
// The short notice that the device is back and reopened with the same settings, up
// for a moment while the program goes on.
void device_back_notice(const std::string& device);
