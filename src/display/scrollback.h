// The scrollback buffer of each window: the last CAPBUFF lines of 80 characters, the
// viewer on UP-ARROW and saving to a file.
#pragma once
#include <cstdint>

void sb_add_char(int n, uint8_t c);
// Allocate and empty window n's scrollback; false when memory is short.
bool sb_alloc(int n);
void sb_release(int n);
void scrollback_view();
