// The protocol analyzer: a window showing every byte on the link, received (DCE) and
// sent (DTE).
#pragma once
#include <cstdint>

enum class Direction { dce, dte };
void analyzer_show(int entry, Direction dir);
void open_analyzer();
