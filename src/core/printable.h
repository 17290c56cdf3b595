// Text that is safe to put in a file a user will read with a terminal: bytes received
// from the line may hold control codes, and those are written as visible tokens
// instead ("[^G]" for a C0 code, "[^?]" for DEL, "[x9B]" for a C1 code), so nothing
// from the line can reach a file as a control sequence. Line ends and tabs stay.
#pragma once
#include <string>
#include <string_view>

// Append text to out with every control code but '\n' and '\t' written as its token.
void append_printable(std::string& out, std::string_view text);
// True when a byte is kept as it is by append_printable.
bool printable_byte(unsigned char c);
// The same for UTF-8 text: a whole UTF-8 character beyond ASCII stays as it is (but a
// C1 code, U+0080 to U+009F, is its token "[u9B]"); a byte that is no part of one is
// its token "[xC3]".
void append_printable_utf8(std::string& out, std::string_view text);
