// The two overlay windows that lie over the top of the window area in host mode: the
// priority window, which follows the received text of one chosen window so that it can
// be watched from another, and the AMTOR transmit-echo window, which shows the KAM's
// echo of transmitted AMTOR text above the HF unproto window it belongs to. Each is a
// title row (row 0, POPUPFG/POPUPBG) and a body of rows 1-4 (PRIFG/PRIBG), both
// borderless and full width. The module owns the one record g_overlay; which of the two
// is seen is decided each time a window is selected (overlay_raise_for).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct KitWindow;

struct OverlayState {
    // Priority window.
    KitWindow* pri_title = nullptr;
    KitWindow* pri_body = nullptr;
    bool pri_exists = false;
    bool pri_shown = false;   // raised above the current window when that is another one
    uint8_t pri_follows = 0;  // window followed; 0 while no priority window exists
    // Transmit-echo window.
    KitWindow* echo_title = nullptr;
    KitWindow* echo_body = nullptr;
    bool echo_exists = false;
    bool echo_shown = false;  // raised together with its own window
    uint8_t echo_follows = 0; // window it belongs to; 0 while it does not exist
};
extern OverlayState g_overlay;

// Back to the start (tests): the kit windows are closed while the kit is active.
void reset_overlay();

bool priority_exists();
bool xmitecho_exists();

// ALT-=: open the priority window if needed and let it follow the current window.
void set_priority_window();
// ALT--: show or hide the priority window; a beep when there is none.
void toggle_priority_window();
// ALT-0: delete the priority window; a beep when there is none.
void close_priority_window();
// ALT-1: open the transmit-echo window over the current HF unproto window.
void open_xmitecho_window();
// ALT-2: show or hide the transmit-echo window; a beep when there is none.
void toggle_xmitecho_window();
// ALT-3: delete the transmit-echo window; a beep when there is none.
void close_xmitecho_window();

// The priority window's title text for a followed window.
std::string priority_label(int n);

// Raise the overlay that belongs above window n once n has been raised as current.
void overlay_raise_for(int n);
// The priority and transmit-echo windows laid out again across the screen's width.
void overlay_relayout();

// Received text of window n for the priority window (dropped unless it follows n):
// CR starts a new line, LF is dropped, anything else is shown as its glyph.
void priority_putc(int n, uint8_t c);
// A string of window n shown as it stands in the priority window.
void priority_puts(int n, std::string_view s);
// A new line in the priority window when it follows window n (the receive side's line
// ends after status texts, which do not pass through the window's own output).
void priority_newline(int n);
// One character of transmitted AMTOR echo (CR starts a new line); dropped when the
// transmit-echo window does not exist.
void xmitecho_putc(uint8_t c);
