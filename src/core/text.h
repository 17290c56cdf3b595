// Small text helpers shared by every floor: the word splitter, the case-insensitive
// comparisons (ASCII letters only, as the KAM and the configuration file use them)
// and the label of a port and stream ("VHF/B", "HF/0").
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Split text at the first occurrence of sep, or at the first run of blanks when sep is
// ' ': first gets what is before it, rest what follows it (blanks after it skipped).
// 1 when the separator was found, else 0 (first is then the whole text).
int split_at(const std::string& text, char sep, std::string& first, std::string& rest);
// The next word (a run of characters none of which is in blanks) from pos on, pos moved
// past it; empty when there is none.
std::string_view next_word(std::string_view s, size_t& pos, std::string_view blanks = " \t");

// An ASCII letter in upper or lower case; any other character as it is.
char ascii_upper(char c);
char ascii_lower(char c);
// Whole texts equal, ignoring the case of ASCII letters.
bool equal_nocase(std::string_view a, std::string_view b);
// s begins with prefix, ignoring case.
bool starts_with_nocase(std::string_view s, std::string_view prefix);
// needle occurs in hay, ignoring case; an empty needle occurs everywhere.
bool contains_nocase(std::string_view hay, std::string_view needle);

// A text of at most room characters: as it is when it fits, else its beginning and its
// end with "..." between them (a long file name keeps both ends).
std::string shorten_middle(std::string_view text, size_t room);

// The name of a port character: "VHF" for '1', "HF" for '2', empty for any other.
std::string_view port_name(uint8_t port);
// A port and stream as the program names them: port name, separator, stream
// character ("VHF/B" with "/", "HF STREAM Q" with " STREAM "); empty for an unknown
// port.
std::string stream_label(uint8_t port, uint8_t stream, std::string_view separator = "/");

// The character set of the text on the line to the KAM: what a typed letter becomes and
// how a received byte is shown. CP437 is the PC's own: a byte is its glyph.
enum class LineCharset : uint8_t { cp437, latin1, utf8 };

// UTF-8, the encoding of file names and of the user's terminal.
// The character that starts at pos, pos moved past it; a byte that begins no valid
// character (a stray continuation, a cut or overlong sequence) is U+FFFD, one byte long.
char32_t utf8_next(std::string_view s, size_t& pos);
// Append a character in UTF-8.
void utf8_append(std::string& out, char32_t ch);
// The number of characters of a UTF-8 text, as utf8_next counts them.
size_t utf8_length(std::string_view s);
