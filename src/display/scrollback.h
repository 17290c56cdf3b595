// The scrollback buffer of each window: the last CAPBUFF lines of its text, 80
// characters each, fed one character at a time by the output routines and the receive
// parser; the viewer on UP-ARROW and saving the buffer to a file.
//
// The lines of a buffer are kept in a ring, so a finished line costs the same whatever
// CAPBUFF is, and in blocks taken as the text arrives, so a window holds memory only
// for the lines it has received. The module's state is the one record g_sb.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "display/windows.h"

// Characters a stored line holds at most.
constexpr int SB_LINE_MAX = 80;
// The largest CAPBUFF: lines kept per window.
constexpr int SB_CAPBUFF_MAX = 65535;
// Lines in one block of a buffer's storage.
constexpr int SB_BLOCK_LINES = 64;

struct ScrollbackLine {
    char text[SB_LINE_MAX + 1];
    uint8_t len;
};

struct ScrollbackBuffer {
    std::vector<std::unique_ptr<ScrollbackLine[]>> blocks; // storage, in ring order
    uint16_t cap = 0;   // lines kept at most (CAPBUFF, or fewer when memory ran out)
    uint16_t head = 0;  // ring slot of line 0, the oldest line
    uint16_t fill = 0;  // the fill index: the line being filled, 0 .. cap - 1
    uint8_t flag = 0;   // 1 while the buffer exists
};

struct ScrollbackState {
    ScrollbackBuffer buf[WINDOW_COUNT];
};
extern ScrollbackState g_sb;

// Release every buffer (tests).
void reset_scrollback();
// Create and empty window n's buffer (part of opening a window). None when CAPBUFF is
// 0 or n is the protocol analyzer window; false when memory is short (no buffer then).
bool sb_create(int n);
// Append byte c to window n's buffer: CR ends a line, LF is never stored, a line ends
// by itself after 80 characters, and a finished empty line is kept as one blank.
void sb_add_char(int n, uint8_t c);
void sb_release(int n);
// Whether window n has a buffer, its fill index, and its line i (0 .. fill index).
bool sb_exists(int n);
int sb_fill_index(int n);
const char* sb_line(int n, int i);
// The viewer for window n (UP-ARROW on the current window): 0, or 1 when the kit had no
// memory for the viewer's windows.
int view_scrollback(int n);
// Append lines 0 to last of window n to a file the user names, between two stamps.
void save_scrollback(int n, int last);
