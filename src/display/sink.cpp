#include "display/sink.h"

#include <string>

#include "core/ascii.h"
#include "core/printable.h"
#include "display/output.h"
#include "display/overlay.h"
#include "display/windows.h"
#include "sound/sound.h"

namespace {

// A status text's copy in the command window, where its window is another one.
bool copied_to_command(const SinkFrame& f) {
    return f.kind == SinkKind::status && f.window != CMDWIN;
}

// The line of the frame ends in its window and in the command window's copy.
void end_frame_line(const SinkFrame& f) {
    win_break_line(CMDWIN, outlet::ALL);
    if (f.window != CMDWIN) win_break_line(f.window, outlet::ALL);
}

} // namespace

void sink_routed_text(const SinkFrame& f, const uint8_t* text, size_t n) {
    if (f.kind == SinkKind::echo) {
        for (size_t i = 0; i < n; ++i) xmitecho_putc(text[i]);
        return;
    }
    if (copied_to_command(f)) win_put_text(CMDWIN, text, n);
    win_put_text(f.window, text, n);
}

void sink_routed_byte(const SinkFrame& f, uint8_t b) {
    if (b == BEL) {
        if (f.kind != SinkKind::status && (f.window == g_wt.current || f.window == g_overlay.pri_follows))
            line_beep();
        return;
    }
    if (copied_to_command(f)) {
        if (b == CR)
            win_break_line(CMDWIN, outlet::ALL);
        else
            win_putc(CMDWIN, b);
    }
    if (f.kind == SinkKind::echo)
        xmitecho_putc(b);
    else
        win_putc(f.window, b);
}

void sink_routed_frame_end(const SinkFrame& f, bool line_open) {
    const bool status = f.kind == SinkKind::status;
    if (status && line_open) end_frame_line(f);
    if ((f.window == CMDWIN && f.kind != SinkKind::echo) || status) sink_prompt();
}

void sink_line_cut(const SinkFrame& f) {
    if (f.kind == SinkKind::echo) return;
    if (f.kind == SinkKind::status)
        end_frame_line(f);
    else
        win_break_line(f.window, outlet::ALL);
}

void sink_raw(uint8_t b) {
    if (b == LF) return;
    if (b == CR) {
        win_putc(CMDWIN, CR);
        return;
    }
    std::string shown;
    append_printable(shown, std::string_view(reinterpret_cast<const char*>(&b), 1));
    for (char c : shown) win_putc(CMDWIN, static_cast<uint8_t>(c));
}

void sink_normal_byte(uint8_t b) {
    if (b == BEL)
        line_beep();
    else
        win_putc(CMDWIN, b);
}

void sink_program_line(int n, std::string_view text, bool blank_before) {
    if (blank_before) win_break_line(n, outlet::ALL);
    win_break_line(n, outlet::ALL);
    // win_puts ends the log's line itself.
    win_puts(n, text);
    win_break_line(n, outlet::SCREEN | outlet::SCROLLBACK | outlet::PRIORITY);
}

void sink_reply_taken() { win_break_line(CMDWIN, outlet::SCREEN | outlet::LOG); }

void sink_prompt() { win_puts(CMDWIN, "hcmd: "); }
