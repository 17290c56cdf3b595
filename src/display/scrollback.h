// The scrollback buffer of each window: the last CAPBUFF lines of its text, 80
// characters each, fed one character at a time by the output routines and the receive
// parser; the viewer on UP-ARROW, searching it, and saving the buffer to a file.
//
// The lines of a buffer are kept in a ring, so a finished line costs the same whatever
// CAPBUFF is, and in blocks taken as the text arrives, so a window holds memory only
// for the lines it has received. The module's state is the one record g_sb.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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
    bool goes_on; // the line was cut at the window's width: its text goes on in the next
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
    // The viewer's last search, kept from one opening of the viewer to the next: its
    // text, and +1 toward newer lines ('/') or -1 toward older lines ('?'); 0 before any.
    std::string search_text;
    int search_dir = 0;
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
// Add a run of characters that are neither CR, LF nor NUL, as sb_add_char would one by
// one.
void sb_add_text(int n, const uint8_t* text, size_t len);
// End window n's current line as CR does, where the window wrapped a longer line: the
// next stored line goes on with the same received line.
void sb_wrap(int n);
// Whether window n's line i goes on in line i + 1 (it was cut by a wrap, not ended).
bool sb_line_goes_on(int n, int i);
void sb_release(int n);
// Window n's buffer as the source of the older text a reshaped window is filled with:
// its received lines (the pieces a wrap cut joined again), the latest of them the ones
// the window shows. False when window n has no buffer.
bool sb_older_text(int n, OlderText& source);
// Whether window n has a buffer, its fill index, and its line i (0 .. fill index).
bool sb_exists(int n);
int sb_fill_index(int n);
const char* sb_line(int n, int i);
// Where a search found its text: the line (-1 when nowhere), the column of the first
// occurrence in it, and whether the search went past an end of the buffer and on from
// the other end to get there.
struct SbFound {
    int line = -1;
    int col = 0;
    bool wrapped = false;
};
// Search window n's lines for text, ignoring the case of ASCII letters, one line after
// the other from the line after `from` toward newer lines (dir +1) or older lines (dir
// -1); past the last or first line the search goes on from the other end, so every line
// is looked at once, `from` itself last. `from` may be -1 or the fill index + 1 to start
// at an end. The text is searched as it arrived: an occurrence may begin in a line that
// a wrap cut and end in the next one (it is found at its beginning). Lines are read
// where they are stored; only the few characters past a wrap are copied.
SbFound sb_search(int n, std::string_view text, int from, int dir);
// The column of the first occurrence of text in a line at or after column start,
// ignoring case; -1 when there is none.
int sb_find_in_line(std::string_view line, std::string_view text, int start = 0);
// The viewer for window n (UP-ARROW on the current window), with its keys: the arrows,
// PgUp, PgDn, HOME and END move, S saves, '/' and '?' search toward newer and older
// lines, n and N repeat the last search in its direction and in the other. 0, or 1 when
// the kit had no memory for the viewer's windows.
int view_scrollback(int n);
// The open viewer (if any) laid out again for the screen's size now.
void scrollback_relayout();
// Append lines 0 to last of window n to a file the user names, between two stamps.
void save_scrollback(int n, int last);
