// Logging of a window to a file, with its opening and closing stamps.
#pragma once

void toggle_logging();        // ALT-L
void close_log(int n);        // closes window n's log with its closing stamp
