#include "platform/dos/textfile.h"

#include <cstdlib>

bool tf_open(TextFile& f, const std::string& path, TextMode mode) { return false; }
bool tf_is_open(const TextFile& f) { return false; }
bool tf_gets(TextFile& f, std::string& line) { return false; }
void tf_puts(TextFile& f, const std::string& text) {}
void tf_putc(TextFile& f, char c) {}
void tf_close(TextFile& f) {}
bool tf_exists(const std::string& path) { return false; }
