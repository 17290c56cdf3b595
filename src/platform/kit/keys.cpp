#include "platform/kit/keys.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ascii.h"
#include "platform/kit/cp437.h"
#include "platform/kit/kit.h"

namespace {

// PC scan codes of the function keys: plain, SHIFT, CTRL, ALT.
struct FunctionKeyScans {
    NamedKey key;
    uint8_t plain, shift, ctrl, alt;
};
constexpr FunctionKeyScans FUNCTION_KEYS[] = {
    {NamedKey::f1, 0x3B, 0x54, 0x5E, 0x68},  {NamedKey::f2, 0x3C, 0x55, 0x5F, 0x69},
    {NamedKey::f3, 0x3D, 0x56, 0x60, 0x6A},  {NamedKey::f4, 0x3E, 0x57, 0x61, 0x6B},
    {NamedKey::f5, 0x3F, 0x58, 0x62, 0x6C},  {NamedKey::f6, 0x40, 0x59, 0x63, 0x6D},
    {NamedKey::f7, 0x41, 0x5A, 0x64, 0x6E},  {NamedKey::f8, 0x42, 0x5B, 0x65, 0x6F},
    {NamedKey::f9, 0x43, 0x5C, 0x66, 0x70},  {NamedKey::f10, 0x44, 0x5D, 0x67, 0x71},
    {NamedKey::f11, 0x85, 0x87, 0x89, 0x8B}, {NamedKey::f12, 0x86, 0x88, 0x8A, 0x8C},
};

// PC scan codes of the cursor-block keys: plain, CTRL, ALT (SHIFT gives the plain key).
struct CursorKeyScans {
    NamedKey key;
    uint8_t plain, ctrl, alt;
};
constexpr CursorKeyScans CURSOR_KEYS[] = {
    {NamedKey::up, 0x48, 0x8D, 0x98},    {NamedKey::down, 0x50, 0x91, 0xA0},
    {NamedKey::left, 0x4B, 0x73, 0x9B},  {NamedKey::right, 0x4D, 0x74, 0x9D},
    {NamedKey::home, 0x47, 0x77, 0x97},  {NamedKey::end, 0x4F, 0x75, 0x9F},
    {NamedKey::pgup, 0x49, 0x84, 0x99},  {NamedKey::pgdn, 0x51, 0x76, 0xA1},
    {NamedKey::ins, 0x52, 0x92, 0xA2},   {NamedKey::del, 0x53, 0x93, 0xA3},
    {NamedKey::center, 0x4C, 0x8F, 0x00}, {NamedKey::backtab, 0x0F, 0x0F, 0x0F},
};

// ALT with a character: the PC scan code.
struct AltScan {
    char ch;
    uint8_t scan;
};
constexpr AltScan ALT_CHARS[] = {
    {'q', 0x10}, {'w', 0x11}, {'e', 0x12}, {'r', 0x13}, {'t', 0x14}, {'y', 0x15}, {'u', 0x16},
    {'i', 0x17}, {'o', 0x18}, {'p', 0x19}, {'a', 0x1E}, {'s', 0x1F}, {'d', 0x20}, {'f', 0x21},
    {'g', 0x22}, {'h', 0x23}, {'j', 0x24}, {'k', 0x25}, {'l', 0x26}, {'z', 0x2C}, {'x', 0x2D},
    {'c', 0x2E}, {'v', 0x2F}, {'b', 0x30}, {'n', 0x31}, {'m', 0x32}, {'1', 0x78}, {'2', 0x79},
    {'3', 0x7A}, {'4', 0x7B}, {'5', 0x7C}, {'6', 0x7D}, {'7', 0x7E}, {'8', 0x7F}, {'9', 0x80},
    {'0', 0x81}, {'-', 0x82}, {'=', 0x83},
};

// Which terminals a capability row is for.
enum class StyleOnly : uint8_t { any, xterm, console };

// Numbered function-key capabilities kfN, FROM <= N <= TO, standing for FIRST + (N - FROM).
struct FunctionCapRange {
    int from, to;
    NamedKey first;
    uint8_t mods;
    StyleOnly only;
};
constexpr FunctionCapRange FUNCTION_CAPS[] = {
    {1, 10, NamedKey::f1, 0, StyleOnly::any},
    {11, 12, NamedKey::f11, 0, StyleOnly::xterm},
    {11, 20, NamedKey::f1, MOD_SHIFT, StyleOnly::console},   // F11-F20 are SHIFT-F1..F10
    {13, 24, NamedKey::f1, MOD_SHIFT, StyleOnly::xterm},     // xterm: kf13-kf24 SHIFT
    {25, 36, NamedKey::f1, MOD_CTRL, StyleOnly::xterm},      // kf25-kf36 CTRL
    {37, 48, NamedKey::f1, MOD_CTRL | MOD_SHIFT, StyleOnly::xterm},
    {49, 60, NamedKey::f1, MOD_ALT, StyleOnly::xterm},       // kf49-kf60 ALT
};

// Named capabilities.
struct NamedCap {
    const char* cap;
    TermKey key;
};
const NamedCap NAMED_CAPS[] = {
    {"kcuu1", {NamedKey::up, 0, -1}},     {"kcud1", {NamedKey::down, 0, -1}},
    {"kcub1", {NamedKey::left, 0, -1}},   {"kcuf1", {NamedKey::right, 0, -1}},
    {"khome", {NamedKey::home, 0, -1}},   {"kend", {NamedKey::end, 0, -1}},
    {"kpp", {NamedKey::pgup, 0, -1}},     {"knp", {NamedKey::pgdn, 0, -1}},
    {"kich1", {NamedKey::ins, 0, -1}},    {"kdch1", {NamedKey::del, 0, -1}},
    {"ka1", {NamedKey::home, 0, -1}},     {"ka3", {NamedKey::pgup, 0, -1}},
    {"kb2", {NamedKey::center, 0, -1}},   {"kc1", {NamedKey::end, 0, -1}},
    {"kc3", {NamedKey::pgdn, 0, -1}},     {"kcbt", {NamedKey::backtab, 0, -1}},
    {"kbs", {NamedKey::none, 0, 8}},      {"kent", {NamedKey::none, 0, 13}},
    {"kLFT5", {NamedKey::left, MOD_CTRL, -1}}, {"kRIT5", {NamedKey::right, MOD_CTRL, -1}},
    {"kUP5", {NamedKey::up, MOD_CTRL, -1}},    {"kDN5", {NamedKey::down, MOD_CTRL, -1}},
    {"kHOM5", {NamedKey::home, MOD_CTRL, -1}}, {"kEND5", {NamedKey::end, MOD_CTRL, -1}},
    {"kPRV5", {NamedKey::pgup, MOD_CTRL, -1}}, {"kNXT5", {NamedKey::pgdn, MOD_CTRL, -1}},
    {"kIC5", {NamedKey::ins, MOD_CTRL, -1}},   {"kDC5", {NamedKey::del, MOD_CTRL, -1}},
    {"kLFT3", {NamedKey::left, MOD_ALT, -1}},  {"kRIT3", {NamedKey::right, MOD_ALT, -1}},
    {"kUP3", {NamedKey::up, MOD_ALT, -1}},     {"kDN3", {NamedKey::down, MOD_ALT, -1}},
    {"kHOM3", {NamedKey::home, MOD_ALT, -1}},  {"kEND3", {NamedKey::end, MOD_ALT, -1}},
    {"kPRV3", {NamedKey::pgup, MOD_ALT, -1}},  {"kNXT3", {NamedKey::pgdn, MOD_ALT, -1}},
    {"kIC3", {NamedKey::ins, MOD_ALT, -1}},    {"kDC3", {NamedKey::del, MOD_ALT, -1}},
    {"kLFT", {NamedKey::left, MOD_SHIFT, -1}}, {"kRIT", {NamedKey::right, MOD_SHIFT, -1}},
    {"kHOM", {NamedKey::home, MOD_SHIFT, -1}}, {"kEND", {NamedKey::end, MOD_SHIFT, -1}},
    {"kPRV", {NamedKey::pgup, MOD_SHIFT, -1}}, {"kNXT", {NamedKey::pgdn, MOD_SHIFT, -1}},
    {"kIC", {NamedKey::ins, MOD_SHIFT, -1}},   {"kDC", {NamedKey::del, MOD_SHIFT, -1}},
};

// Escape sequences ending in '~' (CSI n ~): the key of each number n.
struct TildeKey {
    int number;
    NamedKey key;
    uint8_t mods;      // extra modifiers the number itself carries
    StyleOnly only;
};
constexpr TildeKey TILDE_KEYS[] = {
    {1, NamedKey::home, 0, StyleOnly::any},   {2, NamedKey::ins, 0, StyleOnly::any},
    {3, NamedKey::del, 0, StyleOnly::any},    {4, NamedKey::end, 0, StyleOnly::any},
    {5, NamedKey::pgup, 0, StyleOnly::any},   {6, NamedKey::pgdn, 0, StyleOnly::any},
    {7, NamedKey::home, 0, StyleOnly::any},   {8, NamedKey::end, 0, StyleOnly::any},
    {11, NamedKey::f1, 0, StyleOnly::any},    {12, NamedKey::f2, 0, StyleOnly::any},
    {13, NamedKey::f3, 0, StyleOnly::any},    {14, NamedKey::f4, 0, StyleOnly::any},
    {15, NamedKey::f5, 0, StyleOnly::any},    {17, NamedKey::f6, 0, StyleOnly::any},
    {18, NamedKey::f7, 0, StyleOnly::any},    {19, NamedKey::f8, 0, StyleOnly::any},
    {20, NamedKey::f9, 0, StyleOnly::any},    {21, NamedKey::f10, 0, StyleOnly::any},
    {23, NamedKey::f11, 0, StyleOnly::xterm}, {24, NamedKey::f12, 0, StyleOnly::xterm},
    {23, NamedKey::f1, MOD_SHIFT, StyleOnly::console},
    {24, NamedKey::f2, MOD_SHIFT, StyleOnly::console},
    // F13-F20 only ever arrive as the shifted F3-F10 (VT220 numbering).
    {25, NamedKey::f3, MOD_SHIFT, StyleOnly::any}, {26, NamedKey::f4, MOD_SHIFT, StyleOnly::any},
    {28, NamedKey::f5, MOD_SHIFT, StyleOnly::any}, {29, NamedKey::f6, MOD_SHIFT, StyleOnly::any},
    {31, NamedKey::f7, MOD_SHIFT, StyleOnly::any}, {32, NamedKey::f8, MOD_SHIFT, StyleOnly::any},
    {33, NamedKey::f9, MOD_SHIFT, StyleOnly::any}, {34, NamedKey::f10, MOD_SHIFT, StyleOnly::any},
};

// Escape sequences ending in a letter (CSI 1;m X and SS3 X): the key of each letter.
struct LetterKey {
    char final;
    NamedKey key;
};
constexpr LetterKey LETTER_KEYS[] = {
    {'A', NamedKey::up},   {'B', NamedKey::down}, {'C', NamedKey::right}, {'D', NamedKey::left},
    {'H', NamedKey::home}, {'F', NamedKey::end},  {'E', NamedKey::center}, {'P', NamedKey::f1},
    {'Q', NamedKey::f2},   {'R', NamedKey::f3},   {'S', NamedKey::f4},    {'Z', NamedKey::backtab},
};

// Linux console F1-F5: ESC [ [ A .. E.
constexpr LetterKey CONSOLE_KEYS[] = {
    {'A', NamedKey::f1}, {'B', NamedKey::f2}, {'C', NamedKey::f3}, {'D', NamedKey::f4},
    {'E', NamedKey::f5},
};

// rxvt's modifier finals for CSI n: '~' none, '$' SHIFT, '^' CTRL, '@' CTRL and SHIFT.
struct FinalMods {
    char final;
    uint8_t mods;
};
constexpr FinalMods TILDE_FINALS[] = {
    {'~', 0}, {'$', MOD_SHIFT}, {'^', MOD_CTRL}, {'@', MOD_CTRL | MOD_SHIFT},
};

bool style_matches(StyleOnly only, const KeyStyle& style) {
    return only == StyleOnly::any || (only == StyleOnly::console) == style.console_fkeys;
}

void emit_key(const TermKey& k, std::vector<int>& out) {
    if (k.key == NamedKey::none) {
        if (k.ascii >= 0) out.push_back(k.ascii);
        return;
    }
    int scan = named_key_scan(k.key, k.mods);
    if (scan == 0) return;
    out.push_back(0);
    out.push_back(scan);
}

// The xterm modifier parameter (2 = SHIFT, 3 = ALT, 5 = CTRL, ...) as modifier bits.
uint8_t mods_from_param(int param) {
    if (param < 2) return 0;
    int bits = param - 1;
    uint8_t mods = static_cast<uint8_t>(bits & (MOD_SHIFT | MOD_ALT | MOD_CTRL));
    if (bits & 8) mods |= MOD_ALT; // Meta counts as ALT
    return mods;
}

// A typed character (not ESC) as BIOS codes.
void emit_char(int ch, const KeyStyle& style, std::vector<int>& out) {
    if (ch == 0) { // Ctrl-@: the PC gives 0 and scan code 3
        out.push_back(0);
        out.push_back(3);
        return;
    }
    if (ch == 0x7F || ch == 0x08) {
        out.push_back(8);
        return;
    }
    if (ch < 0x80) {
        out.push_back(ch);
        return;
    }
    // 8-bit meta: a character with its high bit set is ALT with the low 7 bits, for the
    // characters that have ALT scan codes.
    if (style.eight_bit_meta && ch <= 0xFF) {
        int scan = alt_char_scan(ch & 0x7F);
        if (scan) {
            out.push_back(0);
            out.push_back(scan);
            return;
        }
    }
    // A character the PC character set has comes as its code; any other (and one whose
    // glyph has a control code's number, which would read as that control key) carries
    // its Unicode code point, for fields and lines that can hold it.
    int glyph = unicode_to_cp437(static_cast<char32_t>(ch));
    if (glyph >= 0x80 && glyph != 0xFF)
        out.push_back(glyph);
    else if (ch <= 0x10FFFF)
        out.push_back(KEY_UNICODE | ch);
}

} // namespace

KeyStyle terminal_key_style(const char* term, bool utf8) {
    auto starts_with = [term](const char* prefix) {
        return term && std::string_view(term).substr(0, std::strlen(prefix)) == prefix;
    };
    KeyStyle style;
    style.console_fkeys = starts_with("linux") || starts_with("rxvt");
    style.eight_bit_meta = !utf8 || (starts_with("xterm") && std::getenv("XTERM_VERSION"));
    return style;
}

int named_key_scan(NamedKey key, uint8_t mods) {
    for (const FunctionKeyScans& f : FUNCTION_KEYS) {
        if (f.key != key) continue;
        if (mods & MOD_CTRL) return f.ctrl;
        if (mods & MOD_ALT) return f.alt;
        if (mods & MOD_SHIFT) return f.shift;
        return f.plain;
    }
    for (const CursorKeyScans& c : CURSOR_KEYS) {
        if (c.key != key) continue;
        if ((mods & MOD_CTRL) && c.ctrl) return c.ctrl;
        if ((mods & MOD_ALT) && c.alt) return c.alt;
        return c.plain;
    }
    return 0;
}

int alt_char_scan(int ch) {
    if (ch < 0 || ch > 0x7F) return 0;
    char lower = static_cast<char>(std::tolower(ch));
    for (const AltScan& a : ALT_CHARS)
        if (a.ch == lower) return a.scan;
    return 0;
}

bool capability_key(std::string_view cap, const KeyStyle& style, TermKey& out) {
    for (const NamedCap& n : NAMED_CAPS)
        if (cap == n.cap) {
            out = n.key;
            return true;
        }
    if (cap.size() > 2 && cap.substr(0, 2) == "kf") {
        int number = 0;
        for (char c : cap.substr(2)) {
            if (c < '0' || c > '9') return false;
            number = number * 10 + (c - '0');
        }
        for (const FunctionCapRange& r : FUNCTION_CAPS) {
            if (number < r.from || number > r.to || !style_matches(r.only, style)) continue;
            out = TermKey{static_cast<NamedKey>(static_cast<int>(r.first) + number - r.from),
                          r.mods, -1};
            return true;
        }
    }
    return false;
}

std::vector<std::string_view> known_key_capabilities() {
    static const std::vector<std::string> numbered = [] {
        std::vector<std::string> v;
        for (int n = 1; n <= 60; ++n) v.push_back("kf" + std::to_string(n));
        return v;
    }();
    std::vector<std::string_view> caps;
    for (const NamedCap& n : NAMED_CAPS) caps.push_back(n.cap);
    for (const std::string& s : numbered) caps.push_back(s);
    return caps;
}

size_t parse_escape_sequence(std::string_view seq, const KeyStyle& style, TermKey& out) {
    if (seq.size() < 2) return 0;
    if (seq[0] == 'O') { // SS3 [modifier digits] letter
        size_t i = 1;
        int param = 0;
        while (i < seq.size() && seq[i] >= '0' && seq[i] <= '9') param = param * 10 + (seq[i++] - '0');
        if (i >= seq.size()) return 0;
        for (const LetterKey& l : LETTER_KEYS)
            if (l.final == seq[i]) {
                out = TermKey{l.key, mods_from_param(param), -1};
                return i + 1;
            }
        return 0;
    }
    if (seq[0] != '[') return 0;
    if (seq[1] == '[') { // Linux console F1-F5
        if (seq.size() < 3) return 0;
        for (const LetterKey& l : CONSOLE_KEYS)
            if (l.final == seq[2]) {
                out = TermKey{l.key, 0, -1};
                return 3;
            }
        return 0;
    }
    // CSI params final
    int params[4] = {0, 0, 0, 0};
    int nparams = 0;
    size_t i = 1;
    bool digits = false;
    for (; i < seq.size(); ++i) {
        char c = seq[i];
        if (c >= '0' && c <= '9') {
            if (nparams == 0) nparams = 1;
            if (nparams <= 4) params[nparams - 1] = params[nparams - 1] * 10 + (c - '0');
            digits = true;
        } else if (c == ';') {
            if (nparams == 0) nparams = 1;
            ++nparams;
        } else {
            break;
        }
        if (i > 16) return 0; // no key sequence is that long
    }
    if (i >= seq.size()) return 0;
    char final = seq[i];
    size_t used = i + 1;
    uint8_t mods = nparams >= 2 ? mods_from_param(params[1]) : 0;
    for (const FinalMods& f : TILDE_FINALS) {
        if (f.final != final) continue;
        if (!digits) return 0;
        for (const TildeKey& t : TILDE_KEYS)
            if (t.number == params[0] && style_matches(t.only, style)) {
                out = TermKey{t.key, static_cast<uint8_t>(mods | f.mods | t.mods), -1};
                return used;
            }
        return 0;
    }
    for (const LetterKey& l : LETTER_KEYS)
        if (l.final == final) {
            out = TermKey{l.key, mods, -1};
            return used;
        }
    return 0;
}

size_t translate_input(const TermInput* in, size_t count, const KeyCodeMap& codes,
                       const KeyStyle& style, std::vector<int>& out) {
    if (count == 0) return 0;
    const TermInput& first = in[0];
    if (first.keycode) {
        auto it = codes.find(first.value);
        if (it != codes.end()) emit_key(it->second, out);
        return 1;
    }
    if (first.value != ESC) {
        emit_char(first.value, style, out);
        return 1;
    }
    // ESC: alone, a prefix for ALT, or the start of an escape sequence.
    if (count == 1) {
        out.push_back(ESC);
        return 1;
    }
    const TermInput& next = in[1];
    if (next.keycode) {
        auto it = codes.find(next.value);
        if (it == codes.end()) {
            out.push_back(ESC);
            return 1;
        }
        TermKey k = it->second;
        if (k.key == NamedKey::none) {
            out.push_back(ESC);
            return 1;
        }
        k.mods |= MOD_ALT;
        emit_key(k, out);
        return 2;
    }
    if (next.value == '[' || next.value == 'O') {
        std::string seq;
        for (size_t i = 1; i < count && i < 24 && !in[i].keycode && in[i].value > 0 &&
                           in[i].value < 0x7F;
             ++i)
            seq.push_back(static_cast<char>(in[i].value));
        TermKey k;
        size_t used = parse_escape_sequence(seq, style, k);
        if (used > 0) {
            emit_key(k, out);
            return used + 1;
        }
    }
    int scan = alt_char_scan(next.value);
    if (scan) {
        out.push_back(0);
        out.push_back(scan);
        return 2;
    }
    out.push_back(ESC);
    return 1;
}

namespace {

// The bytes as terminal input: Unicode characters in a UTF-8 locale (a byte that is
// no UTF-8 stands for itself), else one input per byte.
std::vector<TermInput> decode_bytes(std::string_view b, bool utf8) {
    std::vector<TermInput> in;
    for (size_t i = 0; i < b.size();) {
        auto c = static_cast<uint8_t>(b[i]);
        size_t len = 1;
        char32_t ch = c;
        if (utf8 && c >= 0xC0) {
            len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
            ch = c & (0x3F >> (len - 1));
            for (size_t k = 1; k < len; ++k) {
                if (i + k >= b.size() || (static_cast<uint8_t>(b[i + k]) & 0xC0) != 0x80) {
                    len = 1;
                    ch = c;
                    break;
                }
                ch = (ch << 6) | (static_cast<uint8_t>(b[i + k]) & 0x3F);
            }
        }
        in.push_back({false, static_cast<int>(ch)});
        i += len;
    }
    return in;
}

} // namespace

void translate_terminal_bytes(std::string_view bytes, bool utf8, std::vector<int>& out) {
    static const KeyCodeMap NO_KEY_CODES; // no curses: every key comes as characters
    const KeyStyle style = terminal_key_style(std::getenv("TERM"), utf8);
    std::vector<TermInput> in = decode_bytes(bytes, utf8);
    for (size_t i = 0; i < in.size();) {
        size_t used = translate_input(in.data() + i, in.size() - i, NO_KEY_CODES, style, out);
        i += used ? used : 1;
    }
}
