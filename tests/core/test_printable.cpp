// Text from the line made safe for files: which bytes stay, and the tokens of the rest.
#include <gtest/gtest.h>

#include <string>

#include "core/printable.h"

namespace {

struct PrintableCase {
    std::string in;
    std::string out;
};

TEST(Printable, Tokens) {
    const PrintableCase cases[] = {
        {"plain text 100%", "plain text 100%"},
        {"tab\tand\nline end", "tab\tand\nline end"},
        {std::string("\0", 1), "[^@]"},
        {"\x07\x08\x0d\x1a\x1b[2J\x1f", "[^G][^H][^M][^Z][^[][2J[^_]"},
        {"\x7f", "[^?]"},
        {"\x80\x9b\x9f", "[x80][x9B][x9F]"},
        {"\xa0\xc4\xe9\xff", "\xa0\xc4\xe9\xff"},
        // A UTF-8 C1 control needs a byte 0x80-0x9F after 0xC2: it cannot form.
        {"\xc2\x9b" "31m", "\xc2[x9B]31m"},
    };
    for (const PrintableCase& c : cases) {
        std::string out = "<";
        append_printable(out, c.in);
        EXPECT_EQ(out, "<" + c.out) << c.out;
    }
}

TEST(Printable, EveryByteKeptOrTokened) {
    for (int b = 0; b < 256; ++b) {
        const auto c = static_cast<unsigned char>(b);
        std::string out;
        append_printable(out, std::string(1, static_cast<char>(c)));
        const bool control = (b < 0x20 && b != '\n' && b != '\t') || (b >= 0x7F && b < 0xA0);
        EXPECT_EQ(printable_byte(c), !control) << b;
        if (control) {
            EXPECT_EQ(out.front(), '[') << b;
            for (unsigned char o : out) EXPECT_TRUE(o >= 0x20 && o < 0x7F) << b;
        } else {
            EXPECT_EQ(out, std::string(1, static_cast<char>(c))) << b;
        }
    }
}

} // namespace
