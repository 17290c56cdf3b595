#include "core/printable.h"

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
