// The PC character set: each of the 256 CP437 glyphs as a Unicode character, so the
// terminal shows what a PC screen shows (the graphic glyphs of 0x01-0x1F and 0x7F
// included; 0x00 and 0xFF are blanks), and the way back for typed characters.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.h"

// The Unicode character showing a CP437 glyph.
char32_t cp437_to_unicode(uint8_t glyph);
// The CP437 code of a Unicode character, or -1 when the PC character set lacks it.
int unicode_to_cp437(char32_t ch);
// A plain ASCII stand-in for a glyph, for terminals without Unicode.
char cp437_to_ascii(uint8_t glyph);

// The glyph that shows a Unicode character on the CP437 screen: its own glyph when the
// PC character set has it (a control character shows as the glyph of its code, as a
// byte does), else the plain letter of an accented Latin letter (Ł as L, õ as o), else
// the small square 0xFE. U+00A0 (no-break space) shows as a blank.
uint8_t cp437_glyph_of(char32_t ch);
// A UTF-8 text (a file name) as glyphs, one a character.
std::string cp437_glyphs_of_utf8(std::string_view utf8);

// Text in a line character set (typed lines, received text, entry fields).
// The glyph of the character at pos, pos moved past it (one byte, or a UTF-8 sequence).
uint8_t line_glyph_next(LineCharset cs, std::string_view text, size_t& pos);
// A typed key (a CP437 code from the keyboard, or KEY_UNICODE with a character the PC
// character set lacks) appended to text in the character set; false, and nothing
// appended, when the set has no such character.
bool line_append_key(LineCharset cs, int code, std::string& text);
// Received bytes in a character set as glyphs, one a character. A UTF-8 character cut
// at the end of the bytes waits in partial (kept by the caller, one per stream) for the
// bytes that complete it.
std::string line_glyphs_of_stream(LineCharset cs, std::string& partial, std::string_view bytes);
