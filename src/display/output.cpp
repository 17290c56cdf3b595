#include "display/output.h"

#include <cstdlib>

void win_newline(KitWindow* w) {}
void win_putc(int n, uint8_t c) {}
void win_puts(int n, std::string_view s) {}
void local_echo(std::string_view s) {}
void clear_current_window() {}
