// The sink of received text: the one way by which what comes from the KAM reaches the
// screen, the scrollback, the log and the priority window. The receiver only says what
// came (a frame's text with the kind of frame and the window it is for, its line ends,
// a line cut off, the frame's end; a byte outside frames; in normal mode each byte), and
// the sink does the fan-out: which windows a text goes to besides its own (a status text
// to the command window too, an AMTOR echo to the transmit-echo window instead), where
// the program ends a line, the bell, the command window's prompt, and the lines the
// program itself writes among received text. Each window's outlets are written in step
// by output's functions (display/output.h); the sink keeps no state of its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/ascii.h"
#include "core/windows.h"
#include "display/output.h"

// What a frame's text is, for where it goes.
enum class SinkKind : uint8_t {
    plain,  // its window only
    status, // its window and the command window; its bells are the link's, not rung
    echo,   // the transmit-echo window only
};

// The frame a text belongs to: its kind and the window it is for.
struct SinkFrame {
    SinkKind kind = SinkKind::plain;
    int window = CMDWIN;
};

// A run of a frame's text holding no CR, LF, NUL or BEL: as sink_byte would take each
// byte, the run reaching each outlet as one piece. Plain text goes straight to its
// window (the flood's way).
void sink_routed_text(const SinkFrame& f, const uint8_t* text, size_t n);
inline void sink_text(const SinkFrame& f, const uint8_t* text, size_t n) {
    if (f.kind == SinkKind::plain)
        win_put_text(f.window, text, n);
    else
        sink_routed_text(f, text, n);
}
// One byte of a frame's payload: a CR ends its line, a BEL rings when its window is in
// view, any other byte is shown. The byte of plain text goes straight to its window (it
// is the flood's byte when the analyzer shows the link).
void sink_routed_byte(const SinkFrame& f, uint8_t b);
inline void sink_byte(const SinkFrame& f, uint8_t b) {
    if (f.kind == SinkKind::plain && b != BEL)
        win_putc(f.window, b);
    else
        sink_routed_byte(f, b);
}
// The frame ended; line_open when its last line had no CR. Plain text of a window other
// than the command window has nothing to end.
void sink_routed_frame_end(const SinkFrame& f, bool line_open);
inline void sink_frame_end(const SinkFrame& f, bool line_open) {
    if (f.kind != SinkKind::plain || f.window == CMDWIN) sink_routed_frame_end(f, line_open);
}
// The frame was cut off with its last line open: the line ends where it stands.
void sink_line_cut(const SinkFrame& f);
// A byte that is not in a frame (or a header nothing is made of), in the command window
// as it came: CR a new line, LF nothing, a control byte as its token.
void sink_raw(uint8_t b);
// A byte from the KAM in normal mode: in the command window, a BEL rung.
void sink_normal_byte(uint8_t b);
// A line the program writes in window n among received text, on a line of its own
// (with a blank line before it when asked).
void sink_program_line(int n, std::string_view text, bool blank_before = false);
// A command reply that the program took up in a line of its own elsewhere (a CW speed
// report): its line in the command window ends on the screen and in the log.
void sink_reply_taken();
// The command window's prompt in host mode.
void sink_prompt();
