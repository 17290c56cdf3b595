// The priority window (follows one stream window) and the AMTOR transmit-echo window,
// both on rows 0-4 over the window area.
#pragma once
#include <cstdint>

struct KitWindow;

struct OverlayState {
    KitWindow* pri_title = nullptr;
    KitWindow* pri_body = nullptr;
    bool pri_shown = false;
    uint8_t pri_follows = 0;  // window followed; 0 while no priority window is open
    KitWindow* echo_title = nullptr;
    KitWindow* echo_body = nullptr;
    bool echo_shown = false;
    uint8_t echo_follows = 0;
};
extern OverlayState g_overlay;

bool priority_exists();
bool xmitecho_exists();
void close_priority_window();
void close_xmitecho_window();
void activate_xmitecho();   // ALT-1
void toggle_xmitecho();     // ALT-2
void toggle_priority();     // ALT-minus
void priority_follow();     // ALT-equals
// Raise the overlay over window n when select_window shows n.
void overlay_raise_for(int n);
