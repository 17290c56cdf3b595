// The protocol analyzer: a window, opened with ALT-A in host mode, that shows every
// byte on the link as a token, bytes sent (DTE) in the echo colours and bytes received
// (DCE) in the window's own, and that writes the same tokens to its log file in runs
// labelled "DTE:  " and "DCE:  ". Its window number is in the link state; the log
// line it is writing is the one record g_analyzer.
#pragma once
#include <cstdint>
#include <string>

enum class Direction { dce, dte };

// Token characters a log line holds at most after its label.
constexpr int ANALYZER_LOG_WIDTH = 72;
// The analyzer window starts a new row once its cursor is past this column (on the
// 80-column screen; as far from the right edge on a wider one).
constexpr int ANALYZER_WRAP_COLUMN = 70;

struct AnalyzerState {
    bool log_line_open = false;       // a labelled line is being written to the log
    Direction log_dir = Direction::dce; // its direction, while one is open
    uint16_t log_chars = 0;           // token characters on it after the label
};
extern AnalyzerState g_analyzer;

void reset_analyzer();
// ALT-A: open the analyzer window behind the current window (nothing when it is open).
void open_analyzer();
// Set the analyzer's window number (0: closed) in the link state; no window opens or
// closes.
void set_analyzer_window(uint8_t n);
// Show one byte of the link: entry is a receive-queue entry or a byte written (its low
// eight bits are the byte).
void analyzer_show(int entry, Direction dir);
// The token of a byte: framing and control bytes spelled out, bytes 0x80-0xFF in hex.
std::string analyzer_token(uint8_t byte);
