#include "display/windows.h"

#include <cstdlib>

void reset_window_table() {}
int setupwin() { return {}; }
int open_window(int n) { return {}; }
int select_window(int n) { return {}; }
void next_window() {}
void prev_window() {}
int delete_window() { return {}; }
uint8_t window_attr(int n) { return {}; }
WindowTable g_wt;
