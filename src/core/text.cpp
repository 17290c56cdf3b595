#include "core/text.h"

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
