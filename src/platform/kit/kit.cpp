#include "platform/kit/kit.h"

#include <cstdlib>

bool kit_init(Backend backend) { return false; }
void kit_end() {}
bool kit_active() { return false; }
void kit_suspend() {}
void kit_resume() {}
void kit_refresh(bool force) {}
void kit_emergency_restore() {}
KitWindow* wn_define(int col1, int row1, int col2, int row2, Border border, uint8_t attr, uint8_t border_attr) { return nullptr; }
void wn_show(KitWindow* w) {}
void wn_raise(KitWindow* w) {}
void wn_close(KitWindow* w) {}
void wn_clear(KitWindow* w) {}
void wn_set_attr(KitWindow* w, uint8_t attr) {}
uint8_t wn_attr(const KitWindow* w) { return {}; }
void wn_set_border_attr(KitWindow* w, uint8_t attr) {}
void wn_set_title(KitWindow* w, std::string_view title) {}
int wn_width(const KitWindow* w) { return {}; }
int wn_height(const KitWindow* w) { return {}; }
int wn_col(const KitWindow* w) { return {}; }
int wn_row(const KitWindow* w) { return {}; }
void wn_goto(KitWindow* w, int col, int row) {}
void wn_putc(KitWindow* w, uint8_t ch) {}
void wn_puts(KitWindow* w, std::string_view text) {}
void wn_puts_at(KitWindow* w, int col, int row, std::string_view text) {}
void wn_puts_center(KitWindow* w, int row, std::string_view text) {}
void wn_scroll_up(KitWindow* w) {}
uint8_t wn_char_at(const KitWindow* w, int col, int row) { return {}; }
uint8_t wn_attr_at(const KitWindow* w, int col, int row) { return {}; }
void kit_redraw_all() {}
uint8_t screen_char(int col, int row) { return {}; }
uint8_t screen_attr(int col, int row) { return {}; }
std::string screen_row_text(int row) { return {}; }
std::string screen_text() { return {}; }
void kit_cursor_shape(int shape) {}
void kit_mouse_on() {}
void kit_mouse_off() {}
bool kbd_hit() { return false; }
int kbd_get() { return {}; }
void kbd_push(int code) {}
void kbd_push_text(std::string_view text) {}
void kbd_push_ext(int scan) {}
void kit_set_idle(IdleFunction fn) {}
void kit_idle() {}
void kit_wait_ticks(int ticks) {}
EntryEnd wn_entry(KitWindow* w, int col, int row, int screen_width, int max_len, Picture pic, uint8_t attr, std::string& text) { return {}; }
void kit_set_fast_waits(bool on) {}
