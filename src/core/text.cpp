#include "core/text.h"

std::string_view next_word(std::string_view s, size_t& pos, std::string_view blanks) {
    while (pos < s.size() && blanks.find(s[pos]) != std::string_view::npos) ++pos;
    const size_t start = pos;
    while (pos < s.size() && blanks.find(s[pos]) == std::string_view::npos) ++pos;
    return s.substr(start, pos - start);
}

int split_at(const std::string& text, char sep, std::string& first, std::string& rest) {
    first.clear();
    rest.clear();
    if (text.empty()) return 0;
    if (sep != ' ') {
        size_t at = text.find(sep);
        if (at == std::string::npos) {
            first = text;
            return 0;
        }
        first = text.substr(0, at);
        rest = text.substr(at + 1);
        return 1;
    }
    // Blank mode: cut at the first space or tab and drop that whole run of blanks.
    size_t at = text.find_first_of(" \t");
    if (at == std::string::npos) {
        first = text;
        return 0;
    }
    first = text.substr(0, at);
    size_t after = text.find_first_not_of(" \t", at);
    if (after != std::string::npos) rest = text.substr(after);
    return 1;
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equal_nocase(s.substr(0, prefix.size()), prefix);
}

bool contains_nocase(std::string_view hay, std::string_view needle) {
    if (needle.empty()) return true;
    if (needle.size() > hay.size()) return false;
    for (size_t i = 0; i + needle.size() <= hay.size(); ++i)
        if (equal_nocase(hay.substr(i, needle.size()), needle)) return true;
    return false;
}

std::string shorten_middle(std::string_view text, size_t room) {
    if (text.size() <= room) return std::string(text);
    constexpr std::string_view DOTS = "...";
    if (room <= DOTS.size()) return std::string(text.substr(0, room));
    const size_t keep = room - DOTS.size();
    const size_t head = keep / 2, tail = keep - head;
    return std::string(text.substr(0, head)) + std::string(DOTS) + std::string(text.substr(text.size() - tail));
}

std::string_view port_name(uint8_t port) {
    if (port == '1') return "VHF";
    if (port == '2') return "HF";
    return {};
}

std::string stream_label(uint8_t port, uint8_t stream, std::string_view separator) {
    std::string_view name = port_name(port);
    if (name.empty()) return {};
    std::string label(name);
    label += separator;
    label += static_cast<char>(stream);
    return label;
}

char32_t utf8_next(std::string_view s, size_t& pos) {
    constexpr char32_t BAD = 0xFFFD;
    const auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    const uint8_t c = b(pos);
    size_t len = 0;
    char32_t ch = 0, least = 0;
    if (c < 0x80) {
        ++pos;
        return c;
    }
    if ((c & 0xE0) == 0xC0) {
        len = 2, ch = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, ch = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, ch = c & 0x07, least = 0x10000;
    } else {
        ++pos;
        return BAD;
    }
    if (pos + len > s.size()) {
        ++pos;
        return BAD;
    }
    for (size_t k = 1; k < len; ++k) {
        if ((b(pos + k) & 0xC0) != 0x80) {
            ++pos;
            return BAD;
        }
        ch = (ch << 6) | (b(pos + k) & 0x3F);
    }
    if (ch < least || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) {
        ++pos;
        return BAD;
    }
    pos += len;
    return ch;
}

void utf8_append(std::string& out, char32_t ch) {
    if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) ch = 0xFFFD;
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

size_t utf8_length(std::string_view s) {
    size_t n = 0;
    for (size_t pos = 0; pos < s.size(); ++n) utf8_next(s, pos);
    return n;
}
