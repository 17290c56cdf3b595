// Text output into windows: received characters and strings, the local echo of
// typed lines, and the side copies to the scrollback, the log file and the priority
// window.
#pragma once
#include <cstdint>
#include <string_view>

struct KitWindow;

void win_newline(KitWindow* w);
void win_putc(int n, uint8_t c);
void win_puts(int n, std::string_view s);
void local_echo(std::string_view s);
// ALT-C: blank the current window on screen, cursor home.
void clear_current_window();
