#include "host/typing.h"

#include <algorithm>

#include "core/config.h"
#include "core/text.h"
#include "display/output.h"
#include "display/scrollback.h"
#include "display/statusbar.h"
#include "display/windows.h"
#include "host/link.h"
#include "platform/kit/kit.h"
#include "sound/sound.h"

TypingState g_typing;

namespace {

constexpr int CR = 0x0D, BS = 0x08;
constexpr int MARGIN_TONE_HZ = 450, MARGIN_TONE_MS = 200, MARGIN_PAUSE_MS = 50;

// The stream-selection lines of the command window: first character and port.
struct StreamSelector {
    char lead;
    uint8_t port;
};
constexpr StreamSelector STREAM_SELECTORS[] = {{'|', '1'}, {'~', '2'}};

// The AMTOR and FEC commands of the HF unproto window, tested in this order.
struct AmtorCommand {
    std::string_view prefix;
    std::string_view word;
    bool takes_argument;
};
constexpr AmtorCommand AMTOR_COMMANDS[] = {
    {"@FEC", "fec", true}, {"@AMTOR", "amtor", true}, {"@LAMTOR", "lamtor", false}};

const AmtorCommand* amtor_command(std::string_view line) {
    for (const AmtorCommand& c : AMTOR_COMMANDS)
        if (starts_with_nocase(line, c.prefix)) return &c;
    return nullptr;
}

// The input line window's cursor, a number of columns back (not left of column 0).
void cursor_back(KitWindow* w, int columns) {
    wn_goto(w, std::max(0, wn_col(w) - columns), wn_row(w));
}

// The next blank-separated word from pos on; empty when there is none.
std::string_view next_word(std::string_view s, size_t& pos) {
    while (pos < s.size() && s[pos] == ' ') ++pos;
    size_t start = pos;
    while (pos < s.size() && s[pos] != ' ') ++pos;
    return s.substr(start, pos - start);
}

// A stream character that would break the framing of every frame sent afterwards.
bool is_framing_byte(char c) {
    const uint8_t b = static_cast<uint8_t>(c);
    return b == FEND || b == FESC;
}

// A '|' or '~' line in the command window binds it to a stream; true when it was one.
// FEND and FESC are no stream characters: such a line goes out as an ordinary line.
bool select_typed_stream(const std::string& line) {
    if (!g_link.host_mode || g_wt.current != CMDWIN || line.size() != 2) return false;
    if (is_framing_byte(line[1])) return false;
    for (const StreamSelector& sel : STREAM_SELECTORS) {
        if (line[0] != sel.lead) continue;
        set_window_stream(CMDWIN, sel.port, static_cast<uint8_t>(ascii_upper(line[1])));
        const StreamWindow& cmd = g_wt.w[CMDWIN];
        g_link.port = cmd.port;
        g_link.stream = cmd.stream;
        initbar(CMDWIN);
        send_stream_select();
        return true;
    }
    return false;
}

bool in_hf_unproto_window() {
    const StreamWindow& w = g_wt.w[g_wt.current];
    return w.stream == '0' && w.port == '2';
}

// The end of the input line: send it as the current window wants, echo it, and give
// the command window its prompt where one is due.
void end_line() {
    TypingState& t = g_typing;
    const bool empty = t.line.empty();
    bool prompt = empty && g_link.host_mode && g_wt.current == CMDWIN;

    if (KitWindow* in = g_wt.input) {
        cursor_back(in, 1);
        wn_putc(in, ' ');
        win_newline(in);
        wn_putc(in, '_');
    }

    if (select_typed_stream(t.line)) {
        prompt = true;
    } else if (g_link.host_mode && in_hf_unproto_window() && amtor_command(t.line)) {
        send_amtor_command(t.line);
    } else if (!(g_link.host_mode && empty && g_wt.current == CMDWIN)) {
        send_line(t.line);
    }
    local_echo(t.line);

    if (prompt) {
        if (empty) {
            win_newline(g_wt.screen[CMDWIN]);
            sb_add_char(CMDWIN, CR);
        }
        win_puts(CMDWIN, "hcmd: ");
    }
    t.line.clear();
}

} // namespace

void type_key(int key) {
    TypingState& t = g_typing;
    const bool full = t.line.size() >= INPUT_LINE_MAX;

    // The monitor window takes no lines: CR there only beeps, and so does any key but
    // BS on a full line, which stays as it is.
    if (g_wt.current == MONWIN && (key == CR || (full && key != BS))) {
        beep();
        return;
    }
    if (g_config.marginbell != 0 && t.line.size() == g_config.marginbell)
        tone(MARGIN_TONE_HZ, MARGIN_TONE_MS, MARGIN_PAUSE_MS);

    if (key == CR || (full && g_wt.current != MONWIN)) {
        end_line();
        return;
    }
    KitWindow* in = g_wt.input;
    if (key == BS) {
        if (!t.line.empty()) t.line.pop_back();
        if (in) {
            cursor_back(in, 2);
            wn_puts(in, "_ ");
            cursor_back(in, 1);
        }
        return;
    }
    t.line.push_back(static_cast<char>(key));
    if (in) {
        cursor_back(in, 1);
        wn_putc(in, static_cast<uint8_t>(key));
        wn_putc(in, '_');
    }
}

void send_amtor_command(std::string_view line) {
    const AmtorCommand* cmd = amtor_command(line);
    if (!cmd) return;
    size_t pos = 0;
    next_word(line, pos);
    std::string_view arg = next_word(line, pos);
    std::string text(cmd->word);
    if (cmd->takes_argument && !arg.empty()) {
        text += ' ';
        text += arg;
    }
    LineTarget to = current_line_target();
    to.command = true;
    send_special(special::PACKET);
    send_line(text, to);
}
