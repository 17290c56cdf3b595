// The shared text helpers: the word splitter, the case-insensitive comparisons and
// the stream label.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"

namespace {

struct SplitCase {
    const char* text;
    char sep;
    const char* first;
    const char* rest;
    int result; // 1 when the separator was found
};

TEST(SplitAt, Cases) {
    const SplitCase cases[] = {
        {"", ' ', "", "", 0},
        {"abc", ' ', "abc", "", 0},
        {"LOGGER  prog  a b", ' ', "LOGGER", "prog  a b", 1},
        {"a\t \tb", ' ', "a", "b", 1},
        {"a   ", ' ', "a", "", 1},
        {"abc]def]ghi", ']', "abc", "def]ghi", 1},
        {"abc", ']', "abc", "", 0},
        {"a] b", ']', "a", " b", 1},
        {"]", ']', "", "", 1},
    };
    for (const SplitCase& c : cases) {
        std::string first = "x", rest = "y";
        EXPECT_EQ(split_at(c.text, c.sep, first, rest), c.result) << "'" << c.text << "'";
        EXPECT_EQ(first, c.first) << "'" << c.text << "'";
        EXPECT_EQ(rest, c.rest) << "'" << c.text << "'";
    }
}

struct WordsCase {
    const char* text;
    const char* blanks;
    std::vector<std::string> words; // every word next_word returns, in order
};

TEST(NextWord, WordsAndTheirEnds) {
    const WordsCase cases[] = {
        {"", " \t", {}},
        {"   ", " \t", {}},
        {"COLOR  cmd\tblue ", " \t", {"COLOR", "cmd", "blue"}},
        {"\ta b", " \t", {"a", "b"}},
        {"arq\tW1AW  x", " ", {"arq\tW1AW", "x"}}, // a tab is part of a word here
    };
    for (const WordsCase& c : cases) {
        std::vector<std::string> got;
        size_t pos = 0;
        for (std::string_view w = next_word(c.text, pos, c.blanks); !w.empty();
             w = next_word(c.text, pos, c.blanks))
            got.emplace_back(w);
        EXPECT_EQ(got, c.words) << "'" << c.text << "'";
        EXPECT_EQ(pos, std::string_view(c.text).size()) << "'" << c.text << "'";
    }
}

struct CompareCase {
    const char* a;
    const char* b;
    bool equal;      // equal_nocase(a, b)
    bool starts;     // starts_with_nocase(a, b)
    bool contains;   // contains_nocase(a, b)
};

TEST(NoCase, Comparisons) {
    const CompareCase cases[] = {
        {"connected", "CONNECTED", true, true, true},
        {"Connected", "connect", false, true, true},
        {"K1ABC-3", "abc", false, false, true},
        {"abc", "abcd", false, false, false},
        {"", "", true, true, true},
        {"x", "", false, true, true},
        {"", "x", false, false, false},
        {"@fec W1AW", "@FEC", false, true, true},
        {"a[b", "A{B", false, false, false}, // only letters fold: '[' is not '{'
        {"\xC4", "\xE4", false, false, false}, // bytes above ASCII are compared as they are
    };
    for (const CompareCase& c : cases) {
        EXPECT_EQ(equal_nocase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(starts_with_nocase(c.a, c.b), c.starts) << c.a << " / " << c.b;
        EXPECT_EQ(contains_nocase(c.a, c.b), c.contains) << c.a << " / " << c.b;
    }
}

TEST(NoCase, LettersFoldAndNothingElse) {
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z';
        EXPECT_EQ(ascii_upper(ch), lower ? static_cast<char>(c - 32) : ch) << c;
        EXPECT_EQ(ascii_lower(ch), upper ? static_cast<char>(c + 32) : ch) << c;
    }
}

struct LabelCase {
    uint8_t port;
    uint8_t stream;
    const char* separator;
    const char* label;
};

TEST(StreamLabel, PortNameSeparatorStream) {
    const LabelCase cases[] = {
        {'1', 'B', "/", "VHF/B"},
        {'2', '0', "/", "HF/0"},
        {'2', 'Q', " STREAM ", "HF STREAM Q"},
        {'1', 'A', " Stream ", "VHF Stream A"},
        {'3', 'A', "/", ""},
        {0, 0, "/", ""},
    };
    for (const LabelCase& c : cases)
        EXPECT_EQ(stream_label(c.port, c.stream, c.separator), c.label) << c.port << c.stream;
    EXPECT_EQ(stream_label('1', 'C'), "VHF/C");
    EXPECT_EQ(port_name('1'), "VHF");
    EXPECT_EQ(port_name('2'), "HF");
    EXPECT_EQ(port_name('0'), "");
}

TEST(ShortenMiddle, KeepsBothEndsWithinTheRoom) {
    const struct {
        const char* text;
        size_t room;
        const char* shown;
    } cases[] = {
        {"qso.log", 7, "qso.log"},
        {"qso.log", 20, "qso.log"},
        {"/home/ham/logs/qso.log", 12, "/hom...o.log"},
        {"abcdefghij", 9, "abc...hij"},
        {"abcdefghij", 4, "...j"},
        {"abcdefghij", 3, "abc"},
        {"abcdefghij", 0, ""},
        {"", 5, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(shorten_middle(c.text, c.room), c.shown) << c.text << " " << c.room;
}

} // namespace
