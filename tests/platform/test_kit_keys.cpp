// The PC character set table and the terminal key translation, without a terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kit/cp437.h"
#include "platform/kit/keys.h"
#include "platform/kit/kit.h"

namespace {

TEST(Cp437, GlyphsAsUnicode) {
    struct Case {
        uint8_t code;
        char32_t unicode;
    };
    const Case cases[] = {
        {0x00, U' '},    {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x07, U'\u2022'}, {0x0D, U'\u266A'},
        {0x1B, U'\u2190'}, {0x1F, U'\u25BC'}, {0x20, U' '},   {0x41, U'A'},      {0x7E, U'~'},
        {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0xB0, U'\u2591'}, {0xB1, U'\u2592'}, {0xB2, U'\u2593'},
        {0xBA, U'\u2551'}, {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xDB, U'\u2588'}, {0xDC, U'\u2584'},
        {0xDD, U'\u258C'}, {0xDF, U'\u2580'}, {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'}, {0xFF, U' '},
    };
    for (const Case& c : cases) EXPECT_EQ(cp437_to_unicode(c.code), c.unicode) << int(c.code);
}

TEST(Cp437, EveryGlyphButTheBlanksIsDistinctAndFoundAgain) {
    for (int code = 1; code < 255; ++code) {
        if (code == 0x20) continue;
        char32_t u = cp437_to_unicode(static_cast<uint8_t>(code));
        EXPECT_NE(u, U' ') << code;
        EXPECT_EQ(unicode_to_cp437(u), code) << code;
    }
    EXPECT_EQ(unicode_to_cp437(U'\u20AC'), -1); // the euro sign is not in the PC set
    EXPECT_EQ(cp437_to_ascii(0xC9), '+');
    EXPECT_EQ(cp437_to_ascii(0xCD), '-');
    EXPECT_EQ(cp437_to_ascii(0xBA), '|');
    EXPECT_EQ(cp437_to_ascii('q'), 'q');
    EXPECT_EQ(cp437_to_ascii(0x82), 'e');
}

// BIOS codes of keys.
std::vector<int> ext(int scan) { return {0, scan}; }

TEST(KeyScans, FunctionKeyGroupsAndAltCharacters) {
    for (int n = 0; n < 10; ++n) {
        auto k = static_cast<NamedKey>(static_cast<int>(NamedKey::f1) + n);
        EXPECT_EQ(named_key_scan(k, 0), 0x3B + n);
        EXPECT_EQ(named_key_scan(k, MOD_SHIFT), 0x54 + n);
        EXPECT_EQ(named_key_scan(k, MOD_CTRL), 0x5E + n);
        EXPECT_EQ(named_key_scan(k, MOD_ALT), 0x68 + n);
    }
    const std::string letters = "QWERTYUIOPASDFGHJKLZXCVBNM";
    const int scans[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1E, 0x1F, 0x20,
                         0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32};
    for (size_t i = 0; i < letters.size(); ++i) {
        EXPECT_EQ(alt_char_scan(letters[i]), scans[i]) << letters[i];
        EXPECT_EQ(alt_char_scan(letters[i] + 32), scans[i]) << letters[i];
    }
    for (int d = 1; d <= 9; ++d) EXPECT_EQ(alt_char_scan('0' + d), 0x77 + d);
    EXPECT_EQ(alt_char_scan('0'), 0x81);
    EXPECT_EQ(alt_char_scan('-'), 0x82);
    EXPECT_EQ(alt_char_scan('='), 0x83);
    EXPECT_EQ(alt_char_scan('['), 0);
    struct Nav {
        NamedKey key;
        int scan;
    };
    const Nav navs[] = {{NamedKey::home, 0x47}, {NamedKey::up, 0x48},   {NamedKey::pgup, 0x49},
                        {NamedKey::left, 0x4B}, {NamedKey::right, 0x4D}, {NamedKey::end, 0x4F},
                        {NamedKey::down, 0x50}, {NamedKey::pgdn, 0x51}, {NamedKey::ins, 0x52},
                        {NamedKey::del, 0x53}};
    for (const Nav& n : navs) {
        EXPECT_EQ(named_key_scan(n.key, 0), n.scan);
        EXPECT_EQ(named_key_scan(n.key, MOD_SHIFT), n.scan);
    }
    EXPECT_EQ(named_key_scan(NamedKey::left, MOD_CTRL), 0x73);
    EXPECT_EQ(named_key_scan(NamedKey::pgup, MOD_CTRL), 0x84);
}

struct CapCase {
    const char* cap;
    bool console;
    int scan;   // expected PC scan code, or -1 when the capability is not a key of ours
    int ascii;
};

TEST(KeyCapabilities, TerminfoNames) {
    const CapCase cases[] = {
        {"kf1", false, 0x3B, -1},  {"kf10", false, 0x44, -1}, {"kf11", false, 0x85, -1},
        {"kf13", false, 0x54, -1}, {"kf22", false, 0x5D, -1}, {"kf25", false, 0x5E, -1},
        {"kf34", false, 0x67, -1}, {"kf49", false, 0x68, -1}, {"kf58", false, 0x71, -1},
        {"kf11", true, 0x54, -1},  {"kf20", true, 0x5D, -1},  {"kf13", true, 0x56, -1},
        {"khome", false, 0x47, -1}, {"kend", false, 0x4F, -1}, {"kpp", false, 0x49, -1},
        {"knp", false, 0x51, -1},  {"kich1", false, 0x52, -1}, {"kdch1", false, 0x53, -1},
        {"kcuu1", false, 0x48, -1}, {"kcud1", false, 0x50, -1}, {"kcub1", false, 0x4B, -1},
        {"kcuf1", false, 0x4D, -1}, {"kcbt", false, 0x0F, -1}, {"kLFT5", false, 0x73, -1},
        {"kbs", false, -1, 8},      {"kent", false, -1, 13},   {"kf61", false, -1, -1},
        {"kfoo", false, -1, -1},    {"smkx", false, -1, -1},
    };
    for (const CapCase& c : cases) {
        TermKey k;
        KeyStyle style;
        style.console_fkeys = c.console;
        bool found = capability_key(c.cap, style, k);
        if (c.scan < 0 && c.ascii < 0) {
            EXPECT_FALSE(found) << c.cap;
            continue;
        }
        ASSERT_TRUE(found) << c.cap;
        if (c.scan >= 0) EXPECT_EQ(named_key_scan(k.key, k.mods), c.scan) << c.cap;
        else EXPECT_EQ(k.ascii, c.ascii) << c.cap;
    }
    EXPECT_GE(known_key_capabilities().size(), 60u);
}

// Inputs from a string of characters ('\x1b' for ESC).
std::vector<TermInput> chars(const std::string& s) {
    std::vector<TermInput> v;
    for (unsigned char c : s) v.push_back({false, c});
    return v;
}

// Translate a whole list of inputs.
std::vector<int> translate_all(const std::vector<TermInput>& in, const KeyCodeMap& codes = {},
                               KeyStyle style = {}) {
    std::vector<int> out;
    size_t i = 0;
    while (i < in.size()) {
        size_t used = translate_input(in.data() + i, in.size() - i, codes, style, out);
        EXPECT_GE(used, 1u);
        i += used;
    }
    return out;
}

struct SeqCase {
    const char* name;
    std::string input;
    std::vector<int> codes;
    bool console = false;
};

TEST(KeyTranslation, CharactersAndEscapeSequences) {
    const std::vector<SeqCase> cases = {
        {"plain text", "aZ1 ", {'a', 'Z', '1', ' '}},
        {"enter", "\r", {13}},
        {"ctrl-j stays", "\n", {10}},
        {"tab", "\t", {9}},
        {"del is backspace", "\x7f", {8}},
        {"bs is backspace", "\x08", {8}},
        {"ctrl-z and ctrl-backslash are keys", "\x1a\x1c", {0x1A, 0x1C}},
        {"ctrl-@", std::string(1, '\0'), {0, 3}},
        {"esc alone", "\x1b", {27}},
        {"esc esc", "\x1b\x1b", {27, 27}},
        {"alt-x", "\x1bx", ext(0x2D)},
        {"alt-X", "\x1bX", ext(0x2D)},
        {"alt-h then text", "\x1bhab", {0, 0x23, 'a', 'b'}},
        {"alt-1", "\x1b" "1", ext(0x78)},
        {"alt-9", "\x1b" "9", ext(0x80)},
        {"alt-0", "\x1b" "0", ext(0x81)},
        {"alt-minus", "\x1b-", ext(0x82)},
        {"alt-equals", "\x1b=", ext(0x83)},
        {"esc then unbound char", "\x1b.", {27, '.'}},
        {"ss3 f1", "\x1bOP", ext(0x3B)},
        {"ss3 f4", "\x1bOS", ext(0x3E)},
        {"csi f5", "\x1b[15~", ext(0x3F)},
        {"csi f10", "\x1b[21~", ext(0x44)},
        {"shift-f1", "\x1b[1;2P", ext(0x54)},
        {"shift-f10", "\x1b[21;2~", ext(0x5D)},
        {"ctrl-f1", "\x1b[1;5P", ext(0x5E)},
        {"ctrl-f10", "\x1b[21;5~", ext(0x67)},
        {"alt-f1", "\x1b[1;3P", ext(0x68)},
        {"alt-f10", "\x1b[21;3~", ext(0x71)},
        {"old xterm shift-f1", "\x1bO2P", ext(0x54)},
        {"up", "\x1b[A", ext(0x48)},
        {"down ss3", "\x1bOB", ext(0x50)},
        {"right", "\x1b[C", ext(0x4D)},
        {"left", "\x1b[D", ext(0x4B)},
        {"home", "\x1b[H", ext(0x47)},
        {"end", "\x1b[F", ext(0x4F)},
        {"home tilde", "\x1b[1~", ext(0x47)},
        {"end tilde", "\x1b[4~", ext(0x4F)},
        {"ins", "\x1b[2~", ext(0x52)},
        {"del", "\x1b[3~", ext(0x53)},
        {"pgup", "\x1b[5~", ext(0x49)},
        {"pgdn", "\x1b[6~", ext(0x51)},
        {"ctrl-left", "\x1b[1;5D", ext(0x73)},
        {"back tab", "\x1b[Z", ext(0x0F)},
        {"two keys in a row", "\x1b[A\x1b[B", {0, 0x48, 0, 0x50}},
        {"rxvt ctrl-f1", "\x1b[11^", ext(0x5E)},
        {"vt220 f13 is shift-f3", "\x1b[25~", ext(0x56)},
        {"xterm f11", "\x1b[23~", ext(0x85)},
        {"console f1", "\x1b[[A", ext(0x3B), true},
        {"console f5", "\x1b[[E", ext(0x3F), true},
        {"console shift-f1", "\x1b[23~", ext(0x54), true},
        {"console shift-f2", "\x1b[24~", ext(0x55), true},
        {"console shift-f10", "\x1b[34~", ext(0x5D), true},
        {"unknown csi", "\x1b[99~", {27, '[', '9', '9', '~'}},
        {"esc [ then nothing", "\x1b[", {27, '['}},
        {"alt-o alone", "\x1bO", ext(0x18)},
    };
    for (const SeqCase& c : cases) {
        KeyStyle style;
        style.console_fkeys = c.console;
        EXPECT_EQ(translate_all(chars(c.input), {}, style), c.codes) << c.name;
    }
}

TEST(KeyTranslation, CursesKeyCodesAndEscPrefix) {
    // Key codes as a terminal's curses would number them.
    const int F1 = 265, F13 = 277, HOME = 262, BACKSPACE = 263, WEIRD = 999;
    KeyCodeMap codes;
    TermKey k;
    KeyStyle style;
    ASSERT_TRUE(capability_key("kf1", style, k));
    codes[F1] = k;
    ASSERT_TRUE(capability_key("kf13", style, k));
    codes[F13] = k;
    ASSERT_TRUE(capability_key("khome", style, k));
    codes[HOME] = k;
    ASSERT_TRUE(capability_key("kbs", style, k));
    codes[BACKSPACE] = k;
    EXPECT_EQ(translate_all({{true, F1}}, codes), ext(0x3B));
    EXPECT_EQ(translate_all({{true, F13}}, codes), ext(0x54));
    EXPECT_EQ(translate_all({{true, HOME}}, codes), ext(0x47));
    EXPECT_EQ(translate_all({{true, BACKSPACE}}, codes), std::vector<int>{8});
    EXPECT_EQ(translate_all({{true, WEIRD}}, codes), std::vector<int>{});
    // ESC before a key code: the ALT form of that key.
    EXPECT_EQ(translate_all({{false, 27}, {true, F1}}, codes), ext(0x68));
    EXPECT_EQ(translate_all({{false, 27}, {true, BACKSPACE}}, codes), (std::vector<int>{27, 8}));
}

TEST(KeyTranslation, EightBitMetaAndUnicode) {
    KeyStyle meta;
    meta.eight_bit_meta = true;
    EXPECT_EQ(translate_all({{false, 0x80 | 'x'}}, {}, meta), ext(0x2D));
    EXPECT_EQ(translate_all({{false, 0x80 | 'H'}}, {}, meta), ext(0x23));
    EXPECT_EQ(translate_all({{false, 0x80 | '1'}}, {}, meta), ext(0x78));
    EXPECT_EQ(translate_all({{false, 0x80 | '='}}, {}, meta), ext(0x83));
    // Without 8-bit meta, a typed Unicode letter is its PC glyph; one the PC character
    // set lacks (or whose glyph has a control key's number) carries its code point.
    EXPECT_EQ(translate_all({{false, 0xE9}}), std::vector<int>{0x82});        // é
    EXPECT_EQ(translate_all({{false, 0x2592}}), std::vector<int>{0xB1});      // ▒
    EXPECT_EQ(translate_all({{false, 0x20AC}}), std::vector<int>{KEY_UNICODE | 0x20AC}); // €
    EXPECT_EQ(translate_all({{false, 0x0142}}), std::vector<int>{KEY_UNICODE | 0x0142}); // ł
    EXPECT_EQ(translate_all({{false, 0x2665}}), std::vector<int>{KEY_UNICODE | 0x2665}); // ♥, not Ctrl-C
    EXPECT_EQ(translate_all({{false, 0xE9}}, {}, meta), ext(0x17));           // meta-i
}

} // namespace
