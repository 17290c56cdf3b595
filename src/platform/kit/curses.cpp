// The ncurses backend (being written).
#include "platform/kit/kit_internal.h"

bool curses_init() { return false; }
void curses_end() {}
void curses_suspend() {}
void curses_resume() {}
void curses_refresh(bool) {}
void curses_full_redraw() {}
void curses_pump_keys() {}
void curses_wait_input(int) {}
bool curses_hung_up() { return false; }
void curses_emergency_restore() {}
void curses_cursor_changed() {}
void curses_mouse_changed() {}
