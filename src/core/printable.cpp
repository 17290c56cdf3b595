#include "core/printable.h"

#include "core/text.h"

namespace {
constexpr char HEX[] = "0123456789ABCDEF";
} // namespace

bool printable_byte(unsigned char c) {
    if (c == '\n' || c == '\t') return true;
    if (c < 0x20) return false;
    return c < 0x7F || c >= 0xA0;
}

void append_printable(std::string& out, std::string_view text) {
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (printable_byte(c)) {
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            out += "[^";
            out += static_cast<char>(c ^ 0x40); // DEL is "[^?]"
            out += ']';
        } else {
            out += "[x";
            out += HEX[c >> 4];
            out += HEX[c & 0x0F];
            out += ']';
        }
    }
}

void append_printable_utf8(std::string& out, std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c < 0x80) {
            append_printable(out, text.substr(pos, 1));
            ++pos;
            continue;
        }
        size_t next = pos;
        const char32_t ch = utf8_next(text, next);
        if (next - pos < 2) { // not a whole character
            out += "[x";
            out += HEX[c >> 4];
            out += HEX[c & 0x0F];
            out += ']';
        } else if (ch < 0xA0) {
            out += "[u";
            out += HEX[ch >> 4];
            out += HEX[ch & 0x0F];
            out += ']';
        } else {
            out.append(text.substr(pos, next - pos));
        }
        pos = next;
    }
}
