// The protocol analyzer: a window showing every byte on the link, received (DCE) and
// sent (DTE).
#pragma once
#include <cstdint>

enum class Direction { dce, dte };
void analyzer_show(int entry, Direction dir);
void open_analyzer();
// Set the analyzer's window number (0: closed) in the link state; no window opens or
// closes.
void set_analyzer_window(uint8_t n);
