// Short, stable names for the cases of parametrised suites, so that test lists and
// test history name each case by what it is rather than by a dump of its bytes.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace testnames {

// A text as a name: letters and digits kept, a blank as '_', any other byte as x and
// its code in hex; an empty text is "empty".
inline std::string word(std::string_view s) {
    if (s.empty()) return "empty";
    std::string out;
    for (char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '_';
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "x%02X", c);
            out += hex;
        }
    }
    return out;
}

// A number as a name: a minus sign as 'm'.
inline std::string number(long long n) { return n < 0 ? "m" + std::to_string(-n) : std::to_string(n); }

// A byte as a name: two hex digits (more for a larger value).
inline std::string hex(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X", v);
    return buf;
}

// The generator for INSTANTIATE_TEST_SUITE_P: the name a function gives the case.
template <class F>
auto by(F name_of) {
    return [name_of](const auto& info) { return std::string(name_of(info.param)); };
}

} // namespace testnames
