// Text files with DOS semantics: every line end written as CR LF, a CR before LF
// dropped on reading, lines read in pieces of at most 511 characters.
#pragma once
#include <cstdio>
#include <string>

#include "core/textfile.h"

enum class TextMode { read, write, append };

// Open a text file; false when it cannot be opened.
bool tf_open(TextFile& f, const std::string& path, TextMode mode);
bool tf_is_open(const TextFile& f);
// Read the next piece of a line, at most 511 characters, keeping its '\n' when the
// line ended inside the piece (like fgets in text mode); false at end of file.
bool tf_gets(TextFile& f, std::string& line);
// Write text, each '\n' as CR LF.
void tf_puts(TextFile& f, const std::string& text);
void tf_putc(TextFile& f, char c);
void tf_close(TextFile& f);
// True when the file can be opened for reading.
bool tf_exists(const std::string& path);
// Push what was written so far out to the file.
void tf_flush(TextFile& f);
