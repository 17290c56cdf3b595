// The PC character set: each of the 256 CP437 glyphs as a Unicode character, so the
// terminal shows what a PC screen shows (the graphic glyphs of 0x01-0x1F and 0x7F
// included; 0x00 and 0xFF are blanks), and the way back for typed characters.
#pragma once
#include <cstdint>

// The Unicode character showing a CP437 glyph.
char32_t cp437_to_unicode(uint8_t glyph);
// The CP437 code of a Unicode character, or -1 when the PC character set lacks it.
int unicode_to_cp437(char32_t ch);
// A plain ASCII stand-in for a glyph, for terminals without Unicode.
char cp437_to_ascii(uint8_t glyph);
