// The forty function keys: their table, the key file quorrel.key, their execution
// and their editor; and split_at, which the configuration reader uses too.
#pragma once
#include <string>

constexpr int FKEY_PLAIN = 0, FKEY_ALT = 1, FKEY_CTRL = 2, FKEY_SHIFT = 3;

struct FunctionKeyTable {
    std::string text[4][10]; // at most 79 characters each
};
extern FunctionKeyTable g_fkeys;

// Split text at the first occurrence of sep, or at the first run of blanks when sep is
// ' ': first gets what is before it, rest what follows it (blanks after it skipped).
void split_at(const std::string& text, char sep, std::string& first, std::string& rest);
void load_key_file(const std::string& path);
// Run function key 1-10 of a group.
void execute_function_key(int group, int key);
void fkey_editor();
